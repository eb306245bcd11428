// The four data files, their one record buffer each, their fields and keys.
#ifndef KSW_DATA_FILES_H_
#define KSW_DATA_FILES_H_

#include <cstdint>
#include <string_view>

#include "data/decl.h"
#include "data/text.h"

namespace data {

constexpr int kMaxRecordLength = 323;

// One data file: its declaration and its record buffer (blanks at start).
// The record store keeps its own state for it. There are exactly four,
// below.
class File {
 public:
  // Requires: decl.record_length <= kMaxRecordLength.
  explicit constexpr File(const FileDecl& decl) : decl_(&decl) {
    for (char& c : buffer_) c = ' ';
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  constexpr const FileDecl& decl() const { return *decl_; }
  char* buffer() { return buffer_; }
  const char* buffer() const { return buffer_; }
  std::string_view record() const {
    return std::string_view(buffer_, decl_->record_length);
  }

 private:
  const FileDecl* decl_;
  char buffer_[kMaxRecordLength];
};

// A fixed-width text field of a file's record buffer. Assignment pads with
// blanks or cuts to the width; reading gives the full width.
class Field {
 public:
  constexpr Field(File& file, int index)
      : file_(&file),
        offset_(file.decl().fields[index].offset),
        width_(file.decl().fields[index].width),
        index_(index) {}

  Field& operator=(std::string_view v) {
    AssignPadded(data(), width_, v);
    return *this;
  }
  Field& operator=(const Field& other) {  // copies the text, not the binding
    return *this = other.view();
  }
  std::string_view view() const {
    return std::string_view(file_->buffer() + offset_, width_);
  }
  std::string_view trimmed() const { return RightTrimmed(view()); }
  bool blank() const { return trimmed().empty(); }
  char* data() { return file_->buffer() + offset_; }
  uint16_t width() const { return width_; }
  uint16_t offset() const { return offset_; }
  int index() const { return index_; }
  File& file() const { return *file_; }

 private:
  File* file_;
  uint16_t offset_;
  uint16_t width_;
  int index_;
};

// A key of a file (one component: a whole field).
class Key {
 public:
  constexpr Key(File& file, int index) : file_(&file), index_(index) {}
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  File& file() const { return *file_; }
  int index() const { return index_; }  // 0-based; key file number is index+1
  const KeyDecl& decl() const { return file_->decl().keys[index_]; }

 private:
  File* file_;
  int index_;
};

extern const FileDecl kPeopleDecl, kIncidentDecl, kTreatorDecl, kDeptDecl;

// The files, in the order they are opened at start.
extern File PEOPLE, INCIDENT, TREATOR, DEPT;

}  // namespace data

namespace PEO {
extern data::Field ID, LNAME, FNAME;
extern data::Key ID_KEY, LNAME_KEY;
}  // namespace PEO

namespace INC {
extern data::Field LNAME, FNAME, ID, DEPT, DATE, ACCIDENT, TIME, TREATMENT,
    TREATOR, GENCOMM, ORAL;
extern data::Key LNAME_KEY, ID_KEY, DATE_KEY;
}  // namespace INC

namespace TRE {
extern data::Field NAME, JOB;
extern data::Key TREATOR_KEY;
}  // namespace TRE

namespace DEP {
extern data::Field DEPT;
extern data::Key DEPT_KEY;
}  // namespace DEP

#endif  // KSW_DATA_FILES_H_
