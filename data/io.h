// The record store's file layer: the only place the store touches the OS.
//
// Every call goes through a replaceable fault hook so tests can make any one
// call fail (EIO, ENOSPC, ...) and see what the store does about it. All
// reads and writes are positional (pread/pwrite, or copies from a read-only
// mapping of the file): the store never seeks.
#ifndef KSW_DATA_IO_H_
#define KSW_DATA_IO_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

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

// Result of FileHandle::Open for a name that is not a regular file (a pipe,
// a socket, a device): the store reads and writes at byte positions, which
// only a regular file allows. Outside the range of errno values.
constexpr int kNotRegularFile = 0x10000;
// The text of an errno value or kNotRegularFile, for messages.
std::string ErrorText(int err);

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

  // flags as for open(2) (O_RDWR, O_RDONLY, O_CREAT ...). A file it
  // creates is readable and writable by its owner only (0600, narrowed
  // further by the umask); an existing file keeps its mode. The open never
  // waits (a pipe with no writer), and a name that is not a regular file
  // gives kNotRegularFile and is left as it is.
  int Open(const std::string& path, int flags);
  // Takes an advisory whole-file lock without waiting: EWOULDBLOCK when
  // another open file description holds it.
  int Lock(bool exclusive);
  // True when the name the file was opened by no longer leads to it (a
  // file renamed over it, or the name removed, since the open).
  bool Replaced() const;
  // Reads go through the fault hook as kRead also when they are served
  // from the mapping (see Map); an I/O error met in the mapping (SIGBUS)
  // gives EIO.
  int Read(uint64_t offset, void* buf, size_t n, size_t* got);
  int Write(uint64_t offset, const void* buf, size_t n);
  int Sync();
  int Truncate(uint64_t size);
  // Size of the file, or -1 with errno on failure.
  int Size(uint64_t* size);
  // The permission bits of the open file / sets them. 0 or an errno value.
  int Mode(uint32_t* mode);
  int SetMode(uint32_t mode);
  // Maps the file read-only (shared, so writes through this handle are
  // seen at once), reserving room for growth, so that reads of bytes the
  // file is known to hold are copies from memory instead of system calls.
  // Known: the first `size` bytes (the file's present size), then what
  // this handle writes, cut back by Truncate. The mapping is moved when the
  // file outgrows it and dropped by Close. Returns 0 or an errno value;
  // without a mapping reads use pread as before.
  int Map(uint64_t size);
  void Unmap();
  // Asks the system to read `len` bytes from `offset` into its page cache
  // in the background (a hint: nothing is reported).
  void WillNeed(uint64_t offset, uint64_t len);
  bool mapped() const { return map_ != nullptr; }
  void Close();
  bool is_open() const { return fd_ >= 0; }
  // Exchanges the open files (and their names) of two handles: a file
  // written under another name and renamed into place keeps its lock.
  void Swap(FileHandle& other) {
    std::swap(fd_, other.fd_);
    path_.swap(other.path_);
    std::swap(map_, other.map_);
    std::swap(map_len_, other.map_len_);
    std::swap(map_known_, other.map_known_);
  }
  const std::string& path() const { return path_; }

 private:
  // Maps `len` bytes (rounded up to whole pages); the known size stays.
  int MapLength(uint64_t len);

  int fd_ = -1;
  std::string path_;
  const char* map_ = nullptr;
  uint64_t map_len_ = 0;    // bytes mapped
  uint64_t map_known_ = 0;  // bytes the file holds for sure (<= map_len_)
};

// True when `path` names anything at all, a link to nowhere included.
bool NameExists(const std::string& path);
// Renames `from` to `to`, replacing `to`.
int Rename(const std::string& from, const std::string& to);
// Removes a file; ENOENT counts as success.
int Unlink(const std::string& path);
// Makes the directory entries of directory `dir` (default: the current
// one) durable.
int SyncDirectory(const std::string& dir = ".");
// The file `path` leads to: the target of a symbolic link (every link
// followed), else `path` itself.
std::string LinkTarget(const std::string& path);
// The directory that holds `path` ("." for a bare name).
std::string DirectoryOf(const std::string& path);

}  // namespace data::io

#endif  // KSW_DATA_IO_H_
