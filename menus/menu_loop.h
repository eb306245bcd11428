// The loop every menu procedure runs: open the screen, ACCEPT, act on the
// field that returned and the key that ended it.
//
// A procedure is declared as data: its screen, what each of its fields does
// when ACCEPT returns from it, the procedures its menu items call, and what
// to do before the first pass and before each pass.
#ifndef KSW_MENUS_MENU_LOOP_H_
#define KSW_MENUS_MENU_LOOP_H_

#include <span>

#include "data/action.h"
#include "screen/screen.h"

namespace menus {

// What the loop does when ACCEPT returns from a field (keys other than
// Ctrl-Esc and Ctrl-Enter, which are the same for every field).
enum class FieldRole {
  kLeaveOnEsc,  // first pass-through field: Esc returns, else next pass
  kStepOver,    // pass-through field: Esc goes to the field before, else after
  kMenu,        // menu field: call the chosen item's procedure, if one was
  kNextPass,    // nothing: next pass
  kFinish,      // *action_code = kNone and return
};

using Procedure = void (*)();

struct MenuProcedure {
  const screen::ScreenDecl* screen;
  // Role of field n at roles[n - 1].
  std::span<const FieldRole> roles;
  // Procedure of menu item n at items[n - 1]; none may be null.
  std::span<const Procedure> items;
  // Called once after the screen opened and the cursor was hidden.
  Procedure prepare = nullptr;
  // Called at the start of every pass.
  Procedure each_pass = nullptr;
  // ACTION_CODE, for a procedure with a kFinish field.
  data::Action* action_code = nullptr;
};

// True when `p` fits its screen: one role per field, kMenu on exactly the
// menu fields, and one procedure per item of the menu field (no procedures
// without one). Each procedure declaration static_asserts it, so a role or
// item added on one side only does not compile. (It compares no addresses
// of the program's procedures or variables: GCC 12 cannot fold those under
// -fsanitize=null.)
constexpr bool FitsItsScreen(const MenuProcedure& p) {
  const screen::ScreenDecl& s = *p.screen;
  if (static_cast<int>(p.roles.size()) != screen::FieldCount(s)) return false;
  size_t items = 0;
  int menus = 0;
  for (size_t i = 0; i < s.elements.size(); ++i) {
    if (s.elements[i].kind != screen::Kind::kMenu) continue;
    ++menus;
    for (size_t j = i + 1;
         j < s.elements.size() && s.elements[j].kind == screen::Kind::kItem;
         ++j) {
      ++items;
    }
  }
  if (menus > 1 || p.items.size() != items) return false;
  for (size_t n = 1; n <= p.roles.size(); ++n) {
    const bool menu = screen::FieldElement(s, static_cast<int>(n)).kind ==
                      screen::Kind::kMenu;
    if ((p.roles[n - 1] == FieldRole::kMenu) != menu) return false;
  }
  return true;
}

// Opens the screen, hides the cursor, runs prepare, then passes until a
// field's role or Ctrl-Esc returns. Every pass arms exactly Ctrl-Esc and
// Ctrl-Enter; Ctrl-Enter stores all fields and works the rest of the screen
// in complete mode from the field it was pressed in.
void RunMenu(const MenuProcedure& p);

}  // namespace menus

#endif  // KSW_MENUS_MENU_LOOP_H_
