// The record store operations the procedures call, forwarded to the one
// installed store.
#include "data/store.h"

#include <cstring>
#include <utility>

#include "data/file_store.h"

namespace data {

namespace {

// Constant-initialised, so it is destroyed only after the exit handlers the
// stores register have run.
std::unique_ptr<Store> g_store;

// The files whose buffers ResetForTests blanks; a file left out would carry its old buffer
// contents from one test into the next.
File* const kFiles[] = {&PEOPLE, &INCIDENT, &TREATOR, &DEPT};

// Most operations first reset the error code; the store sets it on failure.
Store& Reset() {
  // Cleared before the forwarded call, so a code the store sets during that call reaches the
  // caller.
  SetErrorCode(0);
  return CurrentStore();
}

}  // namespace

// Destroys the previous store, so references obtained from CurrentStore before this call dangle.
// After a null store, the next CurrentStore call installs a FileStore.
void UseStore(std::unique_ptr<Store> store) { g_store = std::move(store); }

Store& CurrentStore() {
  if (!g_store) g_store = std::make_unique<FileStore>();
  return *g_store;
}

void OPEN(File& f) { Reset().Open(f); }
void CREATE(File& f) { Reset().Create(f); }
void BUILD(File& f) { Reset().Build(f); }
std::vector<uint32_t> DamagedRecords(const File& f) {
  return CurrentStore().DamagedRecords(f);
}
std::string_view FILE_NAME(const File& f) { return f.decl().name; }

void SET(const Key& k) { Reset().SetKey(k); }
void SET(const Key& k, const Key& value_key) {
  // Record numbers start at 1, so 0 sorts before every entry of the value: with records 3 and 7
  // sharing it, the position is at record 3.
  Reset().SetKeyValue(k, value_key, 0);
}
void SET(const Key& k, const Key& value_key, uint32_t record_number) {
  Reset().SetKeyValue(k, value_key, record_number);
}
void SET(File& f) { Reset().SetRecordOrder(f); }
void NEXT(File& f) { Reset().Next(f); }
void PREVIOUS(File& f) { Reset().Previous(f); }
void SKIP(File& f, int32_t n) { Reset().Skip(f, n); }
// The queries bypass Reset, so a loop can test the flags and still read the code NEXT left.
bool IS_EOF(const File& f) { return CurrentStore().IsEof(f); }
bool IS_BOF(const File& f) { return CurrentStore().IsBof(f); }
uint32_t POINTER(const File& f) { return CurrentStore().Pointer(f); }

void GET(File& f, uint32_t record_number) {
  Reset().GetByNumber(f, record_number);
}
void GET(File& f, const Key& k) { Reset().GetByKey(f, k); }
void ADD(File& f) { Reset().Add(f); }
void PUT(File& f) { Reset().Put(f); }
void DELETE(File& f) { Reset().Delete(f); }
bool DUPLICATE(const Key& k) { return Reset().Duplicate(k); }
void CACHE(const Key& k, double fraction) { Reset().Cache(k, fraction); }
void RELEASE(const Key& k) { Reset().Release(k); }

void CLEAR(File& f, Fill fill) {
  // Only the buffer is touched, so this works with no store installed.
  int byte = fill == Fill::kBlank ? ' ' : fill == Fill::kLow ? 0x00 : 0xFF;
  std::memset(f.buffer(), byte, f.decl().record_length);
}

void CLOSE(File& f) { Reset().Close(f); }
void CloseAll() { CurrentStore().CloseAll(); }

void ResetForTests() {
  // Dropping comes before the final code reset, so no code it sets outlives the call.
  CurrentStore().DropAllForTests();
  for (File* f : kFiles) CLEAR(*f);
  SetErrorCode(0);
}

void SetCachePagesForTests(size_t pages) {
  CurrentStore().SetCachePagesForTests(pages);
}

std::string CheckFile(File& f) { return CurrentStore().CheckFile(f); }

}  // namespace data
