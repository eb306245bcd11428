// The employee, caregiver and department forms: the duplicate test on the
// key field, changes from a lookup table, the confirm field, and the stop
// box after a failed write.
#include <cerrno>
#include <string>

#include "forms/form.h"
#include "program/forms.h"
#include "program/tables.h"
#include "screen/stop_box.h"
#include "tests/forms/form_fixture.h"

namespace forms_test {
namespace {

using ReferenceFormTest = FormTest;

TEST_F(ReferenceFormTest, EmployeeIdInOtherLetterCaseIsADuplicate) {
  PutPerson("A100", "Ann", "Able");
  Blank(data::PEOPLE);
  ACTION_CODE = data::Action::kAdd;
  int beeps = 0;
  At([&] {
    EXPECT_TRUE(Shows("Record will be Added"));
    beeps = dev_.display.beeps();
    dev_.keyboard.Type("a100");
    dev_.keyboard.Push(key::kEnter);
  });
  At([&] {
    // Still in field 2, with the message and a beep.
    EXPECT_TRUE(Shows("CREATES DUPLICATE ENTRY"));
    EXPECT_EQ(dev_.display.beeps(), beeps + 1);
    EXPECT_EQ(dev_.display.cursor_row(), 8);
    dev_.keyboard.Push(key::kCtrlHome);
    dev_.keyboard.Type("B200");
    dev_.keyboard.Push(key::kEnter);
  });
  At([&] {
    EXPECT_TRUE(Shows("Record will be Added"));
    dev_.keyboard.Type("Bob");
    dev_.keyboard.Push(key::kEnter);
  });
  Type(kPeopleForm, "Able");  // a last name may repeat
  ASSERT_TRUE(Run(&PEOPLE_FRM));
  EXPECT_EQ(ACTION_CODE, data::Action::kNone);
  data::GET(data::PEOPLE, 2u);
  EXPECT_EQ(PEO::ID.trimmed(), "B200");
  EXPECT_EQ(PEO::FNAME.trimmed(), "Bob");
  EXPECT_EQ(PEO::LNAME.trimmed(), "Able");
}

TEST_F(ReferenceFormTest, CtrlEnterStopsAtADuplicateName) {
  PutTreator("Nurse Jane", "RN");
  Blank(data::TREATOR);
  ACTION_CODE = data::Action::kAdd;
  Type(kTreatorForm, "NURSE JANE", key::kCtrlEnter);
  At([this] {
    // Complete mode ended in field 2: the form waits there.
    EXPECT_TRUE(Shows("CREATES DUPLICATE ENTRY"));
    EXPECT_EQ(dev_.display.cursor_row(), 2 + 8);
    dev_.keyboard.Push(key::kCtrlEsc);
  });
  ASSERT_TRUE(Run(&TREATOR_FRM));
  EXPECT_EQ(ACTION_CODE, data::Action::kAdd);
  EXPECT_EQ(Records(data::TREATOR).size(), 1u);
}

// Ctrl-Enter on a lookup table opens the change form, which waits for the
// user; keeping the caregiver's own name is not a duplicate.
TEST_F(ReferenceFormTest, ChangingAJobTitleFromTheLookupTable) {
  PutTreator("Dr Who", "MD");
  const uint32_t n = PutTreator("Nurse Jane", "RN");
  TRE::NAME = "Nurse Jane";
  data::GET(data::TREATOR, TRE::TREATOR_KEY);
  ACTION_CODE = data::Action::kLookup;
  Then(kTreatorTable, {key::kCtrlEnter});
  Then(kTreatorForm, {key::kEnter});  // the name as it is
  At([this] {
    EXPECT_TRUE(Shows("Record will be Changed"));
    dev_.keyboard.Push(key::kCtrlHome);
    dev_.keyboard.Type("Head Nurse");
    dev_.keyboard.Push(key::kEnter);
  });
  At([this] {
    EXPECT_FALSE(Shows(kTreatorForm));
    dev_.keyboard.Push(key::kEsc);
  });
  ASSERT_TRUE(Run(&TREATOR_TBL));
  EXPECT_EQ(ACTION_CODE, data::Action::kLookup);
  data::GET(data::TREATOR, n);
  EXPECT_EQ(TRE::NAME.trimmed(), "Nurse Jane");
  EXPECT_EQ(TRE::JOB.trimmed(), "Head Nurse");
  EXPECT_EQ(Records(data::TREATOR).size(), 2u);
}

// The message display's cells are blinking; the text sits in them centred.
void ExpectCentredMessage(FormTest* t, int row, int col, int before,
                          int after) {
  const std::string text = t->TextAt(row, col, 30);
  EXPECT_EQ(text, std::string(before, ' ') + "Press Enter to Delete" +
                      std::string(after, ' '));
  EXPECT_TRUE(t->AttrAt(row, col) & 0x80);
  EXPECT_TRUE(t->AttrAt(row, col + 29) & 0x80);
  EXPECT_FALSE(t->AttrAt(row, col + 30) & 0x80);
}

TEST_F(ReferenceFormTest, DeleteConfirmKeys) {
  struct Case {
    std::vector<platform::Key> keys;
    bool deleted;
    int beeps;
  } cases[] = {
      {{key::kEnter}, true, 0},
      {{key::kCtrlEnter}, true, 0},
      {{key::kUp, key::kEnter}, true, 0},  // Up visits field 1 and comes back
      {{'q', key::F(2), key::kEnter}, true, 2},
      {{key::kEsc}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.size());
    screen::ResetProgramWideState();  // the window opens at row 2, column 1
    const uint32_t n = PutDept("Shipping");
    Select(data::DEPT, n);
    ACTION_CODE = data::Action::kDelete;
    const int beeps = dev_.display.beeps();
    At([&] {
      // The message on window row 7, column 4: five blanks before the text
      // and four after.
      ExpectCentredMessage(this, 2 + 6, 4, 5, 4);
      for (platform::Key k : c.keys) dev_.keyboard.Push(k);
    });
    ASSERT_TRUE(Run(&DEPT_FRM));
    EXPECT_EQ(ACTION_CODE,
              c.deleted ? data::Action::kNone : data::Action::kDelete);
    EXPECT_EQ(Records(data::DEPT).size(), c.deleted ? 0u : 1u);
    EXPECT_EQ(dev_.display.beeps(), beeps + c.beeps);
    if (!c.deleted) {
      data::SET(data::DEPT);
      data::NEXT(data::DEPT);
      data::DELETE(data::DEPT);
    }
  }
}

// A write that fails with anything but a duplicate key shows the stop box
// with the error and the operation, then the form returns as done.
TEST_F(ReferenceFormTest, FailedWriteShowsTheStopBoxAndReturnsDone) {
  const uint32_t n = PutDept("Shipping");
  Select(data::DEPT, n);
  // The record went away under the form: PUT has no current record.
  data::DELETE(data::DEPT);
  DEP::DEPT = "Shipping";
  ACTION_CODE = data::Action::kChange;
  At([this] { dev_.keyboard.Push(key::kCtrlEnter); });
  At([this] {
    EXPECT_TRUE(Shows("Program Stop"));
    // "Error: " + a 20-character error text + " " keeps four letters of
    // the operation text.
    EXPECT_TRUE(Shows("'Error: RECORD NOT AVAILABLE Chan'"))
        << dev_.display.Text();
    dev_.keyboard.Push(key::kEnter);
  });
  ASSERT_TRUE(Run(&DEPT_FRM));
  EXPECT_EQ(ACTION_CODE, data::Action::kNone);
  EXPECT_FALSE(Shows("Program Stop"));
}

TEST_F(ReferenceFormTest, InjectedWriteFailureShowsTheStopBox) {
  std::string fatal;
  data::SetStopHandler([&](const std::string& m) { fatal = m; });
  data::io::SetFaultHook([](data::io::Op op, const std::string& path) {
    return op == data::io::Op::kWrite && path.find("DEPT") != std::string::npos
               ? ENOSPC
               : 0;
  });
  Blank(data::DEPT);
  ACTION_CODE = data::Action::kAdd;
  Type(kDeptForm, "Shipping");
  At([this] {
    EXPECT_TRUE(Shows("Program Stop"));
    EXPECT_FALSE(data::ERROR_TEXT().empty());
    EXPECT_TRUE(Shows(
        "'" + forms::WriteErrorText(data::ERROR_TEXT(), "Adding to DEPT") +
        "'"))
        << dev_.display.Text();
    dev_.keyboard.Push(key::kEnter);
  });
  ASSERT_TRUE(Run(&DEPT_FRM));
  data::io::SetFaultHook(nullptr);
  EXPECT_EQ(ACTION_CODE, data::Action::kNone);
  EXPECT_NE(fatal.find("ADD"), std::string::npos) << fatal;
  skip_file_check_ = true;  // the failed write left DEPT.DAT as it was cut
}

}  // namespace
}  // namespace forms_test
