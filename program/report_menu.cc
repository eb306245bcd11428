// REPORT_MNU: the report menu, with its screen.
#include "data/text.h"
#include "menus/menu_loop.h"
#include "program/menus.h"
#include "program/reports.h"
#include "screen/screen.h"

namespace menus {
namespace {

using namespace screen;  // NOLINT: the declaration reads as a table

// The menu variable: the text of the item last chosen.
data::FixedText<32> report_choice;

constexpr Colour kWhiteOnMagenta = On(kWhite, kMagenta);
constexpr Colour kYellowOnMagenta = On(kYellow, kMagenta);
constexpr Colour kCyanOnMagenta = On(kLightCyan, kMagenta);
// The unselected items are white on the same magenta, so the current one differs by both its
// yellow text and its blinking.
constexpr Colour kCurrentItem = On(kYellow, kMagenta).Blink();

// The menu variable has room for 32 characters, and the longest item, "Accidents by Employee Last
// Name", needs 31; check this before lengthening an item. Row 12 is left empty to part the three
// accident reports from the caregiver report.
constexpr Element kReportElements[] = {
    Text(1, 1, "╔═{33}╗", kWhiteOnMagenta),
    Repeat("SIDES", 2, 1, 23, 1),
    Text(2, 1, "║·{33}║", kWhiteOnMagenta).In("SIDES"),
    Text(25, 1, "╚═{33}╝", kWhiteOnMagenta),
    Text(2, 8, "Hurtleyardvantoscope", kYellowOnMagenta),
    Text(4, 5, "┌─{24}┐", kYellowOnMagenta),
    Text(5, 5, "│·{24}│", kYellowOnMagenta),
    Text(5, 8, "R E P O R T   M E N U", kYellowOnMagenta),
    Text(6, 5, "└─{24}┘", kYellowOnMagenta),
    Text(22, 10, "Use", kWhiteOnMagenta),
    Text(22, 14, "↑↓", kCyanOnMagenta),
    Text(22, 17, "to Select", kWhiteOnMagenta),
    Text(23, 10, "ENTER", kCyanOnMagenta),
    Text(23, 16, "to Process", kWhiteOnMagenta),
    Text(24, 9, "ESC", kCyanOnMagenta),
    Text(24, 13, "to Previous Menu", kWhiteOnMagenta),
    Pass(24, 29),                 // field 1
    Pass(24, 29),                 // field 2
    Menu(24, 29, report_choice),  // field 3
    Item(9, 3, "Accidents by Employee Last Name", kWhiteOnMagenta)
        .Selected(kCurrentItem),
    Item(10, 6, "Accidents by Employee ID", kWhiteOnMagenta)
        .Selected(kCurrentItem),
    Item(11, 10, "Accidents by Date", kWhiteOnMagenta).Selected(kCurrentItem),
    Item(13, 9, "Caregivers by Name", kWhiteOnMagenta).Selected(kCurrentItem),
};

constexpr ScreenDecl kReportScreen{25, 35, kWhiteOnMagenta, kReportElements};

// Matches fields 1 to 3 by position, the same sequence of roles as in the main menu.
constexpr FieldRole kReportRoles[] = {FieldRole::kLeaveOnEsc,
                                      FieldRole::kStepOver, FieldRole::kMenu};

// The order must be that of the Item elements: the third item, "Accidents by Date", runs the third
// entry, EMPDATE_RPT. A swap in one list alone would print the wrong report without any compile
// error, since the entries all have the same type.
constexpr Procedure kReportItems[] = {EMPLN_RPT, EMPID_RPT, EMPDATE_RPT,
                                      TREAT_RPT};

// The variable outlives the call, so without this the menu would open with the choice of the
// previous visit still in it.
void PrepareReports() { report_choice = ""; }

// The members after the prepare step are left at their defaults: this menu has no display to
// refresh and hands over no action code.
constexpr MenuProcedure kReportMenu{&kReportScreen, kReportRoles, kReportItems,
                                    PrepareReports};
static_assert(FitsItsScreen(kReportMenu));

}  // namespace
}  // namespace menus

void REPORT_MNU() { menus::RunMenu(menus::kReportMenu); }
