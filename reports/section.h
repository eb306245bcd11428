// Report sections: a constant declaration and the block built from it.
//
// A section is a fixed block of printer bytes: the template and the print
// buffer at once. Its declaration gives the byte sequence in the notation
// "L1 LF CR L2 LF CR L3 CR LF CR" (Ln: the characters of line n, exactly its
// declared width; LF, CR, FF: the control bytes) and the lines' contents as
// a flat table: Line(n, width) opens line n, and the items after it are
// placed on that line at their columns (counted from 1):
//
//   constexpr Item kItems[] = {
//       Line(1, 60), Text(24, "┌"), Text(25, "─{35}"), Text(60, "┐"),
//       Line(2, 31), Copy(1, 10, INC::ID), Copy(22, 31, INC::DEPT),
//   };
//
// Texts are UTF-8 with code page 437 glyphs and X{n} runs (X repeated n
// times); they are turned into CP437 bytes once, when the block is built.
// Every position of a line that no item fills is a blank.
#ifndef KSW_REPORTS_SECTION_H_
#define KSW_REPORTS_SECTION_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "data/files.h"
#include "platform/clock.h"
#include "screen/pictures.h"

namespace reports {

struct Item {
  enum class Kind : uint8_t {
    kLine,        // opens line `at` of `width` characters
    kText,        // constant text at column `at`
    kCopy,        // record field, left-justified, cut or padded to `width`
    kPicture,     // record field through `picture`
    kHeaderDate,  // today's date through D3, assigned by the procedure
    kPageNumber,  // the page counter (REPORT_PAGE) through N3
  };
  Kind kind;
  uint16_t at;     // line number (kLine) or first column
  uint16_t width;  // line width (kLine) or place width
  std::string_view text = {};
  data::Field* field = nullptr;
  screen::Picture picture = screen::S1;
  const int16_t* number = nullptr;  // kPageNumber: the page counter
};

constexpr Item Line(int n, int width) {
  return {Item::Kind::kLine, static_cast<uint16_t>(n),
          static_cast<uint16_t>(width)};
}
constexpr Item Text(int col, std::string_view utf8) {
  return {Item::Kind::kText, static_cast<uint16_t>(col), 0, utf8};
}
// Columns first..last hold the field's text, cut or padded.
constexpr Item Copy(int first, int last, data::Field& f) {
  return {Item::Kind::kCopy,
          static_cast<uint16_t>(first),
          static_cast<uint16_t>(last - first + 1),
          {},
          &f};
}
// Columns first..last hold the field through picture p (of that width).
constexpr Item Pic(int first, int last, data::Field& f, screen::Picture p) {
  return {Item::Kind::kPicture,
          static_cast<uint16_t>(first),
          static_cast<uint16_t>(last - first + 1),
          {},
          &f,
          p};
}
constexpr Item HeaderDate(int first, int last) {
  return {Item::Kind::kHeaderDate,
          static_cast<uint16_t>(first),
          static_cast<uint16_t>(last - first + 1),
          {},
          nullptr,
          screen::D3};
}
// Columns first..last hold the page counter `page` through N3.
constexpr Item PageNumber(int first, int last, const int16_t& page) {
  return {Item::Kind::kPageNumber,
          static_cast<uint16_t>(first),
          static_cast<uint16_t>(last - first + 1),
          {},
          nullptr,
          screen::N3,
          &page};
}

struct SectionDecl {
  std::string_view name;   // for messages: "EMPLN_RPT detail"
  std::string_view bytes;  // "L1 LF CR L2 CR LF CR"
  std::span<const Item> items;
};

// The largest block and the most fields a section may have.
constexpr size_t kMaxBlock = 1024;
constexpr int kMaxSlots = 16;

// A section's block, built from its declaration once, then filled in place
// at each print. Holds no heap memory once built.
class Section {
 public:
  // Builds the block. A declaration fault (unknown token, a line used but
  // not declared, an item outside its line, a picture of another width, a
  // block over kMaxBlock) is recorded in error(); the block then holds
  // what could be built.
  explicit Section(const SectionDecl& decl);
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;

  const SectionDecl& decl() const { return *decl_; }
  std::string_view block() const { return std::string_view(block_, size_); }
  // The number of LF bytes: the printer lines the block advances.
  uint16_t lines() const { return lines_; }
  // True when some field of the block is filled from a record field.
  bool reads_record() const { return reads_record_; }
  // Empty when the declaration is sound.
  const std::string& error() const { return error_; }

  // Puts the current value of every copy, picture and page-number field
  // into its place. The header date is left as last assigned.
  void FillFields();
  // Formats `d` through D3 into every header date field. The procedure
  // assigns the date after every record; the text is formatted again only
  // when the date differs from the one last assigned.
  void SetHeaderDate(platform::Date d);

 private:
  struct Slot {
    uint16_t offset;
    // The record field's text goes in as it is, cut or padded: copy fields,
    // and picture fields whose picture shows a record field's stored text.
    // Then `copy` characters of the field are copied and `pad` blanks follow.
    bool copies_text;
    uint16_t copy, pad;
    const Item* item;
  };
  struct Lines;  // the declared lines: their widths and places in the block
  void Build();

  // The three steps of building; each returns false after recording a fault.
  bool DeclareLines(Lines* lines);      // the line items
  bool LayOutBlock(Lines* lines);       // the byte sequence
  bool PlaceItems(const Lines& lines);  // texts and field places
  bool AddSlot(const Item& it, size_t offset, size_t width);
  // Records the first fault of the declaration; returns false.
  bool Fail(std::string_view what);

  const SectionDecl* decl_;
  char block_[kMaxBlock];
  size_t size_ = 0;
  uint16_t lines_ = 0;
  Slot slots_[kMaxSlots];
  int slot_count_ = 0;
  bool reads_record_ = false;
  bool has_date_ = false;  // date_ is the date shown in the header fields
  platform::Date date_;
  std::string error_;
};

}  // namespace reports

#endif  // KSW_REPORTS_SECTION_H_
