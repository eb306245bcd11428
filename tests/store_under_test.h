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
#ifdef KSW_TEST_PG_STORE
#include "pgstore/pg_store.h"
#include "tests/pg/pg_server.h"
#endif

namespace ksw_test {

// The file store; built with KSW_TEST_PG_STORE, the server store on a new
// empty database of the process's test server, so the same tests run
// against both.
inline std::unique_ptr<data::Store> NewStoreUnderTest() {
#ifdef KSW_TEST_PG_STORE
  return std::make_unique<pgstore::PgStore>(SharedPgServer().NewDatabase());
#else
  return std::make_unique<data::FileStore>();
#endif
}

// Drops whatever the installed store holds (as ResetForTests does) and
// installs `store` in its place.
inline void InstallStore(std::unique_ptr<data::Store> store) {
  data::ResetForTests();
  data::UseStore(std::move(store));
}

}  // namespace ksw_test

#endif  // KSW_TESTS_STORE_UNDER_TEST_H_
