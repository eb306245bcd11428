// The record store from inside an end-to-end test: seeding the program's
// directory before a start, and checking its files after the program ended.
// The test process uses the store directly, in the directory it names, and
// leaves the current directory as it found it.
#ifndef KSW_TESTS_E2E_STORE_DIR_H_
#define KSW_TESTS_E2E_STORE_DIR_H_

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "data/files.h"
#include "data/store.h"

namespace e2e {

// The program's four files.
inline data::File* const kFiles[] = {&data::PEOPLE, &data::INCIDENT,
                                     &data::TREATOR, &data::DEPT};

// Runs `body` with the current directory set to `dir`.
template <class Fn>
void InDir(const std::filesystem::path& dir, Fn&& body) {
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  body();
  std::filesystem::current_path(back);
}

// An employee as (ID, first name, last name).
using Employee = std::array<const char*, 3>;

// Adds to the open files of the installed store the records an accident
// form picks from: these employees, the caregiver "Nurse Jane" and the
// department "Shipping".
inline void AddPickRecords(std::initializer_list<Employee> employees) {
  for (const auto& [id, fname, lname] : employees) {
    data::CLEAR(data::PEOPLE);
    PEO::ID = id;
    PEO::FNAME = fname;
    PEO::LNAME = lname;
    data::ADD(data::PEOPLE);
  }
  data::CLEAR(data::TREATOR);
  TRE::NAME = "Nurse Jane";
  data::ADD(data::TREATOR);
  data::CLEAR(data::DEPT);
  DEP::DEPT = "Shipping";
  data::ADD(data::DEPT);
}

// Adds accidents with these last names to INCIDENT.DAT in `dir`, creating
// the four files when `create` (opening them otherwise); closes every file.
// A failing store call is a fatal test failure.
inline void AddAccidents(const std::filesystem::path& dir,
                         const std::vector<std::string>& names, bool create) {
  InDir(dir, [&] {
    data::ResetForTests();
    for (data::File* f : kFiles) {
      if (create) {
        data::CREATE(*f);
      } else {
        data::OPEN(*f);
      }
      ASSERT_EQ(data::ERRORCODE(), 0) << data::FILE_NAME(*f);
    }
    for (const std::string& n : names) {
      data::CLEAR(data::INCIDENT);
      INC::LNAME = n;
      data::ADD(data::INCIDENT);
      ASSERT_EQ(data::ERRORCODE(), 0);
    }
    for (data::File* f : kFiles) data::CLOSE(*f);
  });
}

// Expects the four files in `dir` to open without an error (key files
// trusted: the program closed them cleanly), then runs `then` with them
// open, and resets the store.
inline void ExpectFilesOpenCleanly(const std::filesystem::path& dir,
                                   const std::function<void()>& then = {}) {
  InDir(dir, [&] {
    data::ResetForTests();
    for (data::File* f : kFiles) {
      data::OPEN(*f);
      EXPECT_EQ(data::ERRORCODE(), 0)
          << data::FILE_NAME(*f) << ": " << data::ERROR_TEXT();
    }
    if (then) then();
    data::ResetForTests();
  });
}

}  // namespace e2e

#endif  // KSW_TESTS_E2E_STORE_DIR_H_
