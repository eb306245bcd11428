// kswtool export: the records of data files as CSV (RFC 4180, UTF-8) or
// JSON Lines, in record-number order or in the order of a key. Reads only.
#include <sys/stat.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "tools/output.h"
#include "tools/progress.h"
#include "tools/text.h"
#include "tools/tool.h"
#include "tools/workspace.h"

namespace tools {
namespace {

struct Options {
  std::vector<std::string> files;
  std::string format = "csv";
  std::string by;
  std::string out;
};

// Appends one CSV field: quoted when it holds a comma, quote, CR or LF, or
// starts or ends with a blank (which some readers would drop otherwise).
void AppendCsvField(std::string_view v, std::string* out) {
  bool quote = !v.empty() && (v.front() == ' ' || v.back() == ' ');
  for (char c : v) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') {
      quote = true;
      break;
    }
  }
  if (!quote) {
    out->append(v);
    return;
  }
  out->push_back('"');
  for (char c : v) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

// The number of records, for the progress bar (an estimate from the file's
// size is enough there; 0 when unknown).
uint64_t Estimate(const data::File& f) {
  struct stat st;
  if (::stat(std::string(f.decl().name).c_str(), &st) != 0) return 0;
  uint64_t slot = 2 * (20 + uint64_t(f.decl().record_length));
  return st.st_size > 1024 ? uint64_t(st.st_size - 1024) / slot : 0;
}

// True when `v` goes into CSV as it is: printable ASCII only (nothing to
// convert), nothing to quote.
bool Plain(std::string_view v) {
  if (!v.empty() && (v.front() == ' ' || v.back() == ' ')) return false;
  for (char c : v) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F || c == ',' || c == '"') return false;
  }
  return true;
}

// Reads the records of f one after another: in record-number order (key <
// 0) or in the order of key number `key`. Each call of Next() reads the
// next one into f's buffer; false at the end.
class Reader {
 public:
  Reader(data::File& f, int key) : f_(f), by_number_(key < 0) {
    if (key >= 0) {
      data::SET(KeyOf(f, key));
      return;
    }
    data::SET(f);
    // The server store reads a sequence ahead in blocks: its record order
    // is fastest as a sequence.
    if (OnServer()) {
      by_number_ = false;
      return;
    }
    // The file store's record order reads record after record by number,
    // up to the last one: one read per record, where a sequence also looks
    // one record ahead.
    data::PREVIOUS(f);
    int code = data::ERRORCODE();
    if (code != 0 && code != data::kRecordNotAvailable) Failed();
    last_ = code == 0 ? data::POINTER(f) : 0;
  }

  bool Next() {
    if (!by_number_) {
      data::NEXT(f_);
      int code = data::ERRORCODE();
      if (code == data::kRecordNotAvailable) return false;
      if (code != 0) Failed();
      return true;
    }
    while (n_ < last_) {
      data::GET(f_, ++n_);
      int code = data::ERRORCODE();
      if (code == 0) return true;
      if (code != data::kRecordNotFound) Failed();  // else a free slot
    }
    return false;
  }

 private:
  [[noreturn]] void Failed() {
    Fail(std::string(f_.decl().name) + ": " + std::string(data::ERROR_TEXT()));
  }
  data::File& f_;
  bool by_number_;
  uint32_t n_ = 0, last_ = 0;
};

void ExportFile(data::File& f, int key, bool jsonl, Output& out) {
  const data::FileDecl& d = f.decl();
  std::string& b = out.buffer();
  if (!jsonl) {
    b.append("RECORD");
    for (const data::FieldDecl& fd : d.fields) {
      b.push_back(',');
      b.append(ShortName(fd.name));
    }
    b.append("\r\n");
  }
  Progress progress("export " + std::string(d.name), Estimate(f));
  Reader reader(f, key);
  std::string value;
  uint64_t count = 0;
  while (reader.Next()) {
    std::string_view rec = f.record();
    if (jsonl) {
      nlohmann::ordered_json j;
      j["FILE"] = std::string(d.name);
      j["RECORD"] = data::POINTER(f);
      for (const data::FieldDecl& fd : d.fields) {
        value.clear();
        AppendCp437AsUtf8(data::RightTrimmed(rec.substr(fd.offset, fd.width)),
                          &value);
        j[std::string(ShortName(fd.name))] = value;
      }
      b.append(j.dump());
      b.push_back('\n');
    } else {
      b.append(std::to_string(data::POINTER(f)));
      for (const data::FieldDecl& fd : d.fields) {
        b.push_back(',');
        std::string_view v =
            data::RightTrimmed(rec.substr(fd.offset, fd.width));
        if (Plain(v)) {
          b.append(v);
          continue;
        }
        value.clear();
        AppendCp437AsUtf8(v, &value);
        AppendCsvField(value, &b);
      }
      b.append("\r\n");
    }
    out.Wrote();
    progress.Update(++count);
  }
}

void RunExport(const Options& o, const Global& g) {
  if (o.format != "csv" && o.format != "jsonl") {
    UsageError("--format must be csv or jsonl, not " + o.format);
  }
  const bool jsonl = o.format == "jsonl";
  std::vector<data::File*> files;
  for (const std::string& name : o.files) {
    data::File* f = FindFile(name);
    if (f == nullptr) {
      UsageError("no data file named " + name +
                 " (PEOPLE, INCIDENT, TREATOR or DEPT)");
    }
    files.push_back(f);
  }
  int key = -1;
  if (!o.by.empty()) {
    // The key names its file when none is given: --by INC:DATE_KEY.
    std::vector<data::File*> among(files);
    if (among.empty()) among.assign(kAllFiles.begin(), kAllFiles.end());
    data::File* owner = nullptr;
    for (data::File* f : among) {
      int k = FindKey(*f, o.by);
      if (k < 0) continue;
      if (owner != nullptr) {
        UsageError("--by " + o.by +
                   " names a key of several files: name "
                   "the file, or the key with its prefix (INC:LNAME_KEY)");
      }
      owner = f;
      key = k;
    }
    if (owner == nullptr) UsageError("no key named " + o.by);
    if (files.size() > 1) {
      UsageError("--by orders one file: name only " +
                 std::string(owner->decl().label));
    }
    files = {owner};
  }
  if (files.empty()) files.assign(kAllFiles.begin(), kAllFiles.end());
  const bool several = files.size() > 1;
  if (several && !jsonl && (o.out.empty() || o.out == "-")) {
    UsageError(
        "several files as CSV need -o DIR (one .csv file each), or "
        "name one file");
  }
  // Output paths are taken before -C enters the data directory.
  std::string out = o.out.empty() || o.out == "-" ? o.out : Absolute(o.out);
  bool out_dir = several && !jsonl;
  if (out_dir) {
    struct stat st;
    if (::stat(out.c_str(), &st) != 0) {
      if (::mkdir(out.c_str(), 0777) != 0) Fail("cannot create " + out);
    } else if (!S_ISDIR(st.st_mode)) {
      UsageError(o.out +
                 " is not a directory (several files go to one "
                 ".csv file each in it)");
    }
  }
  Workspace ws(g.dir);
  ws.Lock(false);
  for (data::File* f : files) ws.RequireOpen(*f);
  if (out_dir) {
    for (data::File* f : files) {
      Output o1(out + "/" + std::string(f->decl().label) + ".csv");
      ExportFile(*f, key, false, o1);
      o1.Commit();
    }
  } else {
    Output o1(out);
    for (data::File* f : files) ExportFile(*f, key, jsonl, o1);
    o1.Commit();
  }
  ws.Release();
}

const bool kRegistered = Register(
    {"export", "Write the records of data files as CSV or JSON Lines",
     [](CLI::App& cmd, const Global& global) -> Run {
       auto o = std::make_shared<Options>();
       cmd.add_option("FILE", o->files,
                      "PEOPLE, INCIDENT, TREATOR or DEPT (default: all four)");
       cmd.add_option("--format", o->format, "csv (default) or jsonl")
           ->check(CLI::IsMember({"csv", "jsonl"}));
       cmd.add_option("--by", o->by,
                      "Order by this key (INC:LNAME_KEY, DATE_KEY, ...) "
                      "instead of record number")
           ->type_name("KEYNAME");
       cmd.add_option("-o,--output", o->out,
                      "Write to OUT (several CSV files: the directory OUT) "
                      "instead of standard output")
           ->type_name("OUT");
       return [o, &global] { RunExport(*o, global); };
     }});

}  // namespace
}  // namespace tools
