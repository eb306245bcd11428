// Damaged files: truncated, zeroed and bit-flipped data and key files meet
// a defined outcome (27, 46 and a rebuild, or the stop message), and a
// restart after a stop recovers whatever the data file still holds.
#include <gtest/gtest.h>

#include <functional>

#include "data/data_file.h"
#include "tests/data/store_fixture.h"

namespace {

using data::ERRORCODE;

class BadInputTest : public FileStoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    data::io::SetSyncEnabled(false);
    data::CREATE(data::PEOPLE);
    for (int i = 1; i <= 300; ++i) {
      AddPerson("P" + std::to_string(i), "Name" + std::to_string(i % 13));
    }
    data::GET(data::PEOPLE, 3);  // slot 3 is rewritten through the journal
    PEO::LNAME = "Changed";
    data::PUT(data::PEOPLE);
    data::CLOSE(data::PEOPLE);
    old_k01_ = ReadFile("PEOPLE.K01");
    data::OPEN(data::PEOPLE);  // a change: a later state than old_k01_
    AddPerson("P301", "Late");
    data::CLOSE(data::PEOPLE);
    for (const char* f : {"PEOPLE.DAT", "PEOPLE.K01", "PEOPLE.K02"}) {
      base_[f] = ReadFile(f);
    }
  }
  void TearDown() override {
    data::SetBlockCacheBytes(8 << 20);
    data::SetMappedReads(true);
    data::io::SetSyncEnabled(true);
    StoreTest::TearDown();
  }

  // A program start: OPEN, BUILD on 46; then, when that worked, every kind
  // of read and the checker. Returns a trace such as "46>0 ok".
  std::string Start() {
    data::ResetForTests();
    stops_.clear();
    data::OPEN(data::PEOPLE);
    std::string t = std::to_string(ERRORCODE());
    if (!stops_.empty()) return t + "!";
    if (ERRORCODE() == 46) {
      data::BUILD(data::PEOPLE);
      t += ">" + std::to_string(ERRORCODE());
      if (!stops_.empty()) return t + "!";
    }
    if (ERRORCODE() != 0) return t;
    for (const data::Key* k : {&PEO::ID_KEY, &PEO::LNAME_KEY}) {
      ScanForward(*k);
      ScanBackward(*k);
    }
    for (uint32_t n = 1; n <= 320; ++n) data::GET(data::PEOPLE, n);
    if (!stops_.empty()) return t + " stop";
    return t + (data::CheckFile(data::PEOPLE).empty() ? " ok" : " bad");
  }

  std::map<std::string, std::string> base_;
  std::string old_k01_;
};

TEST_F(BadInputTest, DamagedFilesHaveDefinedOutcomes) {
  using Mutate = std::function<void(std::string&)>;
  auto cut = [](size_t n) {
    return Mutate([n](std::string& b) { b.resize(n); });
  };
  auto zero = [](size_t at, size_t n) {
    return Mutate([=](std::string& b) {
      for (size_t i = at; i < std::min(b.size(), at + n); ++i) b[i] = 0;
    });
  };
  auto flip = [](std::initializer_list<size_t> at) {
    std::vector<size_t> v(at);
    return Mutate([v](std::string& b) {
      for (size_t i : v) b[i] ^= 0x04;
    });
  };
  // Slots of 60 bytes from 2048, after two journal entries of a sector each
  // (the first holds slot 3's rewrite).
  const size_t kSlot = 60, kSlots = 2048, kJournal = 1024;
  const size_t slot3 = kSlots + 2 * kSlot, slot5 = kSlots + 4 * kSlot;
  struct Case {
    const char* what;
    const char* file;
    Mutate mutate;
    const char* first;    // trace of the first start
    const char* restart;  // trace of the next start ("" when not run)
  } cases[] = {
      {"data file empty", "PEOPLE.DAT", cut(0), "27", ""},
      {"data file cut in the layout", "PEOPLE.DAT", cut(300), "27", ""},
      {"data file cut in the state block", "PEOPLE.DAT", cut(530), "46>0 ok",
       ""},
      {"data file cut among the slots", "PEOPLE.DAT",
       cut(kSlots + 150 * kSlot + 50), "46>0 ok", ""},
      {"data file zeroed", "PEOPLE.DAT", zero(0, 1 << 20), "27", ""},
      {"layout bit flipped", "PEOPLE.DAT", flip({40}), "27", ""},
      {"state bit flipped", "PEOPLE.DAT", flip({530}), "46>0 ok", ""},
      {"slot flipped", "PEOPLE.DAT", flip({slot5 + 30}), "0 stop", "46>0 ok"},
      {"slot flipped that the journal holds", "PEOPLE.DAT", flip({slot3 + 30}),
       "0 stop", "46>0 ok"},
      {"slot and its journal entry flipped", "PEOPLE.DAT",
       flip({slot3 + 30, kJournal + 8 + 30}), "0 stop", "46>0 ok"},
      {"journal entry flipped", "PEOPLE.DAT", flip({kJournal + 8 + 30}), "0 ok",
       ""},
      {"key file empty", "PEOPLE.K01", cut(0), "46>0 ok", ""},
      {"key file cut short", "PEOPLE.K01", cut(4096 + 100), "46>0 ok", ""},
      {"key file zeroed", "PEOPLE.K02", zero(0, 1 << 20), "46>0 ok", ""},
      {"key header bit flipped", "PEOPLE.K01", flip({20}), "46>0 ok", ""},
      {"key page bit flipped", "PEOPLE.K02", flip({4096 + 200}), "0 stop",
       "46>0 ok"},
      {"key file of an earlier state", "PEOPLE.K01",
       Mutate([this](std::string& b) { b = old_k01_; }), "46>0 ok", ""},
      {"key file of another key", "PEOPLE.K01",
       Mutate([this](std::string& b) { b = base_["PEOPLE.K02"]; }), "46>0 ok",
       ""},
  };
  // Through the mapping of the file; without one, through the block cache
  // of small files and through the slot cache of large ones.
  const struct {
    const char* what;
    bool mapped;
    size_t block_cache;
  } paths[] = {{"mapped", true, size_t(8) << 20},
               {"block cache", false, size_t(8) << 20},
               {"slot cache", false, 0}};
  for (const auto& path : paths)
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(path.what);
      data::SetMappedReads(path.mapped);
      data::SetBlockCacheBytes(path.block_cache);
      data::ResetForTests();
      for (const auto& [name, bytes] : base_) WriteFile(name, bytes);
      std::string bytes = base_[c.file];
      c.mutate(bytes);
      WriteFile(c.file, bytes);
      EXPECT_EQ(Start(), c.first);
      if (*c.restart) {
        EXPECT_EQ(Start(), c.restart);
      }
    }
}

// A slot rewritten last is still in the journal: when its image in place
// is found damaged after a crash (here: after the stop its read caused),
// the next start puts the journal's image back instead of leaving the
// record out; with the journal entry damaged too, the record is left out.
TEST_F(BadInputTest, JournalRestoresTheSlotItHolds) {
  const size_t slot3 = 2048 + 2 * 60 + 30, entry = 1024 + 8 + 30;
  struct {
    std::vector<size_t> flips;
    std::vector<uint32_t> damaged;
  } cases[] = {{{slot3}, {}}, {{slot3, entry}, {3}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flips.size());
    data::ResetForTests();
    for (const auto& [name, bytes] : base_) WriteFile(name, bytes);
    std::string bytes = base_["PEOPLE.DAT"];
    for (size_t at : c.flips) bytes[at] ^= 0x04;
    WriteFile("PEOPLE.DAT", bytes);
    EXPECT_EQ(Start(), "0 stop");
    EXPECT_EQ(Start(), "46>0 ok");
    EXPECT_EQ(data::DamagedRecords(data::PEOPLE), c.damaged);
    data::GET(data::PEOPLE, 3);
    if (c.damaged.empty()) {
      EXPECT_EQ(ERRORCODE(), 0);
      EXPECT_EQ(PEO::LNAME.trimmed(), "Changed");
    } else {
      EXPECT_EQ(ERRORCODE(), 35);
    }
  }
}

}  // namespace
