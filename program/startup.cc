// Program start and the opening of the data files.
#include "program/startup.h"

#include <string>

#include "data/store.h"
#include "data/text.h"
#include "platform/devices.h"
#include "platform/display.h"
#include "program/menus.h"
#include "screen/screen.h"
#include "screen/stop_box.h"

namespace menus {

namespace {

constexpr platform::Rect kWholeScreen{1, 1, 25, 80};
constexpr platform::Rect kBottomRow{25, 1, 1, 80};

// Shows `text` centred over the whole of row 25, and on the terminal at
// once: the terminal draws the display whenever the keyboard is asked about
// a key, but start-up asks for none until the information screen waits, so
// without this the progress and rebuild lines would never be seen while the
// files open and their keys are rebuilt.
void ShowStatusLine(std::string_view text) {
  screen::SHOW_AT(25, 1, data::Centred(text, 80, data::OddBlank::kRight));
  platform::keyboard().KeyWaiting();
}

// After a rebuild that left damaged records out of the keys: says how many
// and where they are listed, on the rebuild line's row and in its colours,
// and waits for a key, so the user does not miss it.
void ShowDamaged(std::string_view name, size_t count) {
  std::string base(name.substr(0, name.rfind('.')));
  ShowStatusLine(std::string(name) + ": " + std::to_string(count) +
                 (count == 1 ? " DAMAGED RECORD" : " DAMAGED RECORDS") +
                 " LEFT OUT, SEE " + base + ".BLD - PRESS ANY KEY");
  platform::keyboard().ReadKey();
}

// The stop box for a failed open, create or build; shown anew each time the
// user presses Enter, so it only ends by quitting the program.
[[noreturn]] void StopWith(std::string_view what, std::string_view name) {
  for (;;) {
    std::string message(what);
    message += name;
    message += " - Error: ";
    message += data::ERROR_TEXT();
    screen::STOP(message);
  }
}

}  // namespace
}  // namespace menus

void KSW() {
  data::SetStopHandler(
      [](const std::string& message) { screen::STOP_FOREVER(message); });
  screen::SET_DEFAULT_COLOURS(7, 9);
  screen::BLANK_AREA(menus::kWholeScreen);
  G_OPENFILES();
  screen::SET_DEFAULT_COLOURS();
  MAIN();
}

void G_OPENFILES() {
  G_OPENFILES2(data::PEOPLE);
  G_OPENFILES2(data::INCIDENT);
  G_OPENFILES2(data::TREATOR);
  G_OPENFILES2(data::DEPT);
  screen::BLANK_AREA(menus::kWholeScreen);
}

void G_OPENFILES2(data::File& file) {
  data::FixedText<64> file_name;
  file_name = data::FILE_NAME(file);
  const std::string name(file_name.trimmed());

  menus::ShowStatusLine("OPENING FILE: " + name);
  data::OPEN(file);
  if (data::ERROR_TEXT().empty()) return;

  switch (data::ERRORCODE()) {
    case data::kKeyFileMustBeRebuilt:
      screen::SET_DEFAULT_COLOURS(0, 7);
      menus::ShowStatusLine("REBUILDING KEY FILES FOR " + name);
      data::BUILD(file);
      if (!data::ERROR_TEXT().empty()) menus::StopWith("Cannot Build ", name);
      if (const size_t n = data::DamagedRecords(file).size(); n > 0) {
        menus::ShowDamaged(name, n);
      }
      screen::SET_DEFAULT_COLOURS(7, 0);
      screen::BLANK_AREA(menus::kBottomRow);
      return;
    case data::kFileNotFound:
      data::CREATE(file);
      if (!data::ERROR_TEXT().empty()) menus::StopWith("Cannot Create ", name);
      return;
    default:
      menus::StopWith("Cannot Open ", name);
  }
}
