// Builds a section's block from its declaration and fills its fields.
#include "reports/section.h"

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"

namespace reports {

namespace {

constexpr int kMaxLines = 32;

// UTF-8 text with X{n} runs -> CP437 bytes appended to *out. Returns false
// for a character without a CP437 glyph or a malformed run.
bool ExpandText(std::string_view utf8, std::string* out) {
  int last = -1;  // the byte a run repeats
  while (!utf8.empty()) {
    if (utf8.front() == '{' && last >= 0) {
      size_t len = 0;
      int n = platform::RunCount(utf8, &len);
      if (n < 1) return false;
      out->append(static_cast<size_t>(n - 1), static_cast<char>(last));
      utf8.remove_prefix(len);
      last = -1;
      continue;
    }
    char32_t cp;
    int len = platform::DecodeUtf8(utf8, &cp);
    if (len <= 0) return false;
    int b = platform::Cp437FromCodepoint(cp);
    if (b < 0) return false;
    out->push_back(static_cast<char>(b));
    last = b;
    utf8.remove_prefix(static_cast<size_t>(len));
  }
  return true;
}

// A copy field, or a picture field whose picture shows the record field's
// stored text itself (every picture but a number picture: INC:DATE holds its
// D1 text, INC:TIME its T1 text), so filling it is a plain padded copy.
bool ShowsStoredText(const Item& it) {
  return it.kind == Item::Kind::kCopy ||
         (it.kind == Item::Kind::kPicture &&
          it.picture.kind != screen::PictureKind::kNumber);
}

}  // namespace

Section::Section(const SectionDecl& decl) : decl_(&decl) { Build(); }

struct Section::Lines {
  int width[kMaxLines + 1] = {};
  bool declared[kMaxLines + 1] = {};
  int offset[kMaxLines + 1];  // -1: not yet sent
  Lines() { std::fill(std::begin(offset), std::end(offset), -1); }
};

bool Section::Fail(std::string_view what) {
  if (error_.empty()) {  // the first fault is the one to fix
    error_ = std::string(decl_->name) + ": " + std::string(what);
  }
  return false;
}

void Section::Build() {
  Lines lines;
  if (DeclareLines(&lines) && LayOutBlock(&lines)) PlaceItems(lines);
}

bool Section::DeclareLines(Lines* lines) {
  for (const Item& it : decl_->items) {
    if (it.kind != Item::Kind::kLine) continue;
    if (it.at < 1 || it.at > kMaxLines) return Fail("line number out of range");
    if (lines->declared[it.at]) return Fail("line declared twice");
    lines->declared[it.at] = true;
    lines->width[it.at] = it.width;
  }
  return true;
}

// The byte sequence: tokens separated by blanks, LF CR FF or a declared line
// Ln, which takes its width in blanks for its items to be placed in.
bool Section::LayOutBlock(Lines* lines) {
  std::string_view seq = decl_->bytes;
  while (!seq.empty()) {
    size_t end = seq.find(' ');
    std::string_view tok = seq.substr(0, end);
    seq.remove_prefix(end == std::string_view::npos ? seq.size() : end + 1);
    if (tok.empty()) continue;
    if (tok == "LF" || tok == "CR" || tok == "FF") {
      if (size_ >= kMaxBlock) return Fail("block too long");
      block_[size_++] = tok == "LF" ? '\n' : tok == "CR" ? '\r' : '\f';
      if (tok == "LF") ++lines_;
      continue;
    }
    int n = 0;
    if (tok.size() < 2 || tok[0] != 'L') return Fail("unknown token");
    for (char c : tok.substr(1)) {
      if (c < '0' || c > '9') return Fail("unknown token");
      n = n * 10 + (c - '0');
    }
    if (n < 1 || n > kMaxLines || !lines->declared[n])
      return Fail("line not declared");
    if (lines->offset[n] >= 0) return Fail("line sent twice");
    size_t w = static_cast<size_t>(lines->width[n]);
    if (size_ + w > kMaxBlock) return Fail("block too long");
    lines->offset[n] = static_cast<int>(size_);
    std::memset(block_ + size_, ' ', w);
    size_ += w;
  }
  return true;
}

bool Section::PlaceItems(const Lines& lines) {
  int line = 0;
  std::string text;
  for (const Item& it : decl_->items) {
    if (it.kind == Item::Kind::kLine) {
      line = it.at;
      if (lines.width[line] > 0 && lines.offset[line] < 0)
        return Fail("line declared but not sent");
      continue;
    }
    if (line == 0) return Fail("item before the first line");
    size_t col = it.at;
    size_t width = it.width;
    if (it.kind == Item::Kind::kText) {
      text.clear();
      if (!ExpandText(it.text, &text)) return Fail("text not in code page 437");
      width = text.size();
    }
    if (col < 1 || col - 1 + width > static_cast<size_t>(lines.width[line]))
      return Fail("item outside its line");
    size_t offset = static_cast<size_t>(lines.offset[line]) + col - 1;
    if (it.kind == Item::Kind::kText) {
      std::memcpy(block_ + offset, text.data(), width);
    } else if (!AddSlot(it, offset, width)) {
      return false;
    }
  }
  return true;
}

// A copy, picture, header date or page number field at `offset`.
bool Section::AddSlot(const Item& it, size_t offset, size_t width) {
  if (it.kind != Item::Kind::kCopy &&
      static_cast<int>(width) != it.picture.width)
    return Fail("place and picture differ in width");
  if ((it.kind == Item::Kind::kCopy || it.kind == Item::Kind::kPicture) &&
      it.field == nullptr)
    return Fail("field without a source");
  if (slot_count_ == kMaxSlots) return Fail("too many fields");
  Slot slot{static_cast<uint16_t>(offset), ShowsStoredText(it), 0, 0, &it};
  if (slot.copies_text) {
    slot.copy = std::min<uint16_t>(it.width, it.field->width());
    slot.pad = static_cast<uint16_t>(it.width - slot.copy);
  }
  slots_[slot_count_++] = slot;
  if (it.field != nullptr) reads_record_ = true;
  return true;
}

void Section::FillFields() {
  for (int i = 0; i < slot_count_; ++i) {
    const Item& it = *slots_[i].item;
    char* dst = block_ + slots_[i].offset;
    if (slots_[i].copies_text) {
      std::memcpy(dst, it.field->view().data(), slots_[i].copy);
      if (slots_[i].pad != 0)
        std::memset(dst + slots_[i].copy, ' ', slots_[i].pad);
      continue;
    }
    switch (it.kind) {
      case Item::Kind::kPicture: {
        // Number pictures are a few characters: no heap memory.
        std::string s = screen::FormatText(it.picture, it.field->view());
        data::AssignPadded(dst, it.width, s);
        break;
      }
      case Item::Kind::kPageNumber: {
        std::string s = screen::FormatNumber(it.picture, *it.number);
        data::AssignPadded(dst, it.width, s);
        break;
      }
      default:
        break;
    }
  }
}

void Section::SetHeaderDate(platform::Date d) {
  if (has_date_ && d.year == date_.year && d.month == date_.month &&
      d.day == date_.day)
    return;
  has_date_ = true;
  date_ = d;
  for (int i = 0; i < slot_count_; ++i) {
    const Item& it = *slots_[i].item;
    if (it.kind != Item::Kind::kHeaderDate) continue;
    std::string s = screen::FormatDate(it.picture, d);
    data::AssignPadded(block_ + slots_[i].offset, it.width, s);
  }
}

}  // namespace reports
