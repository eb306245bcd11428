// kswtool check: verifies each data file and its key files (structure,
// checksums, every record reachable through every key and every key entry
// leading to its record), one line per file. With --repair the key files of
// a file found wanting are rebuilt; records that cannot be read are left
// out of a rewritten data file (the damaged one is kept beside it).
#include <unistd.h>

#include <cstring>
#include <memory>

#include "data/bulk_load.h"
#include "data/data_file.h"
#include "data/fault.h"
#include "tools/progress.h"
#include "tools/staging.h"
#include "tools/tool.h"
#include "tools/workspace.h"

namespace tools {
namespace {

struct Options {
  bool repair = false;
};

// The number of records of an open file, read in record order.
uint64_t CountRecords(data::File& f) {
  uint64_t n = 0;
  data::SET(f);
  for (;;) {
    data::NEXT(f);
    if (data::ERRORCODE() != 0) break;
    ++n;
  }
  return n;
}

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What check found in one file.
struct Finding {
  enum { kSound, kMissing, kDamaged } state;
  std::string what;      // kDamaged: what is wrong
  uint64_t records = 0;  // kSound: how many it holds
};

// Verifies f as the workspace found it. Leaves f open in the store when it
// was.
Finding Verify(Workspace& ws, data::File& f) {
  int code = ws.code(f);
  if (code == Workspace::kStopped) {
    return {Finding::kDamaged, ws.stop_message(f)};
  }
  if (code == data::kFileNotFound) return {Finding::kMissing, ""};
  if (code == data::kKeyFileMustBeRebuilt) {
    return {Finding::kDamaged,
            "KEY FILE MUST BE REBUILT (ksw was not ended normally, or a key "
            "file is missing)"};
  }
  if (!ws.open(f)) {
    return {Finding::kDamaged, std::string(data::ErrorText(code))};
  }
  Progress progress("check " + std::string(f.decl().name), 0);
  progress.Show();
  std::string what = data::CheckFile(f);
  if (!what.empty()) return {Finding::kDamaged, what};
  return {Finding::kSound, "", CountRecords(f)};
}

// The slots of a data file that hold a record but cannot be read.
std::vector<uint32_t> UnreadableRecords(data::DataFile& df,
                                        const data::FileDecl& d) {
  std::vector<char> rec(d.record_length);
  std::vector<uint32_t> bad;
  uint32_t last_valid = 0;
  const uint64_t slots = df.SlotsOnDisk();
  for (uint64_t n = 1; n <= slots; ++n) {
    try {
      df.Read(uint32_t(n), rec.data());
      last_valid = uint32_t(n);
    } catch (const data::Fault&) {
      bad.push_back(uint32_t(n));
    }
  }
  // Invalid slots after the last valid one are no records: the end of a
  // write cut short, or space the file grew by.
  while (!bad.empty() && bad.back() > last_valid) bad.pop_back();
  return bad;
}

std::string Numbers(const std::vector<uint32_t>& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i > 0) s += i + 1 == v.size() ? " and " : ", ";
    s += std::to_string(v[i]);
  }
  return s;
}

// Rebuilds f's keys (rewriting the data file without the records that
// cannot be read, if any). Returns the line to print after "NAME: ".
std::string Repair(Workspace& ws, data::File& f, bool* lost) {
  const data::FileDecl& d = f.decl();
  const std::string name(d.name);
  if (ws.open(f)) {
    data::CLOSE(f);
  } else {
    ws.ReleaseDirect(f);
  }
  std::vector<uint32_t> bad;
  std::string kept;
  {
    data::DataFile df(d);
    int code;
    try {
      code = df.Open();
    } catch (const data::Fault& e) {
      return "cannot be repaired: " + e.what;
    }
    if (code == data::kAccessDenied) Fail(InUseMessage(f));
    if (code != 0) {
      return "cannot be repaired: " + std::string(data::ErrorText(code));
    }
    if (df.read_only()) {
      return "cannot be repaired: " +
             std::string(data::ErrorText(data::kOpenedReadOnly));
    }
    bad = UnreadableRecords(df, d);
    if (!bad.empty()) {
      // Every record that can be read goes into a new data file; the slots
      // of the others become free.
      Staging staging;
      std::vector<char> rec(d.record_length);
      const uint64_t slots = df.SlotsOnDisk();
      uint64_t n = 0;
      staging.In([&] {
        int c = data::BulkLoad(d, [&](char* record, uint32_t* number) {
          while (++n <= slots) {
            try {
              if (df.Read(uint32_t(n), rec.data()).state ==
                  data::DataFile::Slot::kUsed) {
                std::memcpy(record, rec.data(), d.record_length);
                *number = uint32_t(n);
                return true;
              }
            } catch (const data::Fault&) {
            }
          }
          return false;
        });
        if (c != 0) Fail(name + ": " + std::string(data::ErrorText(c)));
      });
      // The damaged file stays beside the repaired one, for whoever may
      // recover more of it.
      kept = name + ".damaged";
      for (int i = 2; ::access(kept.c_str(), F_OK) == 0; ++i) {
        kept = name + ".damaged-" + std::to_string(i);
      }
      if (::link(name.c_str(), kept.c_str()) != 0) {
        Fail("cannot keep the damaged " + name + " as " + kept + ": " +
             std::strerror(errno));
      }
      staging.SwapIn(d);
    }
  }
  if (bad.empty()) {
    data::BUILD(f);
    if (int c = data::ERRORCODE()) {
      return "cannot be repaired: " + std::string(data::ErrorText(c));
    }
    data::CLOSE(f);
  }
  data::OPEN(f);
  int c = data::ERRORCODE();
  std::string after =
      c == 0 ? data::CheckFile(f) : std::string(data::ErrorText(c));
  if (!after.empty()) return "still DAMAGED after the repair: " + after;
  uint64_t records = CountRecords(f);
  data::CLOSE(f);
  std::string line =
      "repaired: key files rebuilt, " + Plural(records, "record", "records");
  if (!bad.empty()) {
    *lost = true;
    line += "; " + std::string(bad.size() == 1 ? "record " : "records ") +
            Numbers(bad) + (bad.size() == 1 ? " could" : " could") +
            " not be read and " + (bad.size() == 1 ? "is" : "are") +
            " left out (the damaged file is kept as " + kept + ")";
  }
  return line;
}

void RunCheck(const Options& o, const Global& g) {
  Workspace ws(g.dir);
  ws.Lock(o.repair);
  bool fault = false;
  int missing = 0;
  for (data::File* f : kAllFiles) {
    Finding found = Verify(ws, *f);
    std::string line;
    switch (found.state) {
      case Finding::kSound:
        line = "sound, " + Plural(found.records, "record", "records");
        break;
      case Finding::kMissing:
        ++missing;
        line = o.repair ? "missing; nothing to repair"
                        : "missing (ksw creates it empty at its next start)";
        break;
      case Finding::kDamaged:
        if (o.repair) {
          bool lost = false;
          line = Repair(ws, *f, &lost);
          if (lost || line.rfind("repaired", 0) != 0) fault = true;
        } else {
          line = "DAMAGED: " + found.what;
          fault = true;
        }
        break;
    }
    std::printf("%s: %s\n", std::string(f->decl().name).c_str(), line.c_str());
    std::fflush(stdout);
  }
  for (data::File* f : kAllFiles) {
    if (ws.open(*f)) data::CLOSE(*f);
  }
  if (missing == int(kAllFiles.size())) {
    Fail("no data files in " + ws.path());
  }
  if (fault) throw Failure{kDataFault, ""};
}

const bool kRegistered = Register(
    {"check", "Verify the data files and their key files",
     [](CLI::App& cmd, const Global& global) -> Run {
       auto o = std::make_shared<Options>();
       cmd.add_flag("--repair", o->repair,
                    "Rebuild the key files of a file found wanting, and say "
                    "which records could not be read");
       return [o, &global] { RunCheck(*o, global); };
     }});

}  // namespace
}  // namespace tools
