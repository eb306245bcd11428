// INCIDENT_FRM: adds, changes or deletes one accident; picks the employee,
// caregiver and department from their tables.
#include "data/files.h"
#include "data/store.h"
#include "forms/form.h"
#include "program/forms.h"
#include "program/globals.h"
#include "program/tables.h"
#include "screen/screen.h"

namespace forms {
namespace {

using namespace screen;  // NOLINT: the declaration reads as a table

constexpr Colour kField = On(kRed, kLightGrey);
constexpr Colour kEditing = On(kWhite, kRed);

// Fields: 1 first, 2 employee lookup, 3 caregiver lookup, 4-7 texts, 8 ID,
// 9 department lookup, 10 time, 11 save, 12 confirm.
constexpr Element kElements[] = {
    Area(2, 29, 1, 20, On(kYellow, kLightGrey)),
    Area(4, 24, 1, 30, On(kLightCyan, kLightGrey).Blink()),
    Text(1, 1, "╔═{73}╗"),
    Repeat("TOP", 2, 1, 3, 1),
    Text(2, 1, "║·{73}║").In("TOP"),
    Text(5, 1, "║···┌─{22}·{22}─{20}┐·{4}║"),
    Repeat("BOX", 6, 1, 3, 1),
    Text(6, 1, "║···│·{64}│·{4}║").In("BOX"),
    Text(9, 1, "║···└─{64}┘·{4}║"),
    Repeat("BOTTOM", 10, 1, 15, 1),
    Text(10, 1, "║·{73}║").In("BOTTOM"),
    Text(25, 1, "╚═{73}╝"),
    Text(2, 29, "Hurtleyardvantoscope"),
    Text(3, 24, "A C C I D E N T   U P D A T E"),
    Text(5, 28, "Employee Being Treated"),
    Text(7, 6, "Last Name {12}First Name {13}Caregiver"),
    Text(8, 39, "Treated By"),
    Text(10, 9, "Accident Description"),
    Text(13, 9, "Treatment Rendered"),
    Text(16, 9, "Oral Medication Given (if any)"),
    Text(19, 9, "General Comments"),
    Text(22, 18, "Employee ID:"),
    Text(22, 44, "Dept:"),
    Text(23, 25, "Date:"),
    Text(23, 44, "Time:"),
    Display("MESSAGE", 4, 24, 30, On(kLightCyan, kLightGrey).Blink()),
    Display("FNAME", 8, 27, S10, kField),
    Display("DATE", 23, 31, D1, kField),
    Pass(23, 39),
    Pass(8, 6, INC::LNAME),
    Display("LNAME", 8, 6, S20, kField),
    Pass(8, 50, INC::TREATOR),
    Display("TREATOR", 8, 50, S20, kField),
    Entry(11, 9, S60, INC::ACCIDENT, kField)
        .Selected(kEditing)
        .Attributes(kLeftJustify)
        .BackTo(kPreviousField),
    Entry(14, 9, S60, INC::TREATMENT, kField)
        .Selected(kEditing)
        .Attributes(kLeftJustify),
    Entry(17, 9, S60, INC::ORAL, kField)
        .Selected(kEditing)
        .Attributes(kLeftJustify),
    Entry(20, 9, S60, INC::GENCOMM, kField)
        .Selected(kEditing)
        .Attributes(kLeftJustify),
    Entry(22, 31, S10, INC::ID, kField)
        .Selected(kEditing)
        .Attributes(kLeftJustify),
    Pass(22, 50, INC::DEPT),
    Display("DEPT", 22, 50, S10, kField),
    Entry(23, 50, T1, INC::TIME, kField)
        .Selected(kEditing)
        .Attributes(kLeftJustify)
        .BackTo(kPreviousField),
    Pass(23, 55),
    KeyWait(23, 55),
};

constexpr ScreenDecl kScreen{25, 75, On(kWhite, kLightGrey), kElements};

constexpr Lookup kLookups[] = {
    {.field = 2,
     .form_field = &INC::LNAME,
     .file = &data::PEOPLE,
     .key = &PEO::LNAME_KEY,
     .key_field = &PEO::LNAME,
     .table = &PEOPLE_TBL,
     .none_chosen = 1,
     .display = "LNAME"},
    {.field = 3,
     .form_field = &INC::TREATOR,
     .file = &data::TREATOR,
     .key = &TRE::TREATOR_KEY,
     .key_field = &TRE::NAME,
     .table = &TREATOR_TBL,
     .none_chosen = 2,
     .display = "TREATOR"},
    {.field = 9,
     .form_field = &INC::DEPT,
     .file = &data::DEPT,
     .key = &DEP::DEPT_KEY,
     .key_field = &DEP::DEPT,
     .table = &DEPT_TBL,
     .none_chosen = 8,
     .display = "DEPT"},
};

// The accident record carries the first name of the employee chosen in the
// form (its own until one is chosen: a delete, or a change before the
// employee lookup, shows whose accident it is) and the date of the accident:
// today's for an add, its own ever after, so a later correction keeps it.
constexpr Shown kShown[] = {
    ShowField("LNAME", INC::LNAME),
    ShowField("TREATOR", INC::TREATOR),
    ShowField("DEPT", INC::DEPT),
    ShowOnceChosen("FNAME", PEO::FNAME, 2, INC::FNAME),
    ShowTodayOnAdd("DATE", INC::DATE),
};
constexpr Kept kKept[] = {
    {&INC::FNAME, "FNAME"},
    {&INC::DATE, "DATE"},
};

constexpr FormDecl kIncidentForm{
    .file = &data::INCIDENT,
    .screen = &kScreen,
    .message_display = "MESSAGE",
    .lookups = kLookups,
    .duplicate_key = nullptr,
    .save_field = SaveField(kScreen),
    .confirm_field = ConfirmField(kScreen),
    .operation_texts = {"Adding to INCIDENT", "Changing INCIDENT",
                        "Deleting from INCIDENT"},
    .refresh_shown = kShown,
    .refresh_kept = kKept,
    .action_code = &ACTION_CODE,
    .message_line = &MESSAGE_LINE,
};

}  // namespace
}  // namespace forms

void INCIDENT_FRM() { forms::RunForm(forms::kIncidentForm); }
