// TREATOR_FRM: adds, changes or deletes one caregiver; the name is unique.
#include "data/files.h"
#include "forms/form.h"
#include "program/forms.h"
#include "program/globals.h"
#include "screen/screen.h"

namespace forms {
namespace {

using namespace screen;  // NOLINT: the declaration reads as a table

// Fields: 1 first, 2 name, 3 job title, 4 save, 5 confirm.
constexpr Element kElements[] = {
    Area(14, 14, 1, 5, On(kLightCyan, kRed)),
    Area(2, 9, 1, 20, On(kYellow, kRed)),
    Text(1, 1, "╔═{34}╗"),
    Repeat("SIDES", 2, 1, 13, 1),
    Text(2, 1, "║·{34}║").In("SIDES"),
    Text(15, 1, "╚═{34}╝"),
    Text(2, 9, "Hurtleyardvantoscope"),
    Text(4, 10, "C A R E G I V E R S"),
    Text(5, 14, "U P D A T E"),
    Text(8, 12, "Caregiver Name"),
    Text(11, 15, "Job Title"),
    Text(14, 8, "Press"),
    Text(14, 14, "ENTER"),
    Text(14, 20, "to Process"),
    Display("MESSAGE", 7, 5, 30, On(kLightCyan, kRed).Blink()),
    Pass(7, 35),
    Entry(9, 9, S20, TRE::NAME).Selected(kReverse).Attributes(kLeftJustify),
    Entry(12, 12, S15, TRE::JOB).Selected(kReverse).Attributes(kLeftJustify),
    Pass(12, 27),
    KeyWait(12, 27),
};

// The size follows the frame drawn in kElements: a corner, 34 bars and a corner make 36 columns,
// and the bottom border sits in row 15. A change to the frame has to be made here too.
constexpr ScreenDecl kScreen{15, 36, On(kWhite, kRed), kElements};

// The save and confirm field numbers are computed from kScreen, so they are not typed in here a
// second time. The message display is tied to its element only by the text "MESSAGE", which has to
// stay the same in both tables. The operation texts stand in the order add, change, delete.
constexpr FormDecl kTreatorForm{
    .file = &data::TREATOR,
    .screen = &kScreen,
    .message_display = "MESSAGE",
    .lookups = {},
    .duplicate_key = &TRE::TREATOR_KEY,
    .save_field = SaveField(kScreen),
    .confirm_field = ConfirmField(kScreen),
    .operation_texts = {"Adding to TREATOR", "Changing TREATOR",
                        "Deleting from TREATOR"},
    .refresh_shown = {},
    .refresh_kept = {},
    .action_code = &ACTION_CODE,
    .message_line = &MESSAGE_LINE,
};

}  // namespace
}  // namespace forms

// Keeps no state of its own: the constant declaration tells RunForm which file, screen and program
// variables to work with.
void TREATOR_FRM() { forms::RunForm(forms::kTreatorForm); }
