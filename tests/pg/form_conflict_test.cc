// A form's change or delete of a record another session changed or deleted
// after the form read it: refused with the form's message, nothing written,
// what the user typed kept, and Esc leaves the form.
#include <memory>
#include <string>
#include <vector>

#include "pgstore/pg_store.h"
#include "program/forms.h"
#include "tests/forms/form_fixture.h"
#include "tests/pg/pg_server.h"

namespace forms_test {
namespace {

class FormConflictTest : public FormTest {
 protected:
  FormConflictTest() {
    // A database of our own, so the second session can reach it.
    db_ = ksw_test::SharedPgServer().NewDatabase();
    ksw_test::InstallStore(std::make_unique<pgstore::PgStore>(db_));
    for (data::File* f : kFiles) {
      data::CREATE(*f);
      EXPECT_EQ(data::ERRORCODE(), 0) << data::ERROR_TEXT();
    }
    other_ = std::make_unique<pgstore::PgStore>(db_);
    other_->Open(data::PEOPLE);
    EXPECT_EQ(data::ERRORCODE(), 0) << data::ERROR_TEXT();
  }
  std::vector<std::string> Sql(const std::string& sql) {
    return ksw_test::PgServer::Exec(db_, sql);
  }

  std::string db_;
  std::unique_ptr<pgstore::PgStore> other_;
};

TEST_F(FormConflictTest, ChangeOrDeleteOfARecordChangedMeanwhileIsRefused) {
  struct Case {
    const char* name;
    data::Action action;
    bool other_deletes;
  } cases[] = {{"change after a change", data::Action::kChange, false},
               {"change after a delete", data::Action::kChange, true},
               {"delete after a change", data::Action::kDelete, false},
               {"delete after a delete", data::Action::kDelete, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen::ResetProgramWideState();  // each form opens as the first one did
    MESSAGE_LINE = "";
    Sql("DELETE FROM people");
    const uint32_t n = PutPerson("A100", "Ann", "Able");
    Select(data::PEOPLE, n);
    // The other session writes between this one's read and its write.
    other_->GetByNumber(data::PEOPLE, n);
    PEO::FNAME = "Bea";
    if (c.other_deletes) {
      other_->Delete(data::PEOPLE);
    } else {
      other_->Put(data::PEOPLE);
    }
    ASSERT_EQ(data::ERRORCODE(), 0);
    // The buffers are the process's: put back what this session read.
    PEO::ID = "A100";
    PEO::FNAME = "Ann";
    PEO::LNAME = "Able";
    data::SetErrorCode(0);
    const std::vector<std::string> before = Sql("SELECT fname FROM people");

    ACTION_CODE = c.action;
    if (c.action == data::Action::kChange) {
      Then(kPeopleForm, {key::kEnter});  // the ID as it is
      At([this] {
        dev_.keyboard.Push(key::kCtrlHome);
        dev_.keyboard.Type("Cy");
        dev_.keyboard.Push(key::kCtrlEnter);
      });
    } else {
      Then("Press Enter to Delete", {key::kEnter});
    }
    At([&] {
      EXPECT_TRUE(Shows("RECORD CHANGED BY ANOTHER USER"))
          << dev_.display.Text();
      EXPECT_FALSE(Shows("Program Stop"));
      EXPECT_EQ(Sql("SELECT fname FROM people"), before);
      if (c.action == data::Action::kChange) {
        EXPECT_TRUE(Shows("Cy")) << dev_.display.Text();
        EXPECT_EQ(PEO::FNAME.trimmed(), "Cy");
      }
      dev_.keyboard.Push(key::kEsc);
    });
    ASSERT_TRUE(Run(&PEOPLE_FRM));
    EXPECT_EQ(ACTION_CODE, c.action);  // left without writing
    EXPECT_EQ(Sql("SELECT fname FROM people"), before);
  }
}

}  // namespace
}  // namespace forms_test
