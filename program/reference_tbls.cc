// PEOPLE_TBL, TREATOR_TBL and DEPT_TBL: the employee, caregiver and
// department tables, one-row items in windows placed beside the field that
// called them.
#include "browse/table.h"
#include "program/forms.h"
#include "program/globals.h"
#include "program/tables.h"

namespace browse {
namespace {

using namespace screen;  // NOLINT: the declarations read as tables

// ------------------------------------------------------------- PEOPLE_TBL

uint8_t PEOPLE_BAR_INDEX = 1;

// Shared by the employee and caregiver tables, both on blue; the department table has its own red
// set below.
constexpr Colour kWhiteOnBlue = On(kWhite, kBlue);
constexpr Colour kYellowOnBlue = On(kYellow, kBlue);
constexpr Colour kCyanOnBlue = On(kLightCyan, kBlue);

// The items take rows 9 to 19, eleven to a page, directly above the rule on row 20. A longer list
// needs the rule, the help rows and the frame moved down with it. The bar covers columns 3 to 47,
// which holds the three displays (4 to 13, 16 to 25, 27 to 46) and stays clear of the border in
// column 48. Fields are numbered in declaration order, so the two Pass gates must stay ahead of
// the bar to keep it field 3; going back from the bar leads to the gate before it.
constexpr Element kPeopleElements[] = {
    Area(2, 15, 1, 20, kYellowOnBlue),
    Area(21, 22, 1, 1, kCyanOnBlue),
    Area(22, 7, 1, 3, kCyanOnBlue),
    Area(22, 25, 1, 5, kCyanOnBlue),
    Area(21, 19, 1, 3, kCyanOnBlue.Blink()),

    Text(1, 1, "╔═{46}╗", kWhiteOnBlue),
    Repeat("SIDES_2", 2, 1, 3, 1),
    Text(2, 1, "║·{46}║", kWhiteOnBlue).In("SIDES_2"),
    Text(5, 1, "║··┌─{41}┐·║", kWhiteOnBlue),
    Repeat("SIDES_6", 6, 1, 2, 1),
    Text(6, 1, "║··│·{41}│·║", kWhiteOnBlue).In("SIDES_6"),
    Text(8, 1, "║··└─{41}┘·║", kWhiteOnBlue),
    Repeat("SIDES_9", 9, 1, 11, 1),
    Text(9, 1, "║·{46}║", kWhiteOnBlue).In("SIDES_9"),
    Text(20, 1, "║═{46}╣", kWhiteOnBlue),
    Repeat("SIDES_21", 21, 1, 2, 1),
    Text(21, 1, "║·{46}║", kWhiteOnBlue).In("SIDES_21"),
    Text(23, 1, "╚═{46}╝", kWhiteOnBlue),

    Text(2, 15, "Hurtleyardvantoscope", kYellowOnBlue),
    Text(4, 8, "E M P L O Y E E S   T R E A T E D", kWhiteOnBlue),
    Text(6, 18, "Employee", kWhiteOnBlue),
    Text(7, 7, "ID", kWhiteOnBlue),
    Text(7, 16, "First", kWhiteOnBlue),
    Text(7, 27, "Last Name", kWhiteOnBlue),
    Text(21, 19, "INS", kCyanOnBlue.Blink()),
    Text(21, 23, "to Add", kWhiteOnBlue),
    Text(22, 7, "↑↓", kCyanOnBlue),
    Text(22, 10, "to Select then", kWhiteOnBlue),
    Text(22, 25, "ENTER", kCyanOnBlue),
    Text(22, 31, "to Process", kWhiteOnBlue),

    Repeat("ITEM", 9, 3, 11, 1).Index(PEOPLE_BAR_INDEX),
    Display("ID", 9, 4, 10, kWhiteOnBlue).In("ITEM"),
    Display("FNAME", 9, 16, 10, kWhiteOnBlue).In("ITEM"),
    Display("LNAME", 9, 27, 20, kWhiteOnBlue).In("ITEM"),

    Pass(22, 41),                                        // 1 EXIT_GATE
    Pass(22, 41),                                        // 2 BAR_GATE
    Bar(9, 3, 1, 45).In("ITEM").BackTo(kPreviousField),  // 3 SELECTION_BAR
};

constexpr ScreenDecl kPeopleScreen{23, 48, kWhiteOnBlue, kPeopleElements};

// Links each record field to the Display element of that name inside "ITEM". Renaming a display in
// the screen means renaming it here too.
constexpr EntryField kPeopleFields[] = {
    {&PEO::ID, "ID"},
    {&PEO::FNAME, "FNAME"},
    {&PEO::LNAME, "LNAME"},
};

// The list runs in last-name order, and key_field names the field of that key: in lookup mode it
// holds the value to start at when the caller's read failed. The page shape is derived from the
// screen, so the eleven rows are not stated a second time. PEOPLE_BAR_INDEX appears both here and
// as the index of the "ITEM" repeat; both must name the same variable, since it ties the table's
// current row to the row the screen elements refer to.
constexpr TableDecl kPeopleTable{
    .file = &data::PEOPLE,
    .key = &PEO::LNAME_KEY,
    .key_field = &PEO::LNAME,
    .form = &PEOPLE_FRM,
    .shape = PageShapeOf(kPeopleScreen),
    .fields = kPeopleFields,
    .locator = nullptr,
    .cache_fraction = 0.25,
    .screen = &kPeopleScreen,
    .bar_index = &PEOPLE_BAR_INDEX,
    .action_code = &ACTION_CODE,
};
// Evaluated by the compiler, so a declaration that does not pass cannot be built into the program.
static_assert(FitsItsScreen(kPeopleTable));

// ------------------------------------------------------------ TREATOR_TBL

uint8_t TREATOR_BAR_INDEX = 1;

// The heading box and the item columns share their positions: the box has its divider in column
// 30, the gap between NAME (columns 10 to 29) and JOB (31 to 45). The last area colours rows 9 to
// 22 and columns 10 to 45, exactly the fourteen item rows at the width of the bar. Changing the
// repeat count, the bar width or a display's width therefore means changing that area as well.
constexpr Element kTreatorElements[] = {
    Area(2, 22, 1, 20, kYellowOnBlue),
    Area(6, 10, 3, 37, kYellowOnBlue),
    Area(23, 16, 1, 3, kCyanOnBlue.Blink()),
    Area(23, 26, 1, 3, kCyanOnBlue),
    Area(23, 39, 1, 3, kCyanOnBlue),
    Area(24, 17, 1, 2, kCyanOnBlue),
    Area(24, 34, 1, 5, kCyanOnBlue),
    Area(9, 10, 14, 36, kYellowOnBlue),

    Text(1, 1, "╔═{58}╗", kWhiteOnBlue),
    Repeat("SIDES", 2, 1, 23, 1),
    Text(2, 1, "║·{58}║", kWhiteOnBlue).In("SIDES"),
    Text(25, 1, "╚═{58}╝", kWhiteOnBlue),
    Text(6, 10, "┌─{19}┬─{15}┐", kYellowOnBlue),
    Text(7, 10, "│·{19}│·{15}│", kYellowOnBlue),
    Text(8, 10, "└─{19}┴─{15}┘", kYellowOnBlue),

    Text(2, 22, "Hurtleyardvantoscope", kYellowOnBlue),
    Text(4, 3, "I N D I V I D U A L S   W H O", kWhiteOnBlue),
    Text(4, 36, "T R E A T   O T H E R S", kWhiteOnBlue),
    Text(5, 20, "- C A R E G I V E R S -", kWhiteOnBlue),
    Text(7, 16, "Name", kYellowOnBlue),
    Text(7, 34, "Job Title", kYellowOnBlue),
    Text(23, 16, "INS", kCyanOnBlue.Blink()),
    Text(23, 19, "=Add", kWhiteOnBlue),
    Text(23, 26, "DEL", kCyanOnBlue),
    Text(23, 29, "=Delete", kWhiteOnBlue),
    Text(23, 39, "ESC", kCyanOnBlue),
    Text(23, 42, "=Menu", kWhiteOnBlue),
    Text(24, 13, "Use", kWhiteOnBlue),
    Text(24, 17, "↑↓", kCyanOnBlue),
    Text(24, 20, "to SELECT and", kWhiteOnBlue),
    Text(24, 34, "ENTER", kCyanOnBlue),
    Text(24, 40, "to process", kWhiteOnBlue),

    Repeat("ITEM", 9, 10, 14, 1).Index(TREATOR_BAR_INDEX),
    Display("NAME", 9, 10, 20, kYellowOnBlue).In("ITEM"),
    Display("JOB", 9, 31, 15, kYellowOnBlue).In("ITEM"),

    Pass(24, 50),                                         // 1 EXIT_GATE
    Pass(24, 50),                                         // 2 BAR_GATE
    Bar(9, 10, 1, 36).In("ITEM").BackTo(kPreviousField),  // 3 SELECTION_BAR
};

// The frame is 60 columns wide, two border characters around 58, and ends on row 25, so the window
// already uses the full height of a 25-row display.
constexpr ScreenDecl kTreatorScreen{25, 60, kWhiteOnBlue, kTreatorElements};

// The names repeat those of the two displays in "ITEM"; the order follows the columns from left to
// right.
constexpr EntryField kTreatorFields[] = {
    {&TRE::NAME, "NAME"},
    {&TRE::JOB, "JOB"},
};

// The same arrangement as the employee table, with its own file, form and bar index. The separate
// index matters because each table's screen refers to its own variable. TREATOR_KEY orders the
// list by NAME, which is why NAME is the key field. There is no locator.
constexpr TableDecl kTreatorTable{
    .file = &data::TREATOR,
    .key = &TRE::TREATOR_KEY,
    .key_field = &TRE::NAME,
    .form = &TREATOR_FRM,
    .shape = PageShapeOf(kTreatorScreen),
    .fields = kTreatorFields,
    .locator = nullptr,
    .cache_fraction = 0.25,
    .screen = &kTreatorScreen,
    .bar_index = &TREATOR_BAR_INDEX,
    .action_code = &ACTION_CODE,
};
static_assert(FitsItsScreen(kTreatorTable));

// --------------------------------------------------------------- DEPT_TBL

uint8_t DEPT_BAR_INDEX = 1;

// Red sets this window apart from the two blue ones; the text colours keep the same parts: cyan
// for key names, white for words, yellow for the title.
constexpr Colour kWhiteOnRed = On(kWhite, kRed);
constexpr Colour kYellowOnRed = On(kYellow, kRed);
constexpr Colour kCyanOnRed = On(kLightCyan, kRed);

// Thirteen items fill rows 6 to 18, and the key help starts on row 19, so there is no spare row
// for another item. The bar spans columns 15 to 26, one column wider on each side than the ten
// characters of DEPT in columns 16 to 25.
constexpr Element kDeptElements[] = {
    Area(2, 11, 1, 20, kYellowOnRed),
    Area(19, 15, 1, 3, kCyanOnRed),
    Area(19, 28, 1, 3, kCyanOnRed),
    Area(20, 7, 1, 3, kCyanOnRed),
    Area(20, 24, 1, 6, kCyanOnRed),
    Area(19, 6, 1, 3, kCyanOnRed.Blink()),

    Text(1, 1, "╔═{39}╗", kWhiteOnRed),
    Repeat("SIDES", 2, 1, 19, 1),
    Text(2, 1, "║·{39}║", kWhiteOnRed).In("SIDES"),
    Text(21, 1, "╚═{39}╝", kWhiteOnRed),

    Text(2, 11, "Hurtleyardvantoscope", kYellowOnRed),
    Text(4, 11, "D E P A R T M E N T S", kWhiteOnRed),
    Text(19, 6, "INS", kCyanOnRed.Blink()),
    Text(19, 9, "=Add", kWhiteOnRed),
    Text(19, 15, "DEL", kCyanOnRed),
    Text(19, 18, "=Delete", kWhiteOnRed),
    Text(19, 28, "ESC", kCyanOnRed),
    Text(19, 31, "=Menu", kWhiteOnRed),
    Text(20, 3, "Use", kWhiteOnRed),
    Text(20, 7, "↑↓", kCyanOnRed),
    Text(20, 10, "to SELECT and", kWhiteOnRed),
    Text(20, 24, "ENTER", kCyanOnRed),
    Text(20, 30, "to Process", kWhiteOnRed),

    Repeat("ITEM", 6, 15, 13, 1).Index(DEPT_BAR_INDEX),
    Display("DEPT", 6, 16, 10, kWhiteOnRed).In("ITEM"),

    Pass(20, 40),                                         // 1 EXIT_GATE
    Pass(20, 40),                                         // 2 BAR_GATE
    Bar(6, 15, 1, 12).In("ITEM").BackTo(kPreviousField),  // 3 SELECTION_BAR
};

constexpr ScreenDecl kDeptScreen{21, 41, kWhiteOnRed, kDeptElements};

// A single column: the name is both what the user sees and what the key sorts by.
constexpr EntryField kDeptFields[] = {
    {&DEP::DEPT, "DEPT"},
};

// ACTION_CODE is shared with the other tables and the forms. A caller that wants a lookup sets it
// to 4 before the call and reads the outcome from it afterwards.
constexpr TableDecl kDeptTable{
    .file = &data::DEPT,
    .key = &DEP::DEPT_KEY,
    .key_field = &DEP::DEPT,
    .form = &DEPT_FRM,
    .shape = PageShapeOf(kDeptScreen),
    .fields = kDeptFields,
    .locator = nullptr,
    .cache_fraction = 0.25,
    .screen = &kDeptScreen,
    .bar_index = &DEPT_BAR_INDEX,
    .action_code = &ACTION_CODE,
};
static_assert(FitsItsScreen(kDeptTable));

}  // namespace
}  // namespace browse

// The three procedures differ only in the declaration they hand over; browsing, lookup and the
// calls of the update form happen in RunTable.
void PEOPLE_TBL() { browse::RunTable(browse::kPeopleTable); }
void TREATOR_TBL() { browse::RunTable(browse::kTreatorTable); }
void DEPT_TBL() { browse::RunTable(browse::kDeptTable); }
