// The one loop behind MAIN, SUP_FORM and REPORT_MNU.
#include "menus/menu_loop.h"

#include "platform/keys.h"

namespace menus {

// Ctrl-Esc and Ctrl-Enter are handled before the field's role is looked up, so they work alike in
// every field. Only kFinish writes *action_code here; leaving by Esc or Ctrl-Esc keeps its value.
void RunMenu(const MenuProcedure& p) {
  namespace key = platform::key;
  screen::OPEN_SCREEN open(*p.screen);
  screen::PLACE_CURSOR();
  if (p.prepare != nullptr) p.prepare();
  for (;;) {
    if (p.each_pass != nullptr) p.each_pass();
    // The call without a key comes first, so a pass doesn't depend on what an item's procedure
    // armed, such as Esc in a form.
    screen::ARM_KEY();
    screen::ARM_KEY(key::kCtrlEsc);
    screen::ARM_KEY(key::kCtrlEnter);
    screen::ACCEPT();
    const platform::Key last = screen::LAST_KEY();
    if (last == key::kCtrlEsc) return;
    if (last == key::kCtrlEnter) {
      screen::StartCompleteMode();
      continue;
    }
    const int field = screen::LAST_FIELD();
    // Roles start at index 0: field 1 uses roles[0], and a number outside the table just starts
    // another pass.
    if (field < 1 || field > static_cast<int>(p.roles.size())) continue;
    switch (p.roles[field - 1]) {
      case FieldRole::kLeaveOnEsc:
        if (last == key::kEsc) return;
        break;
      case FieldRole::kStepOver:
        screen::GOTO_FIELD(last == key::kEsc ? screen::kFieldBefore
                                             : screen::kFieldAfter);
        break;
      case FieldRole::kMenu: {
        const int choice = screen::CHOICE();
        // With 3 items, a choice of 0 or 4 calls nothing; this break leaves the switch, not the
        // loop.
        if (choice < 1 || choice > static_cast<int>(p.items.size())) break;
        p.items[choice - 1]();
        break;
      }
      case FieldRole::kNextPass:
        break;
      case FieldRole::kFinish:
        if (p.action_code != nullptr) *p.action_code = data::Action::kNone;
        return;
    }
  }
}

}  // namespace menus
