// kswtool copy: moves the records of the four data files into a server's
// tables (--to URL) or the server's records into the data files (--from
// URL), record numbers kept, and compares both sides record for record
// before anything becomes visible. Into the server everything is one
// transaction; into files the new file sets are bulk loaded in a staging
// folder, checked there and only then swapped in, as import does.
#include <cstring>
#include <functional>
#include <memory>

#include "data/store.h"
#include "tools/tool.h"
#include "tools/workspace.h"
#ifdef KSW_HAVE_PGSTORE
#include "data/bulk_load.h"
#include "data/file_store.h"
#include "pgstore/schema.h"
#include "pgstore/transfer.h"
#include "tools/progress.h"
#include "tools/staging.h"
#include "tools/verify.h"
#endif

namespace tools {
namespace {

struct Options {
  std::string to, from;
  bool replace = false;
};

#ifdef KSW_HAVE_PGSTORE

const char kNothing[] = "; nothing was copied";

std::string Name(const data::File& f) { return std::string(f.decl().name); }

// The next record of one side: the record's bytes and number, false at
// the end. Throws Failure when the side cannot be read.
using Pull = std::function<bool(char* record, uint32_t* n)>;

// The records of an open file in record order, through `store`.
Pull FileRecords(data::File& f, data::Store& store) {
  data::SetErrorCode(0);
  store.SetRecordOrder(f);
  return [&f, &store](char* record, uint32_t* n) {
    data::SetErrorCode(0);
    store.Next(f);
    const int code = data::ERRORCODE();
    if (code == data::kRecordNotAvailable) return false;
    if (code != 0) Fail(Name(f) + ": " + std::string(data::ERROR_TEXT()));
    std::memcpy(record, f.record().data(), f.decl().record_length);
    *n = store.Pointer(f);
    return true;
  };
}

// The records of the server's table in record order.
Pull ServerRecords(pgstore::Cursor& c) {
  return [&c](char* record, uint32_t* n) {
    if (c.Next(record, n)) return true;
    if (!c.error().empty()) Fail(c.error() + kNothing);
    return false;
  };
}

// Fails naming the first difference between the files' records and the
// server's: a record only one side holds, or a field that differs.
void Compare(const data::FileDecl& d, const Pull& files, const Pull& server) {
  std::string a(d.record_length, ' '), b(d.record_length, ' ');
  const std::string name(d.name);
  for (;;) {
    uint32_t na = 0, nb = 0;
    const bool in_files = files(a.data(), &na);
    const bool on_server = server(b.data(), &nb);
    if (!in_files && !on_server) return;
    if (!on_server || (in_files && na < nb)) {
      Fail(name + ": record " + std::to_string(na) +
           " is in the files but not on the server" + kNothing);
    }
    if (!in_files || nb < na) {
      Fail(name + ": record " + std::to_string(nb) +
           " is on the server but not in the files" + kNothing);
    }
    for (const data::FieldDecl& fd : d.fields) {
      if (a.compare(fd.offset, fd.width, b, fd.offset, fd.width) != 0) {
        Fail(name + ": record " + std::to_string(na) + ": " +
             std::string(fd.name) +
             " differs between the files and the "
             "server" +
             kNothing);
      }
    }
  }
}

void Check(const std::string& what, const std::string& reason) {
  if (!reason.empty()) Fail(what + reason + kNothing);
}

// The server's tables are of this program's version, or (`none_ok`) there
// are none yet.
void CheckVersion(pgstore::Transfer& t, bool none_ok) {
  int version = 0;
  Check("the server: ", t.SchemaVersion(&version));
  if (version == 0 && !none_ok) {
    Fail(std::string("the server holds no tables of ksw") + kNothing);
  }
  if (version != 0 && version != pgstore::kSchemaVersion) {
    Fail("the server's tables are of another version of ksw (schema " +
         std::to_string(version) + ", this kswtool has " +
         std::to_string(pgstore::kSchemaVersion) + ")" + kNothing);
  }
}

void CopyTo(const Options& o, const Global& g) {
  Workspace ws(g.dir);
  ws.Lock(false);
  for (data::File* f : kAllFiles) {
    ws.RequireOpen(*f);
    std::vector<uint32_t> damaged = data::DamagedRecords(*f);
    if (!damaged.empty()) {
      Fail(Name(*f) + ": " + (damaged.size() == 1 ? "record " : "records ") +
           Numbers(damaged) +
           " cannot be read and would not reach the server (see kswtool "
           "check)" +
           kNothing);
    }
  }
  pgstore::Transfer t(o.to);
  Check("cannot reach the server: ", t.Begin(pgstore::Transfer::kWrite));
  CheckVersion(t, true);
  std::string held;
  for (data::File* f : kAllFiles) {
    int64_t n = 0;
    Check("the server: ", t.Count(f->decl(), &n));
    if (n > 0) {
      held += (held.empty() ? "" : ", ") + Name(*f) + " " + Records(n);
    }
  }
  if (!held.empty() && !o.replace) {
    Fail("the server already holds records (" + held +
         "): give --replace to replace them" + kNothing);
  }
  std::vector<uint64_t> copied;
  for (data::File* f : kAllFiles) {
    Progress progress("copy " + Name(*f) + " to the server", 0);
    Pull files = FileRecords(*f, data::CurrentStore());
    uint64_t done = 0, loaded = 0;
    Check(Name(*f) + ": ", t.Load(
                               f->decl(),
                               [&](char* record, uint32_t* n) {
                                 progress.Update(++done);
                                 return files(record, n);
                               },
                               &loaded));
    copied.push_back(loaded);
  }
  for (data::File* f : kAllFiles) {
    Progress progress("check " + Name(*f) + " on the server", 0);
    progress.Show();
    pgstore::Cursor c(t, f->decl(), true);
    Compare(f->decl(), FileRecords(*f, data::CurrentStore()), ServerRecords(c));
  }
  Check("the server: ", t.Commit());
  for (size_t i = 0; i < kAllFiles.size(); ++i) {
    std::printf("%s: %s copied to the server and checked\n",
                Name(*kAllFiles[i]).c_str(), Records(copied[i]).c_str());
  }
  ws.Release();
}

void CopyFrom(const Options& o, const Global& g) {
  Workspace ws(g.dir);
  ws.Lock(true);
  if (!o.replace) {
    for (data::File* f : kAllFiles) {
      if (ws.code(*f) == data::kFileNotFound) continue;
      if (!ws.open(*f)) {
        Fail(Name(*f) + " cannot be read (" +
             (ws.code(*f) == Workspace::kStopped
                  ? ws.stop_message(*f)
                  : std::string(data::ErrorText(ws.code(*f)))) +
             "); the copy would replace it: give --replace to do so" +
             kNothing);
      }
      const uint64_t n = CountRecords(*f);
      if (n > 0 || !data::DamagedRecords(*f).empty()) {
        Fail(Name(*f) + " holds " + Records(n) +
             "; the copy would replace them: give --replace to do so" +
             kNothing);
      }
    }
  }
  pgstore::Transfer t(o.from);
  Check("cannot reach the server: ", t.Begin(pgstore::Transfer::kRead));
  CheckVersion(t, false);
  for (data::File* f : kAllFiles) Check("", t.CheckTables(f->decl()));
  Staging staging;
  std::vector<uint64_t> copied;
  for (data::File* f : kAllFiles) {
    Progress progress("copy " + Name(*f) + " from the server", 0);
    pgstore::Cursor c(t, f->decl(), false);
    Pull server = ServerRecords(c);
    uint64_t done = 0;
    staging.In([&] {
      int code = data::BulkLoad(f->decl(), [&](char* record, uint32_t* n) {
        if (!server(record, n)) return false;
        progress.Update(++done);
        return true;
      });
      if (code != 0) {
        Fail(Name(*f) + ": " + std::string(data::ErrorText(code)) + kNothing);
      }
    });
    copied.push_back(done);
  }
  // The staged files, read by a store of their own (the workspace's store
  // keeps the directory's files open and locked meanwhile), against the
  // same snapshot of the server.
  data::FileStore staged;
  for (data::File* f : kAllFiles) {
    Progress progress("check " + Name(*f), 0);
    progress.Show();
    staging.In([&] {
      data::SetErrorCode(0);
      staged.Open(*f);
      if (data::ERRORCODE() != 0) {
        Fail("the copy of " + Name(*f) + ": " +
             std::string(data::ERROR_TEXT()) + kNothing);
      }
      pgstore::Cursor c(t, f->decl(), false);
      Compare(f->decl(), FileRecords(*f, staged), ServerRecords(c));
      staged.Close(*f);
    });
  }
  for (data::File* f : kAllFiles) staging.SwapIn(f->decl());
  Check("the server: ", t.Commit());
  for (size_t i = 0; i < kAllFiles.size(); ++i) {
    std::printf("%s: %s copied from the server and checked\n",
                Name(*kAllFiles[i]).c_str(), Records(copied[i]).c_str());
  }
}

#endif  // KSW_HAVE_PGSTORE

void RunCopy(const Options& o, const Global& g) {
  if (o.to.empty() == o.from.empty()) {
    UsageError("copy needs one of --to URL and --from URL");
  }
  // The server is the one named here, never KSW_DATABASE's.
  ChooseFileStore();
#ifdef KSW_HAVE_PGSTORE
  if (!o.to.empty()) {
    CopyTo(o, g);
  } else {
    CopyFrom(o, g);
  }
#else
  (void)g;
  Fail("this kswtool was built without the server store (libpq)");
#endif
}

const bool kRegistered = Register(
    {"copy", "Copy the records of the data files into a server, or back",
     [](CLI::App& cmd, const Global& global) -> Run {
       auto o = std::make_shared<Options>();
       CLI::Option* to =
           cmd.add_option("--to", o->to,
                          "Copy the data files' records into the server at "
                          "URL (a libpq connection string or URI)")
               ->type_name("URL");
       CLI::Option* from =
           cmd.add_option("--from", o->from,
                          "Copy the records of the server at URL into the "
                          "data files")
               ->type_name("URL");
       to->excludes(from);
       cmd.add_flag("--replace", o->replace,
                    "Replace the records the target holds (refused "
                    "otherwise)");
       return [o, &global] { RunCopy(*o, global); };
     }});

}  // namespace
}  // namespace tools
