// Slows password guessing: every failed login for a user name, and every
// failed login from an address, doubles the wait before the next answer for
// that name or address (a quarter second after the first failure, up to 30
// seconds). A success clears the name's and the address's count; counts
// also lapse after 15 minutes without a failure.
#ifndef KSW_WEB_THROTTLE_H_
#define KSW_WEB_THROTTLE_H_

#include <chrono>
#include <map>
#include <string>

namespace web {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  // The earliest time an attempt by USER from ADDRESS may be answered.
  Clock::time_point NotBefore(const std::string& user,
                              const std::string& address,
                              Clock::time_point now);

  // Records a failed attempt at NOW; returns when its answer may be sent.
  Clock::time_point Failed(const std::string& user, const std::string& address,
                           Clock::time_point now);

  void Succeeded(const std::string& user, const std::string& address);

  // The wait after the Nth failure in a row (N >= 1).
  static Clock::duration Delay(int failures);

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point last;           // time of the last failure
    Clock::time_point blocked_until;  // no answer before this
  };
  void Forget(Clock::time_point now);
  Entry* Live(std::map<std::string, Entry>& map, const std::string& key,
              Clock::time_point now);

  std::map<std::string, Entry> users_, addresses_;
};

}  // namespace web

#endif  // KSW_WEB_THROTTLE_H_
