// The record store as one abstract interface, so the procedures run the same
// over any implementation: the file store (data/file_store.h) or a store
// kept in a database server. One store is installed at start-up (UseStore in
// data/store.h); the free functions there (OPEN, SET, NEXT, ...) forward to
// it.
//
// What every implementation shares, and what it owns:
// - The record buffers, field views and keys (data/files.h) are the
//   program's: an operation reads a key value or a record from the File's
//   buffer and reads records into it. The implementation keeps its own state
//   per File (open or not, the sequence and its position, the current
//   record) and never stores it in the File.
// - Outcomes go to the program-wide error state (data/errors.h). The free
//   functions reset the code to 0 before every call that resets it (all but
//   IsEof, IsBof and Pointer); an implementation sets a code only when the
//   operation fails or warns.
// - Failures that would leave a file inconsistent (an I/O error, damaged or
//   mismatched storage, a lost server connection, a key of another file, an
//   operation on a file that is not open) are not reported through the code:
//   the implementation calls ReportStop with a message naming the operation
//   ("ERROR IN PUT: ...") and writes nothing further to that file. When the
//   stop handler returns, the operation returns with code 5.
//
// Record numbers are the store's own, 1-based and stable while a record
// exists; 0 means none. Key entries are ordered by (key value, record
// number); a key that ignores case compares a-z as A-Z.
#ifndef KSW_DATA_STORE_INTERFACE_H_
#define KSW_DATA_STORE_INTERFACE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/files.h"

namespace data {

class Store {
 public:
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  // Releases what the store holds without the orderly close of CloseAll:
  // call CloseAll first to leave clean files.
  virtual ~Store() = default;

  // ---- opening --------------------------------------------------------------

  // Opens the file (read/write; read-only fallback sets 67) and its keys,
  // with the outcomes of data::OPEN (data/store.h): 2, 3, 5, 11, 27, 46, 51.
  virtual void Open(File& f) = 0;
  // Creates the file empty with empty keys (replacing any), then opens it.
  virtual void Create(File& f) = 0;
  // Rebuilds every key from the records (opening the file first if needed),
  // leaving out the damaged records; lists them and the duplicates of
  // no-duplicate keys in "<NAME>.BLD". A store that
  // keeps its keys consistent by itself may do nothing beyond the open.
  virtual void Build(File& f) = 0;
  // The record numbers (ascending) of the damaged records the store keeps
  // apart: found unreadable by the last Build, in no key, their storage kept
  // as found for recovery and never given to a new record. Empty when there
  // are none or the file is not open. Touches neither the records nor the
  // error code.
  virtual std::vector<uint32_t> DamagedRecords(const File& f) = 0;

  // Every operation below but Cache, Release, Close and the queries (IsEof,
  // IsBof, Pointer) requires an open file; on a file that is not open it
  // reports a stop (a programming error, like a key of another file).

  // ---- the sequence ---------------------------------------------------------

  // Positions the sequence on key `k`, clearing the end and beginning flags.
  // SetKey: before the first entry of the key: Next reads the first,
  // Previous the last.
  virtual void SetKey(const Key& k) = 0;
  // SetKeyValue: at the first entry >= (the buffer's value of the key,
  // `record_number`); record_number 0 gives the first entry >= the value.
  // Then Next and Previous both read the entry positioned at (Previous the
  // last entry when the position is past the end). Requires: `value_key` is
  // the same key as `k` (else a stop).
  virtual void SetKeyValue(const Key& k, const Key& value_key,
                           uint32_t record_number) = 0;
  // Sets the sequence to the file's record order, before the first record.
  virtual void SetRecordOrder(File& f) = 0;
  // After a read of entry e, Next reads the entry after e and Previous the
  // one before it (e itself may have been deleted meanwhile). Next sets the
  // end flag when it read the last entry and clears it otherwise; failing
  // (33) at the end it sets the flag and keeps failing until the position
  // changes. Previous does the same with the beginning flag. A read makes
  // the record current; a failed read leaves no current record.
  virtual void Next(File& f) = 0;
  virtual void Previous(File& f) = 0;
  // Moves n entries as n Nexts (n < 0: Previouses) would, reading nothing
  // and leaving the flags and the current record alone.
  virtual void Skip(File& f, int32_t n) = 0;
  // The end and beginning flags; true also when the file holds no record
  // (or is not open). Touch neither the file nor the error code.
  virtual bool IsEof(const File& f) = 0;
  virtual bool IsBof(const File& f) = 0;
  // The record number of the current record: the one last read or added
  // (Put keeps it, Delete and a failed read clear it). 0 when there is none
  // or the file is not open.
  virtual uint32_t Pointer(const File& f) = 0;

  // ---- records --------------------------------------------------------------

  // Reads without moving the sequence; 35 when there is no such record.
  // GetByNumber reads record n; GetByKey the first record (lowest record
  // number) whose value of the key equals the buffer's. Requires: `k` is a
  // key of `f` (else a stop).
  virtual void GetByNumber(File& f, uint32_t record_number) = 0;
  virtual void GetByKey(File& f, const Key& k) = 0;
  // Add, Put and Delete are durable and all-or-nothing when they succeed.
  // 40: a key without duplicates would get one (nothing written). 33 (Put,
  // Delete): no current record. 5: the file is read-only, or refuses writes
  // after a fatal failure. Add makes the new record current; Put writes the
  // buffer over the current record and keeps it current; Delete removes the
  // current record and leaves none. The sequence's position stays
  // meaningful: a following Next or Previous reads the neighbour of the
  // position, by its value.
  virtual void Add(File& f) = 0;
  virtual void Put(File& f) = 0;
  virtual void Delete(File& f) = 0;
  // True when writing the buffer would give a key without duplicates a
  // second entry of the buffer's value (Add or Put would then fail with 40).
  // False for a key that allows duplicates, and when the current record
  // already holds that value.
  virtual bool Duplicate(const Key& k) = 0;
  // Lets the key keep `fraction` (0..1) of its storage in memory; Release
  // returns it to the normal amount. Neither changes what any operation
  // reads or writes (a store without such a cache may do nothing). Both
  // work on a file that is not open, and set no error code.
  virtual void Cache(const Key& k, double fraction) = 0;
  virtual void Release(const Key& k) = 0;

  // ---- closing, and for tests -----------------------------------------------

  // For tests and tools: closes a file (the program itself never closes one)
  // in an orderly way, so that the next Open trusts its keys; a file that
  // hit a fatal failure is closed without that (its keys get rebuilt).
  virtual void Close(File& f) = 0;
  // Closes every open file as Close does. An implementation that needs the
  // orderly close also when the program ends by returning from main() or
  // calling exit() arranges for that itself (the file store registers
  // CloseAll with atexit()).
  virtual void CloseAll() = 0;
  // For tests: drops every file without the orderly close (as a crash would
  // leave them). The caller blanks the buffers and resets the error state.
  virtual void DropAllForTests() = 0;
  // For tests: the normal amount each key keeps in memory, in pages
  // (normally 256, growing up to 8192 with a key file being changed; any
  // other number keeps it from growing; Cache raises it for one key until
  // Release). A store without such a cache may ignore it.
  virtual void SetCachePagesForTests(size_t pages) = 0;
  // For tests: checks the keys of an open file against its records and the
  // store's own invariants; returns "" when sound, else a description. Sets
  // no error code and never stops.
  virtual std::string CheckFile(File& f) = 0;
};

}  // namespace data

#endif  // KSW_DATA_STORE_INTERFACE_H_
