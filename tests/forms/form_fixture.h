// Runs the forms (and the tables they call) in-process on the test twins,
// on real data files in a fresh temporary directory.
//
// A test puts records on file with Put*(), queues steps with At(): each runs
// when the program next waits for a key with none queued, looks at the
// display and pushes keys. When the program waits and no step is left, the
// keyboard throws ScriptExhausted and the test fails.
#ifndef KSW_TESTS_FORMS_FORM_FIXTURE_H_
#define KSW_TESTS_FORMS_FORM_FIXTURE_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/files.h"
#include "data/io.h"
#include "data/store.h"
#include "gtest/gtest.h"
#include "platform/display.h"
#include "platform/program_end.h"
#include "platform/twins.h"
#include "program/globals.h"
#include "screen/screen.h"
#include "tests/scripted_screen_test.h"
#include "tests/store_under_test.h"
#include "tests/temp_work_dir.h"

namespace forms_test {

namespace fs = std::filesystem;
namespace key = platform::key;

inline data::File* const kFiles[] = {&data::PEOPLE, &data::INCIDENT,
                                     &data::TREATOR, &data::DEPT};

class FormTest : public ksw_test::ScriptedScreenTest {
 public:
  FormTest() {
    screen::ResetProgramWideState();
    ACTION_CODE = data::Action::kNone;
    MESSAGE_LINE = "";
    ksw_test::InstallStore(ksw_test::NewStoreUnderTest());
    for (data::File* f : kFiles) {
      data::CREATE(*f);
      EXPECT_EQ(data::ERRORCODE(), 0) << data::FILE_NAME(*f);
      data::CLEAR(*f);
    }
    dev_.clock.SetDate({1991, 12, 21});
    data::SetStopHandler(
        [](const std::string& m) { ADD_FAILURE() << "store stop: " << m; });
  }

  ~FormTest() override {
    data::io::SetFaultHook(nullptr);
    data::SetStopHandler(
        [](const std::string& m) { ADD_FAILURE() << "store stop: " << m; });
    for (data::File* f : kFiles) {
      if (!skip_file_check_) {
        EXPECT_EQ(data::CheckFile(*f), "") << data::FILE_NAME(*f);
      }
      data::CLOSE(*f);
      data::CLEAR(*f);
    }
  }

  // Adds a record to a file; returns its record number.
  static uint32_t PutPerson(std::string_view id, std::string_view fname,
                            std::string_view lname) {
    data::CLEAR(data::PEOPLE);
    PEO::ID = id;
    PEO::FNAME = fname;
    PEO::LNAME = lname;
    return Add(data::PEOPLE);
  }
  static uint32_t PutTreator(std::string_view name, std::string_view job) {
    data::CLEAR(data::TREATOR);
    TRE::NAME = name;
    TRE::JOB = job;
    return Add(data::TREATOR);
  }
  static uint32_t PutDept(std::string_view dept) {
    data::CLEAR(data::DEPT);
    DEP::DEPT = dept;
    return Add(data::DEPT);
  }
  static uint32_t PutIncident(std::string_view lname, std::string_view date) {
    data::CLEAR(data::INCIDENT);
    INC::LNAME = lname;
    INC::DATE = date;
    INC::ACCIDENT = "Old accident";
    return Add(data::INCIDENT);
  }
  static uint32_t Add(data::File& f) {
    data::ADD(f);
    EXPECT_EQ(data::ERRORCODE(), 0) << data::ERROR_TEXT();
    uint32_t n = data::POINTER(f);
    data::CLEAR(f);
    return n;
  }

  // Reads record `n` into the buffer as the table does before a change or a
  // delete: it is then the current record.
  static void Select(data::File& f, uint32_t n) {
    data::GET(f, n);
    ASSERT_EQ(data::ERRORCODE(), 0) << data::ERROR_TEXT();
  }
  // Clears the buffer as the table does before an add: no current record.
  static void Blank(data::File& f) {
    data::CLEAR(f);
    data::GET(f, 0u);
  }

  // Every record of a file, in record order, as the record text.
  static std::vector<std::string> Records(data::File& f) {
    std::vector<std::string> out;
    data::SET(f);
    for (;;) {
      data::NEXT(f);
      if (data::ERRORCODE() != 0) break;
      out.emplace_back(f.record());
    }
    data::CLEAR(f);
    return out;
  }

  // At the next wait: check that `title` is on screen, then push the keys.
  void Then(std::string title, std::vector<platform::Key> keys) {
    At([this, title, keys] {
      EXPECT_TRUE(Shows(title)) << "expected " << title << " on\n"
                                << dev_.display.Text();
      for (platform::Key k : keys) dev_.keyboard.Push(k);
    });
  }
  // At the next wait: check the title, type the text and press Enter.
  void Type(std::string title, std::string text,
            platform::Key end = key::kEnter) {
    At([this, title, text, end] {
      EXPECT_TRUE(Shows(title)) << "expected " << title << " on\n"
                                << dev_.display.Text();
      dev_.keyboard.Type(text);
      dev_.keyboard.Push(end);
    });
  }

  // Runs a procedure; every queued step must have run. Returns false when
  // the program ended inside it (the stop box's Esc).
  bool Run(void (*procedure)()) { return !RunScript(procedure).has_value(); }

  bool skip_file_check_ = false;  // set by a test that damaged a file

 private:
  ksw_test::TempWorkDir dir_{"ksw-forms-"};
};

// Titles that tell which window is on top.
inline const std::string kIncidentForm = "A C C I D E N T   U P D A T E";
inline const std::string kPeopleTable = "E M P L O Y E E S   T R E A T E D";
inline const std::string kTreatorTable = "- C A R E G I V E R S -";
inline const std::string kDeptTable = "D E P A R T M E N T S";
inline const std::string kPeopleForm = "T R E A T E D   E M P L O Y E E";
inline const std::string kTreatorForm = "Caregiver Name";
inline const std::string kDeptForm = "Department";

}  // namespace forms_test

#endif  // KSW_TESTS_FORMS_FORM_FIXTURE_H_
