// kswtool import: adds the rows of a CSV (the header and columns of export)
// to one data file, or replaces its records. Every row is checked before
// anything is written; the new file set is written in one bulk load in a
// staging directory and swapped in, so the old records stay whole until
// the new ones are all there.
#include <unistd.h>

#include <cstring>
#include <memory>
#include <unordered_map>

#include "data/bulk_load.h"
#include "tools/csv_reader.h"
#include "tools/progress.h"
#include "tools/staging.h"
#include "tools/text.h"
#include "tools/tool.h"
#include "tools/verify.h"
#include "tools/workspace.h"

namespace tools {
namespace {

struct Options {
  std::string file;
  bool replace = false;
};

constexpr size_t kMaxErrors = 10;
// How far a record number may skip ahead of the one before it (the skipped
// slots become free ones on disk).
constexpr uint32_t kMaxSkip = 1000000;

bool Digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int Number(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

// "h" or "hh", with or without a leading blank, as a number; -1 when it is
// none.
int OneOrTwoDigits(std::string_view s) {
  if (s.size() == 2 && s[0] == ' ') s.remove_prefix(1);
  if (s.empty() || s.size() > 2 || !Digits(s)) return -1;
  return Number(s);
}

std::string TwoBlankTens(int n) {
  return std::string(1, n >= 10 ? char('0' + n / 10) : ' ') +
         char('0' + n % 10);
}

std::string TwoDigits(int n) {
  return std::string(1, char('0' + n / 10)) + char('0' + n % 10);
}

// An accident date in the form the files keep (month/day/two-digit year,
// the month's tens digit a blank below 10: " 5/07/91"); a month written
// "5" or "05" is taken too. Sets *out to the stored form. Blank is blank.
bool ParseDate(std::string_view v, std::string* out) {
  if (data::RightTrimmed(v).empty()) {
    *out = "";
    return true;
  }
  size_t s1 = v.find('/');
  if (s1 == std::string_view::npos) return false;
  size_t s2 = v.find('/', s1 + 1);
  if (s2 == std::string_view::npos) return false;
  int month = OneOrTwoDigits(v.substr(0, s1));
  std::string_view day = v.substr(s1 + 1, s2 - s1 - 1);
  std::string_view year = v.substr(s2 + 1);
  if (month < 1 || month > 12 || day.size() != 2 || !Digits(day) ||
      year.size() != 2 || !Digits(year)) {
    return false;
  }
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30,
                                  31, 31, 30, 31, 30, 31};
  int d = Number(day), y = Number(year);
  int most = kDays[month - 1];
  if (month == 2 && y % 4 != 0) most = 28;
  if (d < 1 || d > most) return false;
  *out = TwoBlankTens(month) + "/" + TwoDigits(d) + "/" + TwoDigits(y);
  return true;
}

// A time of day in the stored form (" 9:05", "13:45"); "9:05" and "09:05"
// are taken too.
bool ParseTime(std::string_view v, std::string* out) {
  if (data::RightTrimmed(v).empty()) {
    *out = "";
    return true;
  }
  size_t colon = v.find(':');
  if (colon == std::string_view::npos) return false;
  int hour = OneOrTwoDigits(v.substr(0, colon));
  std::string_view minute = v.substr(colon + 1);
  if (hour < 0 || hour > 23 || minute.size() != 2 || !Digits(minute) ||
      Number(minute) > 59) {
    return false;
  }
  *out = TwoBlankTens(hour) + ":" + std::string(minute);
  return true;
}

// The key value a no-duplicate key compares: the field's full width with
// a-z as A-Z.
std::string Folded(std::string_view field, size_t width) {
  std::string v(field);
  v.resize(width, ' ');
  for (char& c : v) {
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  }
  return v;
}

std::string Quoted(std::string_view v) { return "\"" + std::string(v) + "\""; }

// The faults found in the input, one line each; thrown at the end of the
// input, or as soon as there are kMaxErrors of them.
struct Errors {
  std::vector<std::string> lines;
};

class Importer {
 public:
  Importer(data::File& f, bool replace)
      : f_(f), d_(f.decl()), replace_(replace) {
    for (size_t k = 0; k < d_.keys.size(); ++k) {
      if (!d_.keys[k].duplicates) unique_.push_back(k);
    }
    seen_.resize(unique_.size());
    header_ = "RECORD";
    for (const data::FieldDecl& fd : d_.fields) {
      header_ += ",";
      header_ += ShortName(fd.name);
    }
  }

  // Checks the header row; false at the end of the input.
  void ReadHeader(CsvReader& in) {
    CsvRow row;
    if (!in.Next(&row)) {
      Fail("the input is empty: the first line must be the header " + header_);
    }
    bool ok =
        row.fields.size() == d_.fields.size() + 1 && row.fields[0] == "RECORD";
    for (size_t i = 0; ok && i < d_.fields.size(); ++i) {
      ok = row.fields[i + 1] == ShortName(d_.fields[i].name);
    }
    if (!ok) {
      Fail("line " + std::to_string(row.line) + ": the header must be " +
           header_ + " for " + std::string(d_.name));
    }
  }

  // The source of the bulk load: the file's own records first (unless
  // replaced), then the rows of the input.
  bool Next(CsvReader& in, Progress& progress, char* record, uint32_t* n) {
    if (!replace_ && !old_done_) {
      if (!started_) {
        data::SET(f_);
        started_ = true;
      }
      data::NEXT(f_);
      int code = data::ERRORCODE();
      if (code == 0) {
        std::memcpy(record, f_.record().data(), d_.record_length);
        *n = data::POINTER(f_);
        last_ = *n;
        for (size_t u = 0; u < unique_.size(); ++u) {
          const data::FieldDecl& fd = d_.fields[d_.keys[unique_[u]].field];
          seen_[u].emplace(
              Folded(f_.record().substr(fd.offset, fd.width), fd.width),
              Origin{*n, 0});
        }
        ++kept_;
        return true;
      }
      if (code != data::kRecordNotAvailable) {
        Fail(std::string(d_.name) + ": " + std::string(data::ErrorText(code)));
      }
      old_done_ = true;
      last_old_ = last_;
    }
    CsvRow row;
    for (;;) {
      try {
        if (!in.Next(&row)) break;
      } catch (const CsvError& e) {
        Error(e.line, e.column, e.reason);
        break;
      }
      progress.Update(in.bytes_read());
      if (Check(row, record, n) && errors_.lines.empty()) {
        ++added_;
        return true;
      }
    }
    if (!errors_.lines.empty()) throw errors_;
    return false;
  }

  uint64_t kept() const { return kept_; }
  uint64_t added() const { return added_; }

 private:
  struct Origin {
    uint32_t record;  // in the file (0: none)
    uint64_t line;    // in the input (0: none)
  };

  void Error(uint64_t line, size_t column, const std::string& why) {
    std::string at = "line " + std::to_string(line);
    if (column > 0) {
      at += ", column " + std::to_string(column);
      at +=
          column == 1
              ? " (RECORD)"
              : " (" + std::string(ShortName(d_.fields[column - 2].name)) + ")";
    }
    errors_.lines.push_back(at + ": " + why);
    if (errors_.lines.size() >= kMaxErrors) {
      errors_.lines.push_back("(stopped after " + std::to_string(kMaxErrors) +
                              " faults)");
      throw errors_;
    }
  }

  bool Check(const CsvRow& row, char* record, uint32_t* n) {
    const size_t want = d_.fields.size() + 1;
    if (row.fields.size() != want) {
      Error(row.line, 0,
            std::to_string(row.fields.size()) + " columns, the header has " +
                std::to_string(want));
      return false;
    }
    // The record number: blank for the next one, else above the one before.
    std::string_view num = row.fields[0];
    uint32_t number;
    if (data::RightTrimmed(num).empty()) {
      if (last_ >= 0xFFFFFFFEu) {
        Error(row.line, 1, "no record number is left");
        return false;
      }
      number = last_ + 1;
    } else {
      if (!Digits(num) || num.size() > 10 ||
          std::stoull(std::string(num)) == 0 ||
          std::stoull(std::string(num)) >= 0xFFFFFFFFull) {
        Error(row.line, 1,
              Quoted(num) +
                  " is not a record number (blank, or 1 to 4294967294)");
        return false;
      }
      number = uint32_t(std::stoull(std::string(num)));
      if (number <= last_) {
        Error(row.line, 1,
              number <= last_old_
                  ? "record " + std::to_string(number) +
                        " is not after the last record of " +
                        std::string(d_.name) + " (" +
                        std::to_string(last_old_) +
                        "): leave RECORD blank to number the new rows after it"
                  : "record " + std::to_string(number) +
                        " does not come after record " + std::to_string(last_) +
                        ": record numbers must ascend");
        return false;
      }
      if (number - last_ > kMaxSkip) {
        Error(row.line, 1,
              "record " + std::to_string(number) + " skips more than " +
                  std::to_string(kMaxSkip) + " numbers after record " +
                  std::to_string(last_));
        return false;
      }
    }
    std::memset(record, ' ', d_.record_length);
    std::string value, why, formed;
    for (size_t i = 0; i < d_.fields.size(); ++i) {
      const data::FieldDecl& fd = d_.fields[i];
      const std::string_view in = row.fields[i + 1];
      if (!Utf8ToCp437(in, &value, &why)) {
        Error(row.line, i + 2, why);
        return false;
      }
      if (fd.name == "INC:DATE") {
        if (!ParseDate(value, &formed)) {
          Error(row.line, i + 2, Quoted(in) + " is not a date (mm/dd/yy)");
          return false;
        }
        value = formed;
      } else if (fd.name == "INC:TIME") {
        if (!ParseTime(value, &formed)) {
          Error(row.line, i + 2,
                Quoted(in) + " is not a time of day (hh:mm, 0:00 to 23:59)");
          return false;
        }
        value = formed;
      }
      if (value.size() > fd.width) {
        Error(row.line, i + 2,
              std::to_string(value.size()) + " characters, the field holds " +
                  std::to_string(fd.width));
        return false;
      }
      std::memcpy(record + fd.offset, value.data(), value.size());
    }
    for (size_t u = 0; u < unique_.size(); ++u) {
      const data::KeyDecl& kd = d_.keys[unique_[u]];
      const data::FieldDecl& fd = d_.fields[kd.field];
      std::string v(record + fd.offset, fd.width);
      auto [it, fresh] =
          seen_[u].emplace(Folded(v, fd.width), Origin{0, row.line});
      if (!fresh) {
        std::string shown = Quoted(row.fields[kd.field + 1]);
        Error(row.line, size_t(kd.field) + 2,
              it->second.record != 0
                  ? shown + " is already in " + std::string(d_.name) +
                        " (record " + std::to_string(it->second.record) +
                        "); " + std::string(kd.name) + " allows no duplicates"
                  : shown + " repeats line " + std::to_string(it->second.line) +
                        "; " + std::string(kd.name) + " allows no duplicates");
        return false;
      }
    }
    *n = number;
    last_ = number;
    return true;
  }

  data::File& f_;
  const data::FileDecl& d_;
  bool replace_;
  std::string header_;
  std::vector<size_t> unique_;  // the keys without duplicates
  std::vector<std::unordered_map<std::string, Origin>> seen_;
  bool started_ = false, old_done_ = false;
  uint32_t last_ = 0, last_old_ = 0;
  uint64_t kept_ = 0, added_ = 0;
  Errors errors_;
};

void RunImport(const Options& o, const Global& g) {
  RequireFiles("kswtool import");
  data::File* f = FindFile(o.file);
  if (f == nullptr) {
    UsageError("no data file named " + o.file +
               " (PEOPLE, INCIDENT, TREATOR or DEPT)");
  }
  Workspace ws(g.dir);
  ws.Lock(true);
  ws.RequireOpen(*f);
  // The new file set holds the records a read gives; records that cannot
  // be read would silently vanish with their bytes.
  std::vector<uint32_t> damaged = data::DamagedRecords(*f);
  if (!o.replace && !damaged.empty()) {
    Fail(std::string(f->decl().name) + ": " +
         (damaged.size() == 1 ? "record " : "records ") + Numbers(damaged) +
         " cannot be read and an import would drop them (see kswtool "
         "check); import with --replace to start the file afresh");
  }
  CsvReader in(STDIN_FILENO);
  Importer importer(*f, o.replace);
  try {
    importer.ReadHeader(in);
  } catch (const CsvError& e) {
    Fail("line " + std::to_string(e.line) + ": " + e.reason);
  }
  Staging staging;
  bool staged = false;
  Errors errors;
  try {
    Progress progress("import " + std::string(f->decl().name), in.size());
    staging.In([&] {
      int code = data::BulkLoad(f->decl(), [&](char* record, uint32_t* n) {
        return importer.Next(in, progress, record, n);
      });
      if (code != 0) {
        Fail(std::string(f->decl().name) + ": " +
             std::string(data::ErrorText(code)));
      }
      staged = true;
    });
  } catch (const Errors& e) {
    errors = e;
  }
  if (!staged) {
    for (const std::string& line : errors.lines) {
      std::fprintf(stderr, "kswtool: %s\n", line.c_str());
    }
    Fail("nothing was imported into " + std::string(f->decl().name));
  }
  staging.SwapIn(f->decl());
  std::printf(
      "%s: %llu records imported, %llu in all\n",
      std::string(f->decl().name).c_str(),
      static_cast<unsigned long long>(importer.added()),
      static_cast<unsigned long long>(importer.added() + importer.kept()));
}

const bool kRegistered = Register(
    {"import", "Add the rows of a CSV on standard input to a data file",
     [](CLI::App& cmd, const Global& global) -> Run {
       auto o = std::make_shared<Options>();
       cmd.add_option("FILE", o->file, "PEOPLE, INCIDENT, TREATOR or DEPT")
           ->required();
       cmd.add_flag("--replace", o->replace,
                    "Replace the file's records instead of adding to them");
       return [o, &global] { RunImport(*o, global); };
     }});

}  // namespace
}  // namespace tools
