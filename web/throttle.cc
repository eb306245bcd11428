// Login throttle.
#include "web/throttle.h"

#include <algorithm>

namespace web {

namespace {
// Keeps two maps of failure counts, one by user name and one by address, and turns a count into a
// time before which no answer should go out. Failed raises both counts and returns the later of
// the two times; NotBefore reads the same entries without counting, and Succeeded drops them.
// Nothing here sleeps or takes a lock, and the current time comes from the caller.
constexpr auto kLapse = std::chrono::minutes(15);
constexpr size_t kMaxEntries = 4096;
}  // namespace

// Doubles once per failure after the first: 1 gives 250 ms, 2 gives 500 ms, 7 gives 16 s, and 8
// reaches 32 s, cut to 30. Stopping the loop there keeps a huge count from overflowing.
LoginThrottle::Clock::duration LoginThrottle::Delay(int failures) {
  auto d = std::chrono::milliseconds(250);
  for (int i = 1; i < failures && d < std::chrono::seconds(30); ++i) d *= 2;
  return std::min<Clock::duration>(d, std::chrono::seconds(30));
}

LoginThrottle::Entry* LoginThrottle::Live(std::map<std::string, Entry>& map,
                                          const std::string& key,
                                          Clock::time_point now) {
  auto it = map.find(key);
  if (it == map.end()) return nullptr;
  // Erasing the lapsed entry makes the next failure count as the first again.
  if (now - it->second.last > kLapse) {
    map.erase(it);
    return nullptr;
  }
  return &it->second;
}

LoginThrottle::Clock::time_point LoginThrottle::NotBefore(
    const std::string& user, const std::string& address,
    Clock::time_point now) {
  Clock::time_point t = now;
  if (Entry* e = Live(users_, user, now)) t = std::max(t, e->blocked_until);
  if (Entry* e = Live(addresses_, address, now))
    t = std::max(t, e->blocked_until);
  return t;
}

LoginThrottle::Clock::time_point LoginThrottle::Failed(
    const std::string& user, const std::string& address,
    Clock::time_point now) {
  // Runs before the inserts below, so each map has room for one more key.
  Forget(now);
  Clock::time_point until = now;
  for (auto* map : {&users_, &addresses_}) {
    const std::string& key = map == &users_ ? user : address;
    Entry* e = Live(*map, key, now);
    // A new entry starts at zero failures, so the increment makes it 1.
    if (e == nullptr) e = &(*map)[key];
    e->failures++;
    e->last = now;
    e->blocked_until = now + Delay(e->failures);
    until = std::max(until, e->blocked_until);
  }
  return until;
}

void LoginThrottle::Succeeded(const std::string& user,
                              const std::string& address) {
  users_.erase(user);
  addresses_.erase(address);
}

// Keeps the tables bounded when many names or addresses fail: lapsed
// entries go first, then (under a flood) the oldest.
void LoginThrottle::Forget(Clock::time_point now) {
  for (auto* map : {&users_, &addresses_}) {
    if (map->size() < kMaxEntries) continue;
    std::erase_if(
        *map, [&](const auto& kv) { return now - kv.second.last > kLapse; });
    // Stops at kMaxEntries - 1; each eviction scans the whole map.
    while (map->size() >= kMaxEntries) {
      auto oldest = std::min_element(map->begin(), map->end(),
                                     [](const auto& a, const auto& b) {
                                       return a.second.last < b.second.last;
                                     });
      map->erase(oldest);
    }
  }
}

}  // namespace web
