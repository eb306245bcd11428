// Runs the whole program (KSW) in-process on the test twins, in a fresh
// temporary directory with real data files.
//
// A test queues steps with At(): each runs when the program next waits for a
// key with none queued, looks at the display and pushes keys. When the
// program waits and no step is left, the keyboard throws ScriptExhausted and
// the test fails.
#ifndef KSW_TESTS_PROGRAM_PROGRAM_FIXTURE_H_
#define KSW_TESTS_PROGRAM_PROGRAM_FIXTURE_H_

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/files.h"
#include "data/io.h"
#include "data/store.h"
#include "gtest/gtest.h"
#include "platform/display.h"
#include "platform/program_end.h"
#include "platform/twins.h"
#include "program/globals.h"
#include "program/startup.h"
#include "screen/screen.h"
#include "tests/scripted_screen_test.h"
#include "tests/temp_work_dir.h"

namespace menus_test {

namespace fs = std::filesystem;

inline data::File* const kFiles[] = {&data::PEOPLE, &data::INCIDENT,
                                     &data::TREATOR, &data::DEPT};

class ProgramTest : public ksw_test::ScriptedScreenTest {
 protected:
  ProgramTest() {
    screen::ResetProgramWideState();
    ACTION_CODE = data::Action::kNone;
  }

  ~ProgramTest() override {
    data::io::SetFaultHook(nullptr);
    CloseAll();
  }

  static void CloseAll() {
    for (data::File* f : kFiles) data::CLOSE(*f);
  }

  // Creates the four files empty, then closes them.
  static void CreateAll() {
    for (data::File* f : kFiles) {
      data::CREATE(*f);
      ASSERT_EQ(data::ERRORCODE(), 0) << data::FILE_NAME(*f);
    }
    CloseAll();
  }

  // At the next wait: push these keys.
  void Then(std::initializer_list<platform::Key> keys) {
    std::vector<platform::Key> k(keys);
    At([this, k] {
      for (platform::Key key : k) dev_.keyboard.Push(key);
    });
  }

  // Runs KSW; returns the exit status the program would end with: 0 when KSW
  // returned, the ProgramEnd status when it ended inside. Every queued step
  // must have run.
  int RunProgram() { return RunScript(&KSW).value_or(0); }

  ksw_test::TempWorkDir dir_{"ksw-menus-"};
};

}  // namespace menus_test

#endif  // KSW_TESTS_PROGRAM_PROGRAM_FIXTURE_H_
