// PEOPLE_FRM: adds, changes or deletes one employee; the ID is unique.
#include "data/files.h"
#include "forms/form.h"
#include "program/forms.h"
#include "program/globals.h"
#include "screen/screen.h"

namespace forms {
namespace {

using namespace screen;  // NOLINT: the declaration reads as a table

// Same red ground as the rest of the window, so the field being edited stands out by its yellow
// text alone.
constexpr Colour kEditing = On(kYellow, kRed);

// Fields: 1 first, 2 ID, 3 first name, 4 last name, 5 save, 6 confirm.
constexpr Element kElements[] = {
    Area(2, 18, 1, 20, On(kYellow, kRed)),
    Area(6, 6, 2, 44, On(kYellow, kRed)),
    Text(1, 1, "╔═{52}╗"),
    Repeat("SIDES", 2, 1, 23, 1),
    Text(2, 1, "║·{52}║").In("SIDES"),
    Text(25, 1, "╚═{52}╝"),
    Text(6, 18, "─{8}·{13}─{11}"),
    Text(2, 18, "Hurtleyardvantoscope"),
    Text(4, 5, "T R E A T E D   E M P L O Y E E {4}U P D A T E"),
    Text(6, 6, "Employee"),
    Text(6, 26, "Employee Name"),
    Text(7, 9, "ID {7}First {7}Last"),
    Display("MESSAGE", 3, 13, 30, On(kLightCyan, kRed).Blink()),
    Pass(3, 43),
    Entry(8, 5, S10, PEO::ID).Selected(kEditing).Attributes(kLeftJustify),
    Entry(8, 18, S10, PEO::FNAME).Selected(kEditing).Attributes(kLeftJustify),
    Entry(8, 30, S20, PEO::LNAME).Selected(kEditing).Attributes(kLeftJustify),
    Pass(8, 50),
    KeyWait(8, 50),
};

// 25 rows by 54 columns, the size of the drawn frame: the top and bottom lines are one corner, 52
// bars and one corner, and "SIDES" covers rows 2 to 24.
constexpr ScreenDecl kScreen{25, 54, On(kWhite, kRed), kElements};

// Only the ID is checked for duplicates, so two employees may share a last name although
// PEOPLE_TBL lists them by it. The save and confirm field numbers are worked out from kScreen
// instead of being written here, so they follow the element table. The three operation texts stand
// in the order add, change, delete. ACTION_CODE is the same variable that PEOPLE_TBL uses, so the
// form and its table work on one code.
constexpr FormDecl kPeopleForm{
    .file = &data::PEOPLE,
    .screen = &kScreen,
    .message_display = "MESSAGE",
    .lookups = {},
    .duplicate_key = &PEO::ID_KEY,
    .save_field = SaveField(kScreen),
    .confirm_field = ConfirmField(kScreen),
    .operation_texts = {"Adding to PEOPLE", "Changing PEOPLE",
                        "Deleting from PEOPLE"},
    .refresh_shown = {},
    .refresh_kept = {},
    .action_code = &ACTION_CODE,
    .message_line = &MESSAGE_LINE,
};

}  // namespace
}  // namespace forms

void PEOPLE_FRM() { forms::RunForm(forms::kPeopleForm); }
