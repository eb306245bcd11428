// Shared set-up of the record store tests: a fresh temporary directory as
// the current directory, a fresh store, and a stop handler that records.
// StoreTest runs on the store under test (tests/store_under_test.h);
// FileStoreTest on the file store, for tests of its files and faults.
#ifndef KSW_TESTS_DATA_STORE_FIXTURE_H_
#define KSW_TESTS_DATA_STORE_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/files.h"
#include "data/io.h"
#include "data/store.h"
#include "tests/store_under_test.h"
#include "tests/temp_work_dir.h"

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ksw_test::InstallStore(NewStore());
    data::io::SetFaultHook(nullptr);
    data::SetStopHandler([this](const std::string& m) { stops_.push_back(m); });
  }
  void TearDown() override {
    data::io::SetFaultHook(nullptr);
    data::ResetForTests();
    data::SetStopHandler(nullptr);
  }

  // The store this fixture's tests run on.
  virtual std::unique_ptr<data::Store> NewStore() {
    return ksw_test::NewStoreUnderTest();
  }
  static uint32_t AddPerson(std::string_view id, std::string_view last,
                            std::string_view first = "") {
    data::CLEAR(data::PEOPLE);
    PEO::ID = id;
    PEO::LNAME = last;
    PEO::FNAME = first;
    data::ADD(data::PEOPLE);
    return data::ERRORCODE() == 0 ? data::POINTER(data::PEOPLE) : 0;
  }
  static uint32_t AddIncident(std::string_view last, std::string_view date = "",
                              std::string_view id = "") {
    data::CLEAR(data::INCIDENT);
    INC::LNAME = last;
    INC::DATE = date;
    INC::ID = id;
    data::ADD(data::INCIDENT);
    return data::ERRORCODE() == 0 ? data::POINTER(data::INCIDENT) : 0;
  }
  // Record numbers read by NEXT after SET(key) until EOF, the procedures'
  // loop pattern.
  static std::vector<uint32_t> ScanForward(const data::Key& k) {
    std::vector<uint32_t> out;
    data::SET(k);
    while (!data::IS_EOF(k.file())) {
      data::NEXT(k.file());
      if (data::ERRORCODE() != 0) break;
      out.push_back(data::POINTER(k.file()));
    }
    return out;
  }
  static std::vector<uint32_t> ScanBackward(const data::Key& k) {
    std::vector<uint32_t> out;
    data::SET(k);
    while (!data::IS_BOF(k.file())) {
      data::PREVIOUS(k.file());
      if (data::ERRORCODE() != 0) break;
      out.push_back(data::POINTER(k.file()));
    }
    return out;
  }
  static std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  ksw_test::TempWorkDir dir_{"ksw_store_"};
  std::vector<std::string> stops_;
};

class FileStoreTest : public StoreTest {
 protected:
  std::unique_ptr<data::Store> NewStore() override {
    return std::make_unique<data::FileStore>();
  }
};

#endif  // KSW_TESTS_DATA_STORE_FIXTURE_H_
