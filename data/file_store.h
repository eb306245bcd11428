// The file store: the record store kept in data files with B+tree key files
// in the current directory (formats in docs/file-format.md). The default
// store of the program.
#ifndef KSW_DATA_FILE_STORE_H_
#define KSW_DATA_FILE_STORE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/files.h"
#include "data/store_interface.h"

namespace data {

class StoreState;  // one file's data file, key trees and sequence

class FileStore final : public Store {
 public:
  FileStore();
  ~FileStore() override;

  void Open(File& f) override;
  void Create(File& f) override;
  void Build(File& f) override;
  std::vector<uint32_t> DamagedRecords(const File& f) override;
  void SetKey(const Key& k) override;
  void SetKeyValue(const Key& k, const Key& value_key,
                   uint32_t record_number) override;
  void SetRecordOrder(File& f) override;
  void Next(File& f) override;
  void Previous(File& f) override;
  void Skip(File& f, int32_t n) override;
  bool IsEof(const File& f) override;
  bool IsBof(const File& f) override;
  uint32_t Pointer(const File& f) override;
  void GetByNumber(File& f, uint32_t record_number) override;
  void GetByKey(File& f, const Key& k) override;
  void Add(File& f) override;
  void Put(File& f) override;
  void Delete(File& f) override;
  bool Duplicate(const Key& k) override;
  void Cache(const Key& k, double fraction) override;
  void Release(const Key& k) override;
  void Close(File& f) override;
  void CloseAll() override;
  void DropAllForTests() override;
  void SetCachePagesForTests(size_t pages) override;
  std::string CheckFile(File& f) override;

  // The next store in the list of live file stores (for the exit handler).
  FileStore* next_live() const { return next_live_; }

 private:
  // The state of `f`, made on first use.
  StoreState& S(const File& f);
  // The state of `f`, or null when it has none yet.
  StoreState* Find(const File& f) const;

  // One entry per File the store has seen (the program has four).
  std::vector<std::pair<const File*, std::unique_ptr<StoreState>>> files_;
  size_t cache_pages_;
  // Tests that set a small cache keep it small, so that pages are evicted.
  bool CacheGrows() const;
  FileStore* next_live_;
};

}  // namespace data

#endif  // KSW_DATA_FILE_STORE_H_
