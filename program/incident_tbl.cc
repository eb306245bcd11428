// INCIDENT_TBL: the accident table, two accidents to a page in last-name
// order, with the last-name locator.
#include "browse/table.h"
#include "program/forms.h"
#include "program/globals.h"
#include "program/tables.h"

namespace browse {
namespace {

using namespace screen;  // NOLINT: the declaration reads as a table

// Browses the accident file two records at a time and hands adding, changing and deleting to
// INCIDENT_FRM. The screen declaration places named displays, kFields ties record fields to those
// names, and kTable joins both with the file, its last-name key and the form for RunTable to work
// from. Requests pass to the form through ACTION_CODE. The declarations are constant; this index
// is the only changing state defined here, shared by the ITEM repeat and the table. It counts from
// 1, like the repetitions, and keeps its value between calls.
uint8_t BAR_INDEX = 1;

constexpr Colour kWindow = On(kBlue, kLightGrey);
constexpr Colour kWhiteText = On(kWhite, kLightGrey);
constexpr Colour kYellowText = On(kYellow, kLightGrey);
constexpr Colour kRedText = On(kRed, kLightGrey);
constexpr Colour kCyanText = On(kLightCyan, kLightGrey);
constexpr Colour kCyanOnBlue = On(kLightCyan, kBlue);

// Areas overlap and are drawn in turn, so moving one changes colours: the yellow area at row 5,
// column 12 is largely covered by the later window area at row 4, column 14. Elements join a
// repeat by its name, and their rows are those of repetition 1: GENCOMM at row 14 appears at 19 in
// repetition 2, five rows on. The three fields at the end are numbered by position, so the bar
// must stay behind its two gates for stepping back from it to reach BAR_GATE.
constexpr Element kElements[] = {
    // Colour areas, in drawing order.
    Area(2, 30, 1, 21, kYellowText), Area(5, 12, 6, 63, kYellowText),
    Area(23, 3, 1, 4, kCyanText), Area(23, 29, 1, 2, kCyanText),
    Area(23, 62, 1, 2, kCyanText), Area(24, 24, 1, 6, kCyanText),
    Area(24, 45, 1, 7, kCyanText), Area(15, 14, 6, 1, kYellowText),
    Area(23, 32, 1, 3, kCyanText), Area(23, 65, 1, 2, kCyanText),
    Area(23, 44, 2, 1, kCyanText), Area(23, 7, 1, 1, kCyanText.Blink()),
    Area(5, 4, 5, 8, kRedText), Area(4, 14, 6, 66, kWindow),
    Area(5, 39, 5, 27, kRedText), Area(22, 30, 1, 3, kCyanText),
    Area(22, 3, 1, 3, kCyanText.Blink()), Area(24, 7, 1, 2, kCyanText),
    Area(22, 49, 1, 3, kCyanText), Area(24, 13, 1, 6, kCyanOnBlue),
    Area(24, 63, 1, 17, kCyanOnBlue), Area(7, 4, 1, 8, kYellowText),
    Area(10, 3, 1, 1, kYellowText), Area(10, 4, 5, 65, kWindow),
    Area(22, 67, 2, 7, On(kLightRed, kLightGrey)),
    Area(10, 47, 1, 9, kWhiteText), Area(5, 15, 5, 24, kWhiteText),
    Area(5, 4, 2, 6, kWhiteText), Area(8, 5, 2, 4, kWhiteText),
    Area(2, 3, 2, 16, kWhiteText), Area(8, 66, 1, 3, kRedText),
    Area(10, 56, 1, 9, kRedText),

    // Frame.
    Text(1, 1, "╔═{78}╗", kWindow), Repeat("TOP_SIDES", 2, 1, 2, 1),
    Text(2, 1, "║·{78}║", kWindow).In("TOP_SIDES"),
    Text(4, 1, "╟─{12}┬─{65}╢", kWindow), Repeat("HEAD_SIDES", 5, 1, 5, 1),
    Text(5, 1, "║·{12}│·{65}║", kWindow).In("HEAD_SIDES"),
    Repeat("ITEM_SIDES", 10, 1, 11, 1),
    Text(10, 1, "║·{78}║", kWindow).In("ITEM_SIDES"),
    Text(21, 1, "╠═{78}╣", kWindow), Repeat("FOOT_SIDES", 22, 1, 3, 1),
    Text(22, 1, "║·{78}║", kWindow).In("FOOT_SIDES"),
    Text(25, 1, "╚═{78}╝", kWindow),

    // Texts.
    Text(2, 4, "A C C I D E N T", kWhiteText),
    Text(2, 30, "Hurtleyardvantoscope", kYellowText),
    Text(2, 57, "Locate by Last Name", kWindow),
    Text(3, 6, "R E V I E W", kWhiteText), Text(5, 4, "Emp ID", kWhiteText),
    Text(5, 15, "Employee Name", kWhiteText), Text(6, 5, "Dept", kWhiteText),
    Text(6, 16, "Accident Desciption", kWhiteText),
    Text(7, 4, "Accident", kYellowText), Text(7, 17, "Treatment", kWhiteText),
    Text(8, 5, "Date", kWhiteText),
    Text(8, 18, "Oral Medication Given", kWhiteText),
    Text(8, 56, "The Caregiver", kRedText), Text(9, 5, "Time", kWhiteText),
    Text(9, 19, "General Comment", kWhiteText),
    Text(22, 3, "INS", kCyanText.Blink()),
    Text(22, 7, "To Add New Accident", kWindow), Text(22, 49, "ESC", kCyanText),
    Text(22, 53, "to Menu", kWindow), Text(24, 3, "Use", kWindow),
    Text(24, 7, "↑↓", kCyanText), Text(24, 10, "to", kWindow),
    Text(24, 13, "Select", kCyanOnBlue), Text(24, 20, "and", kWindow),
    Text(24, 24, "ENTER", kCyanText), Text(24, 30, "to Change", kWindow),
    Text(24, 49, "DEL", kCyanText), Text(24, 53, "To Delete", kWindow),
    Text(24, 63, "Selected Accident", kCyanOnBlue),

    Display("LOCATOR", 3, 57, 20, On(kWhite, kBlue)),

    // The two items: repetition 1 at rows 10 to 14, repetition 2 at 15 to 19.
    Repeat("ITEM", 10, 3, 2, 5).Index(BAR_INDEX),
    Display("ID", 10, 4, 10, kWindow).In("ITEM"),
    Display("LNAME", 10, 15, 20, kWindow).In("ITEM"),
    Display("FNAME", 10, 36, 10, kWindow).In("ITEM"),
    Display("TREATOR", 10, 56, 20, kRedText).In("ITEM"),
    Display("DEPT", 11, 4, 10, kWindow).In("ITEM"),
    Display("ACCIDENT", 11, 16, 60, kWindow).In("ITEM"),
    Display("TREATMENT", 12, 17, 60, kWindow).In("ITEM"),
    Display("DATE", 13, 4, D1, kWindow).In("ITEM"),
    Display("ORAL", 13, 18, 60, kWindow).In("ITEM"),
    Display("TIME", 14, 5, T1, kWindow).In("ITEM"),
    Display("GENCOMM", 14, 19, 60, kWindow).In("ITEM"),

    Pass(3, 77),                                          // 1 EXIT_GATE
    Pass(3, 77),                                          // 2 BAR_GATE
    Bar(10, 3, 5, 77).In("ITEM").BackTo(kPreviousField),  // 3 SELECTION_BAR
};

// 25 rows by 80 columns, exactly the frame: a corner, 78 bars and a corner.
constexpr ScreenDecl kScreen{25, 80, kWindow, kElements};

// Each name must match a Display in kElements letter for letter. A new column therefore needs an
// entry here and a display in the ITEM repeat, or it would not be repeated for the second
// accident.
constexpr EntryField kFields[] = {
    {&INC::ID, "ID"},
    {&INC::LNAME, "LNAME"},
    {&INC::FNAME, "FNAME"},
    {&INC::TREATOR, "TREATOR"},
    {&INC::DEPT, "DEPT"},
    {&INC::ACCIDENT, "ACCIDENT"},
    {&INC::TREATMENT, "TREATMENT"},
    {&INC::DATE, "DATE"},
    {&INC::ORAL, "ORAL"},
    {&INC::TIME, "TIME"},
    {&INC::GENCOMM, "GENCOMM"},
};

// Taken from the screen's LOCATOR display while compiling, so moving that display needs no change
// here. Its 20 columns match the width in which last names are shown.
constexpr Locator kLocator = LocatorOf(kScreen, "LOCATOR");

// The key, key_field and locator text on the screen all speak of the last name and must change
// together, or the user would type one thing and search by another. The page shape is derived from
// kScreen, so the count of two items and their height of five rows are stated once, in the ITEM
// repeat. ACTION_CODE must be the same variable that the form's declaration names, as it is their
// only link for the request.
constexpr TableDecl kTable{
    .file = &data::INCIDENT,
    .key = &INC::LNAME_KEY,
    .key_field = &INC::LNAME,
    .form = &INCIDENT_FRM,
    .shape = PageShapeOf(kScreen),
    .fields = kFields,
    .locator = &kLocator,
    .cache_fraction = 0.25,
    .screen = &kScreen,
    .bar_index = &BAR_INDEX,
    .action_code = &ACTION_CODE,
};
// Stops the build when the table and its screen disagree, so a mistake in these declarations shows
// before the program runs.
static_assert(FitsItsScreen(kTable));

}  // namespace
}  // namespace browse

// INCIDENT_FRM runs inside this call, reached through kTable, and returns here to the table.
void INCIDENT_TBL() { browse::RunTable(browse::kTable); }
