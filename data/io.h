// The record store's file layer: the only place the store touches the OS.
//
// Every call goes through a replaceable fault hook so tests can make any one
// call fail (EIO, ENOSPC, ...) and see what the store does about it. All
// reads and writes are positional (pread/pwrite): the store never seeks.
#ifndef KSW_DATA_IO_H_
#define KSW_DATA_IO_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace data::io {

enum class Op {
  kOpen,
  kRead,
  kWrite,
  kSync,
  kTruncate,
  kLock,
  kUnlink,
  kRename,
  kClose
};

// Called before each OS call with the operation and the file's path. A
// non-zero result makes the call fail with that errno instead (a failed
// write first writes half of its bytes, as a short write on a full disk
// would). Null (the default): no faults.
using FaultHook = std::function<int(Op op, const std::string& path)>;
void SetFaultHook(FaultHook hook);

// When false, Sync() returns at once (benchmarks of non-durable loads).
void SetSyncEnabled(bool enabled);

// An open file. Results are 0 or an errno value; Read/Write move all of
// `n` bytes or fail (a read past the end of file gives `*got` < n).
class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // flags as for open(2) (O_RDWR, O_RDONLY, O_CREAT ...).
  int Open(const std::string& path, int flags);
  // Takes an advisory whole-file lock without waiting: EWOULDBLOCK when
  // another open file description holds it.
  int Lock(bool exclusive);
  int Read(uint64_t offset, void* buf, size_t n, size_t* got);
  int Write(uint64_t offset, const void* buf, size_t n);
  int Sync();
  int Truncate(uint64_t size);
  // Size of the file, or -1 with errno on failure.
  int Size(uint64_t* size);
  void Close();
  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Renames `from` to `to`, replacing `to`.
int Rename(const std::string& from, const std::string& to);
// Removes a file; ENOENT counts as success.
int Unlink(const std::string& path);
// Makes the directory entries of the current directory durable.
int SyncDirectory();

}  // namespace data::io

#endif  // KSW_DATA_IO_H_
