// DEPT_FRM: adds, changes or deletes one department; the name is unique.
#include "data/files.h"
#include "forms/form.h"
#include "program/forms.h"
#include "program/globals.h"
#include "screen/screen.h"

namespace forms {
namespace {

using namespace screen;  // NOLINT: the declaration reads as a table

// Fields: 1 first, 2 department, 3 save, 4 confirm.
constexpr Element kElements[] = {
    Area(2, 9, 1, 20, On(kYellow, kMagenta)),
    Area(13, 14, 1, 5, On(kLightCyan, kMagenta)),
    Text(1, 1, "╔═{34}╗"),
    Repeat("SIDES", 2, 1, 12, 1),
    Text(2, 1, "║·{34}║").In("SIDES"),
    Text(14, 1, "╚═{34}╝"),
    Text(2, 9, "Hurtleyardvantoscope"),
    Text(4, 10, "D E P A R T M E N T"),
    Text(5, 14, "U P D A T E"),
    Text(10, 14, "Department"),
    Text(13, 8, "Press"),
    Text(13, 14, "ENTER"),
    Text(13, 20, "to Process"),
    Display("MESSAGE", 7, 4, 30, On(kLightCyan, kMagenta).Blink()),
    Pass(7, 34),
    Entry(11, 14, S10, DEP::DEPT).Selected(kReverse).Attributes(kLeftJustify),
    Pass(11, 24),
    KeyWait(11, 24),
};

// 14 rows by 36 columns is the size of the frame itself: a corner, 34 bars and a corner make 36,
// and the 12 side rows from row 2 end at 13, just above the bottom border.
constexpr ScreenDecl kScreen{14, 36, On(kWhite, kMagenta), kElements};

// The save and confirm fields are derived from kScreen, so they follow when its fields are
// reordered. The operation texts stand in the order of the action codes 1, 2 and 3.
constexpr FormDecl kDeptForm{
    .file = &data::DEPT,
    .screen = &kScreen,
    .message_display = "MESSAGE",
    .lookups = {},
    .duplicate_key = &DEP::DEPT_KEY,
    .save_field = SaveField(kScreen),
    .confirm_field = ConfirmField(kScreen),
    .operation_texts = {"Adding to DEPT", "Changing DEPT",
                        "Deleting from DEPT"},
    .refresh_shown = {},
    .refresh_kept = {},
    .action_code = &ACTION_CODE,
    .message_line = &MESSAGE_LINE,
};

}  // namespace
}  // namespace forms

// ACTION_CODE must hold the request before the call, and it also carries the outcome back, since
// nothing is returned.
void DEPT_FRM() { forms::RunForm(forms::kDeptForm); }
