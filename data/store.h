// The record store: operations on the four data files and their keys, as the
// procedures call them. Each forwards to the one installed store
// (data/store_interface.h); with none installed, the file store.
//
// Every operation works on the file's one record buffer (data/files.h) and
// leaves the outcome in a program-wide error state: ERRORCODE() and
// ERROR_TEXT() (data/errors.h). Every operation except IS_EOF, IS_BOF,
// POINTER, CLEAR, FILE_NAME and the two error queries first resets the code
// to 0.
//
// Failures that would leave a file inconsistent (an I/O error while a record
// or key page is read or written, an inconsistent key page, a data file whose
// recorded fields or keys differ from the declaration, a key of another file)
// are not reported through the code: the store calls the stop handler with a
// message naming the operation ("ERROR IN PUT: ...") and writes nothing
// further to that file.
#ifndef KSW_DATA_STORE_H_
#define KSW_DATA_STORE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/errors.h"
#include "data/files.h"
#include "data/store_interface.h"

namespace data {

// Installs the store every operation below forwards to, replacing (and
// destroying) the one before. Called once at start-up, before KSW; tests may
// call it again after ResetForTests. Requires: no file of the previous store
// open, and a non-null store.
void UseStore(std::unique_ptr<Store> store);
// The installed store; installs a file store first when there is none.
Store& CurrentStore();

enum class Fill { kBlank, kLow, kHigh };

// Opens the data file (read/write; read-only fallback sets 67) and its key
// files. 2: no data file, and nothing else under its name. 46: a key file
// must be rebuilt: missing, not usable as a file, damaged, another key's,
// or not of this state of the data file (also after a crash). 51: already
// open. 27: not one of our data files. 5: another process has the file
// open. 3: the name is a link to nowhere. 11: the name is not a regular
// file (a pipe, a device).
void OPEN(File& f);
// Creates an empty data file and key files (replacing any data file, whose
// mode the new one keeps), then opens it. Gives the codes of OPEN for a name
// that holds something other than a regular file, and creates nothing.
void CREATE(File& f);
// Rebuilds every key file from the data file (opening it first if needed),
// leaving out its damaged records (DamagedRecords); lists them and the
// duplicates of no-duplicate keys in "<NAME>.BLD".
void BUILD(File& f);
// The record numbers of the damaged records the last BUILD found (slots
// with no sound copy): they are in no key, their bytes are kept as found
// for recovery, and no ADD takes their slots. OPEN of a cleanly closed file
// gives the same list without reading the slots. Empty when there are none
// or the file is not open.
std::vector<uint32_t> DamagedRecords(const File& f);
// The declared file name, "PEOPLE.DAT".
std::string_view FILE_NAME(const File& f);

// Every operation below requires an open file; on a file that is not open
// it calls the stop handler (a programming error, like a key of another
// file). SET clears the end and beginning flags.
//
// SET(key): before the first entry of the key: NEXT reads the first,
// PREVIOUS the last. SET(key, key): at the first entry >= the buffer's key
// value. SET(key, key, ptr): at the first entry >= (buffer's key value,
// ptr). After either, NEXT and PREVIOUS both read the entry positioned at
// (PREVIOUS the last entry when the position is past the end). Requires:
// both keys are the same key.
void SET(const Key& k);
void SET(const Key& k, const Key& value_key);
void SET(const Key& k, const Key& value_key, uint32_t record_number);
// Sets the sequence to the file's record order, before the first record.
void SET(File& f);
// After a read of entry e, NEXT reads the entry after e and PREVIOUS the one
// before it (e itself may have been deleted meanwhile). NEXT sets the end
// flag when it read the last entry and clears it otherwise; failing (33) at
// the end it sets the flag and keeps failing until the position changes.
// PREVIOUS does the same with the beginning flag.
void NEXT(File& f);
void PREVIOUS(File& f);
// Moves n entries as n NEXTs (n < 0: PREVIOUSes) would, reading nothing and
// leaving the flags and the current record alone.
void SKIP(File& f, int32_t n);
// True also when the file holds no record (or is not open).
bool IS_EOF(const File& f);
bool IS_BOF(const File& f);
// The record number of the current record: the one last read or added
// (PUT keeps it, DELETE and a failed read clear it). 0 when there is none or
// the file is not open.
uint32_t POINTER(const File& f);

// GET reads without moving the sequence; 35 when there is no such record.
// GET(f, n) reads record n; GET(f, key) the first record whose value of the
// key equals the buffer's.
void GET(File& f, uint32_t record_number);
void GET(File& f, const Key& k);
// ADD, PUT and DELETE are durable and all-or-nothing when they return 0.
// 40: a key without duplicates would get one (nothing written). 33 (PUT,
// DELETE): no current record. 5: the file is read-only, or refuses writes
// after a fatal failure.
void ADD(File& f);
void PUT(File& f);
void DELETE(File& f);
// True when writing the buffer would give a key without duplicates a second
// entry of the buffer's value (ADD or PUT would then fail with 40). False for
// a key that allows duplicates, and when the current record already holds
// that value.
bool DUPLICATE(const Key& k);
// Lets the key keep `fraction` (0..1) of its pages in memory: never fewer
// than the normal number, at most 2048 (a key file being changed may keep
// more of its own accord, see data/key_tree.h). RELEASE returns it to the
// normal number. Neither changes what any operation reads or writes.
void CACHE(const Key& k, double fraction);
void RELEASE(const Key& k);
// Fills the record buffer with blanks, 0x00 bytes (kLow) or 0xFF bytes
// (kHigh). Touches neither the file nor the error code.
void CLEAR(File& f, Fill fill = Fill::kBlank);

// For tests and tools: closes a file (the program itself never closes one).
// An orderly close writes the key files' cached pages and then the data
// file's clean mark, so the next OPEN trusts the key files; a file that hit
// a fatal failure is closed without either (its keys get rebuilt).
void CLOSE(File& f);
// Closes every open file as CLOSE does. The store registers this with
// atexit() at the first OPEN, CREATE or BUILD, so a program that ends by
// returning from main() or calling exit() leaves clean files.
void CloseAll();
// For tests: drops every file without flushing (as a crash would leave
// them), blanks the four buffers and resets the error state.
void ResetForTests();
// For tests: the number of pages each key file keeps in memory (normally
// 256, growing with a key file that is being changed up to 8192; CACHE
// raises it for one key until RELEASE). Any other number than 256 also
// keeps the caches from growing, so small caches evict pages.
void SetCachePagesForTests(size_t pages);
// For tests: checks every key file of an open file against the data file and
// the B+tree invariants; returns "" when sound, else a description.
std::string CheckFile(File& f);

}  // namespace data

#endif  // KSW_DATA_STORE_H_
