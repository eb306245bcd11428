// The four form screens as drawn: frames, headings, labels, the values of
// the record and their colours, read back from the display.
#include <string>
#include <vector>

#include "program/forms.h"
#include "screen/screen.h"
#include "tests/forms/form_fixture.h"

namespace forms_test {
namespace {

using screen::kLightCyan;
using screen::kLightGrey;
using screen::kMagenta;
using screen::kRed;
using screen::kYellow;

// Repeats a whole UTF-8 string, so `c` may be a box character of several bytes while `n` still
// counts screen cells: Rep("═", 73) is 73 cells but 219 bytes. Zero gives an empty string.
std::string Rep(const char* c, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += c;
  return s;
}

// One expected piece of text. Positions count from 1 at the frame's top-left corner, so they hold
// wherever the window opens.
struct Cells {
  int row, col;  // in the window
  std::string text;
  // `bg` and `blink` count only when `fg` is set; with `fg` at -1 the attribute isn't looked at.
  int fg = -1, bg = -1, blink = 0;  // the first cell's colour; -1: any
};

// A form paired with the file whose record 1 it shows, so the test needs exactly one record on
// each file.
struct Layout {
  const char* name;
  void (*form)();
  data::File* file;
  std::vector<Cells> cells;
};

class LayoutTest : public FormTest {
 protected:
  // The window's top-left cell: the frame's corner.
  void Origin(int* row, int* col) {
    // Scans row by row and takes the first double-line corner. With none on the display both
    // results are 0, which no real cell has, as rows and columns start at 1.
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) {
        if (TextAt(r, c, 1) == "╔") {
          *row = r, *col = c;
          return;
        }
      }
    }
    *row = *col = 0;
  }
};

TEST_F(LayoutTest, FormsShowTheirScreens) {
  PutPerson("E1", "Mary", "Smith");
  PutTreator("Nurse Jane", "RN");
  PutDept("Shipping");
  // Filled by hand because PutIncident() sets neither first name nor time. John differs from Mary
  // on the employee file, and the date from the fixture's clock (12/21/91), so a value taken from
  // the wrong source shows up.
  data::CLEAR(data::INCIDENT);
  INC::LNAME = "Smith";
  INC::FNAME = "John";
  INC::DATE = "11/03/91";
  INC::ACCIDENT = "Cut finger";
  INC::TIME = " 9:30";
  Add(data::INCIDENT);

  // Widths add up from the frame: 1 + 73 + 1 puts the accident form's right edge in column 75. In
  // row 5, 5 + 22 + 22 + 20 = 69 cells come before the inner corner, which lands in column 70.
  const std::vector<Layout> layouts = {
      {"INCIDENT_FRM",
       &INCIDENT_FRM,
       &data::INCIDENT,
       {
           {1, 1, "╔" + Rep("═", 73) + "╗"},
           {4, 1, "║"},
           {4, 75, "║"},
           {5, 1,
            "║   ┌" + Rep("─", 22) + "Employee Being Treated" + Rep("─", 20) +
                "┐    ║"},
           {7, 5, "│Last Name"},
           {7, 27, "First Name"},
           {7, 50, "Caregiver"},
           {7, 70, "│"},
           {8, 39, "Treated By"},
           {9, 1, "║   └" + Rep("─", 64) + "┘    ║"},
           {2, 29, "Hurtleyardvantoscope", kYellow, kLightGrey},
           {3, 24, "A C C I D E N T   U P D A T E"},
           {4, 24, "     Press Enter to Delete", kLightCyan, kLightGrey, 1},
           {10, 9, "Accident Description"},
           {13, 9, "Treatment Rendered"},
           {16, 9, "Oral Medication Given (if any)"},
           {19, 9, "General Comments"},
           {22, 18, "Employee ID:"},
           {22, 44, "Dept:"},
           {23, 25, "Date: 11/03/91"},  // the accident's, not today's
           {23, 44, "Time:  9:30", 15, kLightGrey},
           {23, 50, " 9:30", kRed, kLightGrey},
           {8, 6, "Smith", kRed, kLightGrey},
           // The record's own first name, not the employee buffer's (Mary).
           {8, 27, "John      ", kRed, kLightGrey},
           {11, 9, "Cut finger", kRed, kLightGrey},
           {25, 1, "╚" + Rep("═", 73) + "╝"},
       }},
      {"PEOPLE_FRM",
       &PEOPLE_FRM,
       &data::PEOPLE,
       {
           {1, 1, "╔" + Rep("═", 52) + "╗"},
           {24, 54, "║"},
           {25, 1, "╚" + Rep("═", 52) + "╝"},
           {2, 18, "Hurtleyardvantoscope", kYellow, kRed},
           {4, 5, "T R E A T E D   E M P L O Y E E    U P D A T E"},
           {6, 6, "Employee    " + Rep("─", 8) + "Employee Name" + Rep("─", 11),
            kYellow, kRed},
           {7, 9, "ID       First       Last", kYellow, kRed},
           {8, 5, "E1        ", 15, kRed},
           {8, 18, "Mary", 15, kRed},
           {8, 30, "Smith", 15, kRed},
       }},
      {"TREATOR_FRM",
       &TREATOR_FRM,
       &data::TREATOR,
       {
           {1, 1, "╔" + Rep("═", 34) + "╗"},
           {15, 1, "╚" + Rep("═", 34) + "╝"},
           {2, 9, "Hurtleyardvantoscope", kYellow, kRed},
           {4, 10, "C A R E G I V E R S"},
           {5, 14, "U P D A T E"},
           {7, 5, "     Press Enter to Delete", kLightCyan, kRed, 1},
           {8, 12, "Caregiver Name"},
           {9, 9, "Nurse Jane"},
           {11, 15, "Job Title"},
           {12, 12, "RN"},
           {14, 8, "Press ", 15, kRed},
           {14, 14, "ENTER", kLightCyan, kRed},
           {14, 20, "to Process", 15, kRed},
       }},
      {"DEPT_FRM",
       &DEPT_FRM,
       &data::DEPT,
       {
           {1, 1, "╔" + Rep("═", 34) + "╗"},
           {13, 36, "║"},
           {14, 1, "╚" + Rep("═", 34) + "╝"},
           {2, 9, "Hurtleyardvantoscope", kYellow, kMagenta},
           {4, 10, "D E P A R T M E N T"},
           {5, 14, "U P D A T E"},
           {10, 14, "Department"},
           {11, 14, "Shipping", 15, kMagenta},
           {13, 8, "Press ENTER to Process"},
           {13, 14, "ENTER", kLightCyan, kMagenta},
       }},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    Select(*l.file, 1);
    ACTION_CODE = data::Action::kDelete;  // the delete waits on the confirm
                                          // field, no lookups
    At([&] {
      int top = 0, left = 0;
      Origin(&top, &left);
      // A failed assertion leaves only this step, before Esc is pushed; the form's next wait then
      // finds no step and the script ends.
      ASSERT_GT(top, 0) << dev_.display.Text();
      for (const Cells& c : l.cells) {
        SCOPED_TRACE(c.text);
        // Both origins count from 1, hence the -1: with the window at row 2, window row 1 is
        // display row 2 and window row 10 is display row 11.
        const int row = top + c.row - 1, col = left + c.col - 1;
        // Count the cells: UTF-8 box characters take several bytes.
        int width = 0;
        // Skips UTF-8 continuation bytes (binary 10xxxxxx), so the three bytes of "║" count as one
        // cell.
        for (unsigned char ch : c.text) width += (ch & 0xC0) != 0x80;
        EXPECT_EQ(TextAt(row, col, width), c.text);
        if (c.fg >= 0) {
          // Compares the whole attribute, so an entry that gives colours but no blink also
          // requires a steady cell.
          EXPECT_EQ(AttrAt(row, col), platform::MakeAttr(c.fg, c.bg, c.blink));
        }
      }
      dev_.keyboard.Push(key::kEsc);  // back to the first field: the end
    });
    ASSERT_TRUE(FormTest::Run(l.form));
    // A completed delete would have set kNone; kDelete shows that Esc left the form without it.
    EXPECT_EQ(ACTION_CODE, data::Action::kDelete);
    // Clears the Esc and the window placement left by this form, so the next one starts from the
    // same state.
    screen::ResetProgramWideState();
  }
}

}  // namespace
}  // namespace forms_test
