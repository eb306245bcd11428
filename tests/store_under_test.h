// The record store the store-independent tests (records, sequences, tables,
// forms, reports) run against. They reach it only through data::Store, so a
// second implementation runs the same tests by being returned here. Tests of
// the file store's own files, crashes and injected faults install a
// data::FileStore themselves.
#ifndef KSW_TESTS_STORE_UNDER_TEST_H_
#define KSW_TESTS_STORE_UNDER_TEST_H_

#include <memory>

#include "data/file_store.h"
#include "data/store.h"

namespace ksw_test {

inline std::unique_ptr<data::Store> NewStoreUnderTest() {
  return std::make_unique<data::FileStore>();
}

// Drops whatever the installed store holds (as ResetForTests does) and
// installs `store` in its place.
inline void InstallStore(std::unique_ptr<data::Store> store) {
  data::ResetForTests();
  data::UseStore(std::move(store));
}

}  // namespace ksw_test

#endif  // KSW_TESTS_STORE_UNDER_TEST_H_
