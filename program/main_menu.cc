// MAIN: the main menu, with its screen.
#include "data/text.h"
#include "menus/menu_loop.h"
#include "platform/devices.h"
#include "program/menus.h"
#include "program/tables.h"
#include "screen/screen.h"

namespace menus {
namespace {

using namespace screen;  // NOLINT: the declaration reads as a table

// The menu variable: the text of the item last chosen.
data::FixedText<32> main_choice;

// These pairs colour the menu's text: yellow for the frame and the key names, white for the help
// words and for an item that is not under the cursor.
constexpr Colour kYellowOnBlue = On(kYellow, kBlue);
constexpr Colour kWhiteOnBlue = On(kWhite, kBlue);
// Black on the screen's blue ground. The shadow pieces sit one row lower and two columns further
// right than the box, which fills rows 9 to 17 and columns 13 to 49.
constexpr Colour kShadow = On(kBlack, kBlue);
constexpr Colour kCurrentItem = On(kYellow, kBlue).Blink();

// A repeat takes its first row and column, a count and a row step: "BOX_EDGES" from row 9, twice,
// 8 apart, gives rows 9 and 17, and "BOX_SIDES" fills rows 10 to 16 between them.
constexpr Element kMainElements[] = {
    Text(1, 1, "╔═{57}╗", kYellowOnBlue),
    Text(2, 1, "║·{57}║", kYellowOnBlue),
    Text(3, 1, "╟─{57}╢", kYellowOnBlue),
    Repeat("SIDES", 4, 1, 20, 1),
    Text(4, 1, "║·{57}║", kYellowOnBlue).In("SIDES"),
    Text(24, 1, "╚═{57}╝", kYellowOnBlue),
    Text(2, 21, "Hurtleyardvantoscope", kYellowOnBlue),
    Display("DATE", 6, 20, D4, On(kLightCyan, kBlue)),
    // The box around the items, and its shadow.
    Repeat("BOX_EDGES", 9, 13, 2, 8),
    Text(9, 13, "█{37}", kYellowOnBlue).In("BOX_EDGES"),
    Repeat("BOX_SIDES", 10, 13, 7, 1),
    Text(10, 13, "██·{33}██", kYellowOnBlue).In("BOX_SIDES"),
    Repeat("SHADOW_SIDE", 10, 50, 8, 1),
    Text(10, 50, "██", kShadow).In("SHADOW_SIDE"),
    Text(18, 15, "█{37}", kShadow),
    Text(20, 20, "Use", kWhiteOnBlue),
    Text(20, 24, "↑↓", kYellowOnBlue),
    Text(20, 27, "to Select Option", kWhiteOnBlue),
    Text(21, 20, "Press", kWhiteOnBlue),
    Text(21, 26, "ENTER", kYellowOnBlue),
    Text(21, 32, "to Process", kWhiteOnBlue),
    Text(23, 25, "ESC", kYellowOnBlue),
    Text(23, 29, "to Exit", kWhiteOnBlue),
    Pass(6, 41),               // field 1
    Pass(6, 41),               // field 2
    Menu(6, 41, main_choice),  // field 3
    Item(11, 18, "Accidents Entry and Review", kWhiteOnBlue)
        .Selected(kCurrentItem),
    Item(14, 22, "Accident Reporting", kWhiteOnBlue).Selected(kCurrentItem),
};

constexpr ScreenDecl kMainScreen{24, 59, kWhiteOnBlue, kMainElements};

// One role for each field, in the order the Pass and Menu elements are declared. A field added to
// the table needs its role at the same position here.
constexpr FieldRole kMainRoles[] = {FieldRole::kLeaveOnEsc,
                                    FieldRole::kStepOver, FieldRole::kMenu};

// Paired with the Item elements by position: the first item runs INCIDENT_TBL, the second
// REPORT_MNU. Reorder both lists together.
constexpr Procedure kMainItems[] = {INCIDENT_TBL, REPORT_MNU};

// Clears the choice first, because main_choice is static and would keep the text of an earlier
// run.
void PrepareMain() {
  main_choice = "";
  SUP_FORM();
}

// The name must match the Display element "DATE", whose D4 picture formats the value.
void ShowToday() { DISPLAY("DATE", platform::clock().Today()); }

constexpr MenuProcedure kMain{&kMainScreen, kMainRoles, kMainItems, PrepareMain,
                              ShowToday};
static_assert(FitsItsScreen(kMain));

}  // namespace
}  // namespace menus

void MAIN() { menus::RunMenu(menus::kMain); }
