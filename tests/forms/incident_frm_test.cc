// The accident form on real files: the lookups, complete mode, the refresh
// routine's first name and date, leaving, deleting, and the table around it.
#include <string>

#include "program/forms.h"
#include "program/tables.h"
#include "tests/forms/form_fixture.h"

namespace forms_test {
namespace {

class IncidentFormTest : public FormTest {
 public:
  IncidentFormTest() {
    PutPerson("E1", "Mary", "Smith");
    PutTreator("Nurse Jane", "RN");
    PutDept("Shipping");
  }

  // Starts an add as the table does: blank buffer, no current record.
  static void StartAdd() {
    Blank(data::INCIDENT);
    ACTION_CODE = data::Action::kAdd;
  }
  // Chooses the first employee and the first caregiver.
  void ChooseEmployeeAndCaregiver() {
    Then(kPeopleTable, {key::kEnter});
    Then(kTreatorTable, {key::kEnter});
  }
};

TEST_F(IncidentFormTest, OneAccidentFromTheTableToTheFile) {
  PutIncident("Jones", " 1/02/91");
  Then("Locate by Last Name", {key::kIns});
  ChooseEmployeeAndCaregiver();
  Type(kIncidentForm, "Cut finger on a box");
  Type(kIncidentForm, "Bandage");
  Type(kIncidentForm, "Aspirin");
  Type(kIncidentForm, "Back to work");
  Type(kIncidentForm, "E1");
  Then(kDeptTable, {key::kEnter});
  Type(kIncidentForm, "9:30");
  At([this] {
    // Back in the table: the new accident is item 2 (after Jones), with the
    // bar on it.
    EXPECT_FALSE(Shows(kIncidentForm));
    EXPECT_EQ(TextAt(15, 15, 5), "Smith");
    EXPECT_EQ(AttrAt(15, 15), AttrAt(19, 70));  // one bar colour
    EXPECT_NE(AttrAt(15, 15), AttrAt(10, 15));
    dev_.keyboard.Push(key::kCtrlEsc);
  });
  ACTION_CODE = data::Action::kNone;
  ASSERT_TRUE(Run(&INCIDENT_TBL));

  std::vector<std::string> records = Records(data::INCIDENT);
  ASSERT_EQ(records.size(), 2u);
  data::GET(data::INCIDENT, 2u);
  EXPECT_EQ(INC::LNAME.trimmed(), "Smith");
  EXPECT_EQ(INC::FNAME.trimmed(), "Mary");
  EXPECT_EQ(INC::ID.trimmed(), "E1");
  EXPECT_EQ(INC::DEPT.trimmed(), "Shipping");
  EXPECT_EQ(INC::DATE.view(), "12/21/91");
  EXPECT_EQ(INC::ACCIDENT.trimmed(), "Cut finger on a box");
  EXPECT_EQ(INC::TIME.view(), " 9:30");
  EXPECT_EQ(INC::TREATMENT.trimmed(), "Bandage");
  EXPECT_EQ(INC::TREATOR.trimmed(), "Nurse Jane");
  EXPECT_EQ(INC::GENCOMM.trimmed(), "Back to work");
  EXPECT_EQ(INC::ORAL.trimmed(), "Aspirin");
}

// Each lookup table opens beside its lookup field on the accident form (the
// form occupies columns 3-77): the employee table (23 x 48) beside Last Name
// at row 8, column 8, centred in rows; the caregiver table (25 x 60) centred
// in columns; the department table (21 x 41) above and left of the field at
// row 22, column 52.
TEST_F(IncidentFormTest, LookupTablesOpenBesideTheirFields) {
  struct Corner {
    std::string title;
    int row, col, width;
  };
  auto expect_window = [this](const Corner& c) {
    At([this, c] {
      EXPECT_TRUE(Shows(c.title)) << dev_.display.Text();
      EXPECT_EQ(TextAt(c.row, c.col, 2), "╔═") << c.title << "\n"
                                               << dev_.display.Text();
      EXPECT_EQ(TextAt(c.row, c.col + c.width - 1, 1), "╗") << c.title;
      dev_.keyboard.Push(key::kEnter);
    });
  };
  StartAdd();
  screen::SET_ANCHOR({10, 3, 5, 77});  // the accident table's bar, item 1
  expect_window({kPeopleTable, 2, 8, 48});
  expect_window({kTreatorTable, 1, 11, 60});
  Type(kIncidentForm, "Cut finger");
  Type(kIncidentForm, "Bandage");
  Type(kIncidentForm, "Aspirin");
  Type(kIncidentForm, "Back to work");
  Type(kIncidentForm, "E1");
  expect_window({kDeptTable, 1, 12, 41});
  Type(kIncidentForm, "9:30");
  ASSERT_TRUE(Run(&INCIDENT_FRM));
  EXPECT_EQ(ACTION_CODE, data::Action::kNone);
}

// Leaving a lookup table without a choice: Esc on the employee table ends
// the form; Esc on the caregiver table, or on the unchanged first text field,
// steps back and opens the previous table again; Ctrl-Esc on the department
// table ends the form. Nothing is added in any case.
TEST_F(IncidentFormTest, LeavingALookupTableAbandonsOrStepsBack) {
  struct Case {
    const char* name;
    std::function<void(IncidentFormTest*)> script;
  } cases[] = {
      {"Esc on employees",
       [](IncidentFormTest* t) { t->Then(kPeopleTable, {key::kEsc}); }},
      {"Esc on caregivers, then on employees",
       [](IncidentFormTest* t) {
         t->Then(kPeopleTable, {key::kEnter});
         t->Then(kTreatorTable, {key::kEsc});
         t->Then(kPeopleTable, {key::kEsc});
       }},
      {"Esc on an unchanged field 4 reopens the caregivers",
       [](IncidentFormTest* t) {
         t->ChooseEmployeeAndCaregiver();
         t->Then(kIncidentForm, {key::kEsc});
         t->Then(kTreatorTable, {key::kEsc});
         t->Then(kPeopleTable, {key::kEsc});
       }},
      {"Esc on departments in complete mode waits in the ID field",
       [](IncidentFormTest* t) {
         t->ChooseEmployeeAndCaregiver();
         t->Type(kIncidentForm, "Fell", key::kCtrlEnter);
         t->Then(kDeptTable, {key::kEsc});
         t->At([t] {
           EXPECT_FALSE(t->Shows(kDeptTable));
           EXPECT_EQ(t->dev_.display.cursor_row(), 22);  // INC:ID
           t->dev_.keyboard.Push(key::kCtrlEsc);
         });
       }},
      {"Ctrl-Esc on departments",
       [](IncidentFormTest* t) {
         t->ChooseEmployeeAndCaregiver();
         t->Type(kIncidentForm, "Fell");
         t->Then(kIncidentForm, {key::kEnter, key::kEnter, key::kEnter});
         t->Type(kIncidentForm, "E1");
         t->Then(kDeptTable, {key::kCtrlEsc});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen::ResetProgramWideState();  // the last key is not Esc
    StartAdd();
    c.script(this);
    ASSERT_TRUE(Run(&INCIDENT_FRM));
    EXPECT_EQ(ACTION_CODE, data::Action::kAdd);
    EXPECT_TRUE(Records(data::INCIDENT).empty());
    EXPECT_FALSE(Shows(kIncidentForm));
  }
}

// Esc on the unchanged time steps back into the department lookup; a choice
// there replaces the department and the form goes on at the time.
TEST_F(IncidentFormTest, EscOnTheTimeChoosesTheDepartmentAgain) {
  PutDept("Receiving");  // before Shipping in key order
  StartAdd();
  ChooseEmployeeAndCaregiver();
  Then(kIncidentForm,
       {key::kEnter, key::kEnter, key::kEnter, key::kEnter, key::kEnter});
  Then(kDeptTable, {key::kEnter});  // Receiving
  Then(kIncidentForm, {key::kEsc});
  Then(kDeptTable, {key::kDown, key::kEnter});  // Shipping
  At([this] {
    EXPECT_FALSE(Shows(kDeptTable));
    EXPECT_EQ(dev_.display.cursor_row(), 23);  // the time again
    dev_.keyboard.Type("14:05");
    dev_.keyboard.Push(key::kEnter);
  });
  ASSERT_TRUE(Run(&INCIDENT_FRM));
  EXPECT_EQ(ACTION_CODE, data::Action::kNone);
  data::GET(data::INCIDENT, 1u);
  EXPECT_EQ(INC::DEPT.trimmed(), "Shipping");
  EXPECT_EQ(INC::TIME.view(), "14:05");
}

TEST_F(IncidentFormTest, CtrlEscInAChangeLeavesTheFileUnchanged) {
  const uint32_t n = PutIncident("Smith", "12/01/91");
  const std::string before = Records(data::INCIDENT)[0];
  Select(data::INCIDENT, n);
  ACTION_CODE = data::Action::kChange;
  ChooseEmployeeAndCaregiver();
  At([this] {
    // The change shows the record's values and its message.
    EXPECT_TRUE(Shows("Old accident"));
    EXPECT_TRUE(Shows("Record will be Changed"));
    dev_.keyboard.Push(key::kCtrlHome);
    dev_.keyboard.Type("New accident");
    dev_.keyboard.Push(key::kEnter);
  });
  Type(kIncidentForm, "New treatment");
  Type(kIncidentForm, "New medication", key::kCtrlEsc);
  ASSERT_TRUE(Run(&INCIDENT_FRM));
  EXPECT_EQ(ACTION_CODE, data::Action::kChange);
  EXPECT_EQ(INC::ACCIDENT.trimmed(), "New accident");  // the buffer changed
  EXPECT_EQ(Records(data::INCIDENT)[0], before);       // the file did not
}

TEST_F(IncidentFormTest, CtrlEnterRunsThroughTheDepartmentLookupAndSaves) {
  StartAdd();
  ChooseEmployeeAndCaregiver();
  Type(kIncidentForm, "Slipped on ice");
  Type(kIncidentForm, "Ice pack", key::kCtrlEnter);  // typed, not completed
  Then(kDeptTable, {key::kEnter});
  ASSERT_TRUE(Run(&INCIDENT_FRM));
  EXPECT_EQ(ACTION_CODE, data::Action::kNone);
  EXPECT_EQ(data::POINTER(data::INCIDENT), 1u);  // the new record is current
  ASSERT_EQ(Records(data::INCIDENT).size(), 1u);
  data::GET(data::INCIDENT, 1u);
  EXPECT_EQ(INC::ACCIDENT.trimmed(), "Slipped on ice");
  EXPECT_EQ(INC::TREATMENT.trimmed(), "Ice pack");
  EXPECT_TRUE(INC::ORAL.blank());
  EXPECT_TRUE(INC::GENCOMM.blank());
  EXPECT_TRUE(INC::ID.blank());
  EXPECT_TRUE(INC::TIME.blank());
  EXPECT_EQ(INC::DEPT.trimmed(), "Shipping");
  EXPECT_EQ(INC::FNAME.trimmed(), "Mary");
}

// A change on a later day keeps the accident's own date, shown and stored,
// and stores the first name of the employee chosen in the form, whatever the
// record held before.
TEST_F(IncidentFormTest, ChangeKeepsTheDateAndStoresTheChosenFirstName) {
  PutPerson("E2", "Bob", "Adams");
  const uint32_t n = PutIncident("Smith", "12/21/91");
  Select(data::INCIDENT, n);
  INC::FNAME = "Stale";
  data::PUT(data::INCIDENT);
  dev_.clock.SetDate({1992, 1, 5});
  ACTION_CODE = data::Action::kChange;
  // The employee table opens at Smith; Up moves to Adams.
  Then(kPeopleTable, {key::kUp, key::kEnter});
  Then(kTreatorTable, {key::kEnter});
  At([this] {
    // The window starts in column 1: no table placed it.
    EXPECT_EQ(TextAt(8, 27, 10), "Bob       ");  // the chosen employee's
    EXPECT_EQ(TextAt(23, 31, 8), "12/21/91");    // the accident's date
    dev_.keyboard.Push(key::kCtrlEnter);
  });
  Then(kDeptTable, {key::kEnter});
  ASSERT_TRUE(Run(&INCIDENT_FRM));
  EXPECT_EQ(ACTION_CODE, data::Action::kNone);
  data::GET(data::INCIDENT, n);
  EXPECT_EQ(INC::DATE.view(), "12/21/91");
  EXPECT_EQ(INC::LNAME.trimmed(), "Adams");
  EXPECT_EQ(INC::FNAME.trimmed(), "Bob");
}

// An add on any day stores that day.
TEST_F(IncidentFormTest, AddStoresTodaysDate) {
  dev_.clock.SetDate({1992, 1, 5});
  StartAdd();
  ChooseEmployeeAndCaregiver();
  At([this] {
    EXPECT_EQ(TextAt(23, 31, 8), " 1/05/92");
    dev_.keyboard.Push(key::kCtrlEnter);
  });
  Then(kDeptTable, {key::kEnter});
  ASSERT_TRUE(Run(&INCIDENT_FRM));
  data::GET(data::INCIDENT, 1u);
  EXPECT_EQ(INC::DATE.view(), " 1/05/92");
}

// A form the lookup table opens sets MESSAGE_LINE for its own record; back
// in the accident form the message is the accident's again: a change stays
// "Record will be Changed", also after a refused duplicate in the table's
// form.
TEST_F(IncidentFormTest, LookupTablesFormsLeaveTheAccidentMessage) {
  const uint32_t n = PutIncident("Smith", "12/21/91");
  Select(data::INCIDENT, n);
  ACTION_CODE = data::Action::kChange;
  ChooseEmployeeAndCaregiver();
  Then(kIncidentForm, {key::kEnter, key::kEnter, key::kEnter, key::kEnter,
                       key::kEnter});  // fields 4 to 8 as they are
  Then(kDeptTable, {key::kIns});
  Type(kDeptForm, "SHIPPING");  // refused: a duplicate of Shipping
  At([this] {
    EXPECT_TRUE(Shows("CREATES DUPLICATE ENTRY"));
    dev_.keyboard.Push(key::kCtrlEsc);
  });
  Then(kDeptTable, {key::kIns});
  Type(kDeptForm, "Receiving");  // added; the bar is on it
  Then(kDeptTable, {key::kEnter});
  At([this] {
    // Waiting in the time field of the change.
    EXPECT_FALSE(Shows(kDeptTable));
    // The window starts in column 1: no table placed it.
    EXPECT_EQ(TextAt(4, 24, 30), "    Record will be Changed    ");
    dev_.keyboard.Push(key::kEnter);
  });
  ASSERT_TRUE(Run(&INCIDENT_FRM));
  EXPECT_EQ(ACTION_CODE, data::Action::kNone);
  data::GET(data::INCIDENT, n);
  EXPECT_EQ(INC::DEPT.trimmed(), "Receiving");
}

// The delete shows whose accident it is and its date: the record's own
// first name, not that of the employee last in the buffer (Mary), and the
// accident's date, not today's.
TEST_F(IncidentFormTest, DeleteWaitsForConfirmationWithoutALookup) {
  const uint32_t n = PutIncident("Smith", "12/21/91");
  Select(data::INCIDENT, n);
  INC::FNAME = "John";
  data::PUT(data::INCIDENT);
  data::GET(data::PEOPLE, 1u);  // Mary Smith in the employee buffer
  dev_.clock.SetDate({1992, 1, 5});
  ACTION_CODE = data::Action::kDelete;
  int beeps = 0;
  At([&] {
    EXPECT_TRUE(Shows("Press Enter to Delete"));
    EXPECT_FALSE(Shows(kPeopleTable));
    EXPECT_EQ(TextAt(8, 6, 31), "Smith                John      ");
    EXPECT_EQ(TextAt(23, 31, 8), "12/21/91");
    beeps = dev_.display.beeps();
    dev_.keyboard.Push('x');
  });
  At([&] {
    EXPECT_EQ(dev_.display.beeps(), beeps + 1);  // and still waiting
    dev_.keyboard.Push(key::kEnter);
  });
  ASSERT_TRUE(Run(&INCIDENT_FRM));
  EXPECT_EQ(ACTION_CODE, data::Action::kNone);
  EXPECT_TRUE(Records(data::INCIDENT).empty());
}

TEST_F(IncidentFormTest, TextFieldRefusesThe61stCharacter) {
  StartAdd();
  ChooseEmployeeAndCaregiver();
  int beeps = 0;
  At([&] {
    beeps = dev_.display.beeps();
    dev_.keyboard.Type(std::string(59, 'a') + "bc");
    dev_.keyboard.Push(key::kEnter);
  });
  Then(kIncidentForm, {key::kCtrlEsc});
  ASSERT_TRUE(Run(&INCIDENT_FRM));
  EXPECT_EQ(dev_.display.beeps(), beeps + 1);
  EXPECT_EQ(INC::ACCIDENT.view(), std::string(59, 'a') + "b");
}

}  // namespace
}  // namespace forms_test
