// SUP_FORM: the information screen shown once at start.
#include "data/text.h"
#include "menus/menu_loop.h"
#include "program/globals.h"
#include "program/menus.h"
#include "screen/screen.h"

namespace menus {
namespace {

using namespace screen;  // NOLINT: the declaration reads as a table

// What the user types in the invisible field; nothing reads it.
data::FixedText<1> sup_key;

constexpr Colour kWhiteOnCyan = On(kWhite, kCyan);
constexpr Colour kYellowOnCyan = On(kYellow, kCyan);
// Text and ground are the same cyan, so a typed character leaves nothing to see. The field uses it
// both normally and when selected.
constexpr Colour kInvisible = On(kCyan, kCyan);

// The window covers all 25 rows and 80 columns. The entry sits in column 68, the middle of "to
// continue" (columns 63 to 73) on the row above.
constexpr Element kSupElements[] = {
    Text(1, 1, "┌─{78}┐", kWhiteOnCyan),
    Repeat("SIDES", 2, 1, 23, 1),
    Text(2, 1, "│·{78}│", kWhiteOnCyan).In("SIDES"),
    Text(25, 1, "└─{78}┘", kWhiteOnCyan),
    Text(2, 31, "Hurtleyardvantoscope", kYellowOnCyan),
    Text(6, 3, "Hurtleyardvantoscope", kYellowOnCyan),
    Text(6, 24, "is a complete working system for use by the Industrial",
         kWhiteOnCyan),
    Text(7, 3,
         "Nurse or Human Resources staff that must keep track of accidents "
         "that occur",
         kWhiteOnCyan),
    Text(8, 3,
         "within their organizations. Many regulatory agencies require that "
         "this type",
         kWhiteOnCyan),
    Text(9, 3, "of information be captured and reported on a regular basis.",
         kWhiteOnCyan),
    Text(19, 66, "Press", kWhiteOnCyan),
    Text(20, 66, "ENTER", kYellowOnCyan.Blink()),
    Text(21, 63, "to continue", kWhiteOnCyan),
    Pass(22, 41),                           // field 1
    Entry(22, 68, S1, sup_key, kInvisible)  // field 2
        .Selected(kInvisible)
        .Attributes(kLeftJustify | kInsertMode),
    Pass(22, 69),  // field 3
};

constexpr ScreenDecl kSupScreen{25, 80, kWhiteOnCyan, kSupElements};

// Field 1 handles Esc, field 2 takes the key press, and field 3 ends the screen. The last Pass is
// there for that purpose: moving on from the entry needs a field to arrive at.
constexpr FieldRole kSupRoles[] = {FieldRole::kLeaveOnEsc, FieldRole::kNextPass,
                                   FieldRole::kFinish};

void PrepareSup() { SHOW_FIELDS(); }

// The empty braces stand for the item procedures, as this screen has no Menu field, and nullptr
// for the step that other menus use to show changing values. Passing ACTION_CODE lets a normal
// finish set it to 0.
constexpr MenuProcedure kSup{&kSupScreen, kSupRoles, {},
                             PrepareSup,  nullptr,   &ACTION_CODE};
static_assert(FitsItsScreen(kSup));

}  // namespace
}  // namespace menus

// Called from the main menu's prepare step, before a choice is offered there.
void SUP_FORM() { menus::RunMenu(menus::kSup); }
