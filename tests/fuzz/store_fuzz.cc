// Fuzz target: opens mutated PEOPLE files and runs record operations.
//
// Input: one flag byte (bit 0: make every checksum right again, so the
// mutations reach the structure behind them; bit 1: read the data file as a
// large one, without a mapping, through the slot cache; bit 3: without a
// mapping, through the block cache; bit 2: the data file is of the first
// format, converted when opened), then the
// images of PEOPLE.DAT, PEOPLE.K01 and PEOPLE.K02, each as a 2-byte
// little-endian length and the bytes, then operation bytes. With
// KSW_FUZZ_SEEDS=<dir> the program writes seed inputs made from real files
// there and exits.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "data/crc32.h"
#include "data/data_file.h"
#include "data/file_store.h"
#include "data/files.h"
#include "data/io.h"
#include "data/store.h"
#include "tests/data/first_format.h"

namespace {

const char* const kNames[] = {"PEOPLE.DAT", "PEOPLE.K01", "PEOPLE.K02"};

std::string Slurp(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Spill(const char* name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void SetCrc(std::string& b, size_t at, size_t from, size_t to) {
  if (to > b.size() || at + 4 > b.size()) return;
  uint32_t c = data::Crc32c(b.data() + from, to - from);
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(c >> (8 * i));
}

void FixDataChecksums(std::string& b, bool first_format) {
  SetCrc(b, 508, 0, 508);
  SetCrc(b, 552, 512, 552);
  const size_t copy = 20 + 40;
  if (first_format) {  // two images per slot from 1024
    for (size_t at = 1024; at + copy <= b.size(); at += copy) {
      SetCrc(b, at, at + 4, at + copy);
    }
    return;
  }
  for (size_t at = 1024; at < 2048; at += 512) {  // the journal entries
    SetCrc(b, at + 8, at + 12, at + 8 + copy);
    SetCrc(b, at, at + 4, at + 8 + copy);
  }
  for (size_t at = 2048; at + copy <= b.size(); at += copy) {
    SetCrc(b, at, at + 4, at + copy);
  }
}

void FixKeyChecksums(std::string& b) {
  SetCrc(b, 72, 0, 72);
  for (size_t at = 4096; at + 4096 <= b.size(); at += 4096) {
    SetCrc(b, at, at + 4, at + 4096);
  }
}

void Run(const uint8_t* p, size_t n) {
  // The target exercises the file store's own files, whatever the default.
  static const bool installed =
      (data::UseStore(std::make_unique<data::FileStore>()), true);
  (void)installed;
  data::ResetForTests();
  size_t at = 0;
  uint8_t flags = n > 0 ? p[at++] : 0;
  for (const char* name : kNames) {
    size_t len = 0;
    if (at + 2 <= n) {
      len = size_t(p[at]) | size_t(p[at + 1]) << 8;
      at += 2;
    }
    len = std::min(len, n - at);
    std::string bytes(reinterpret_cast<const char*>(p + at), len);
    at += len;
    if (flags & 1) {
      if (name == kNames[0]) {
        FixDataChecksums(bytes, flags & 4);
      } else {
        FixKeyChecksums(bytes);
      }
    }
    Spill(name, bytes);
  }
  data::SetMappedReads(!(flags & 10));
  data::SetBlockCacheBytes(flags & 2 ? 0 : 8 << 20);
  data::OPEN(data::PEOPLE);
  if (data::ERRORCODE() == 46) data::BUILD(data::PEOPLE);
  if (data::ERRORCODE() != 0) return;
  const data::Key* keys[] = {&PEO::ID_KEY, &PEO::LNAME_KEY};
  for (int ops = 0; at < n && ops < 64; ++ops) {
    uint8_t op = p[at++];
    uint8_t arg = at < n ? p[at++] : 0;
    const data::Key& k = *keys[arg & 1];
    std::string text(1 + arg % 3, char('A' + arg % 26));
    switch (op % 16) {
      case 0:
        data::NEXT(data::PEOPLE);
        break;
      case 1:
        data::PREVIOUS(data::PEOPLE);
        break;
      case 2:
        data::SET(k);
        break;
      case 3:
        PEO::LNAME = text;
        PEO::ID = text;
        data::SET(k, k);
        break;
      case 4:
        data::SET(k, k, arg);
        break;
      case 5:
        data::GET(data::PEOPLE, arg);
        break;
      case 6:
        PEO::ID = text;
        data::GET(data::PEOPLE, k);
        break;
      case 7:
        PEO::ID = text + std::to_string(arg);
        PEO::LNAME = text;
        data::ADD(data::PEOPLE);
        break;
      case 8:
        PEO::LNAME = text;
        data::PUT(data::PEOPLE);
        break;
      case 9:
        data::DELETE(data::PEOPLE);
        break;
      case 10:
        data::SKIP(data::PEOPLE, int(arg) - 128);
        break;
      case 11:
        (void)data::DUPLICATE(k);
        break;
      case 12:
        (void)data::CheckFile(data::PEOPLE);
        break;
      case 13:
        data::BUILD(data::PEOPLE);
        break;
      case 14:
        data::SET(data::PEOPLE);
        break;
      case 15:
        data::CLOSE(data::PEOPLE);
        data::OPEN(data::PEOPLE);
        if (data::ERRORCODE() == 46) data::BUILD(data::PEOPLE);
        if (data::ERRORCODE() != 0) return;
        break;
    }
  }
}

// Seeds: real files of a few sizes with a short operation script.
void WriteSeeds(const char* dir) {
  for (int records : {0, 3, 40, 400}) {
    data::ResetForTests();
    data::CREATE(data::PEOPLE);
    for (int i = 0; i < records; ++i) {
      data::CLEAR(data::PEOPLE);
      PEO::ID = "P" + std::to_string(i);
      PEO::LNAME = "N" + std::to_string(i % 7);
      data::ADD(data::PEOPLE);
      if (i % 9 == 4) data::DELETE(data::PEOPLE);
    }
    data::CLOSE(data::PEOPLE);
    for (int fix = 0; fix < 16; ++fix) {
      std::string input(1, char(fix));
      for (const char* name : kNames) {
        std::string b = Slurp(name);
        if ((fix & 4) && name == kNames[0]) {
          b = ksw_test::FirstFormatOf(b, data::kPeopleDecl.record_length);
        }
        if (b.size() > 0xFFFF) b.resize(0xFFFF);
        input += char(b.size() & 0xFF);
        input += char(b.size() >> 8);
        input += b;
      }
      input += std::string(
          "\x02\x00\x00\x00\x00\x00\x07\x01\x09\x00\x0c\x00"
          "\x03\x05\x01\x00\x08\x02\x0f\x00\x0d\x00",
          22);
      Spill((std::string(dir) + "/seed_" + std::to_string(records) + "_" +
             std::to_string(fix))
                .c_str(),
            input);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char dir[] = "/tmp/ksw_fuzz_XXXXXX";
  const char* seeds = getenv("KSW_FUZZ_SEEDS");
  std::string seed_dir;
  if (seeds != nullptr) {
    char* real = realpath(seeds, nullptr);
    if (real != nullptr) {
      seed_dir = real;
      free(real);
    }
  }
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
    std::perror("ksw fuzz: temporary directory");
    std::exit(1);
  }
  data::io::SetSyncEnabled(false);
  data::SetStopHandler([](const std::string&) {});
  if (seeds != nullptr) {
    WriteSeeds(seed_dir.c_str());
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run(data, size);
  return 0;
}
