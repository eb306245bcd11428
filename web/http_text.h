// Small text helpers for HTTP requests: form fields, cookies, HTML escaping,
// random tokens. Pure functions, tested directly.
#ifndef KSW_WEB_HTTP_TEXT_H_
#define KSW_WEB_HTTP_TEXT_H_

#include <string>
#include <string_view>

namespace web {

// The value of field NAME in an application/x-www-form-urlencoded BODY
// ('+' and %XX decoded), or "" when absent or badly encoded. *found tells
// the two apart when given.
std::string FormField(std::string_view body, std::string_view name,
                      bool* found = nullptr);

// The value of cookie NAME in a Cookie header, or "".
std::string CookieValue(std::string_view header, std::string_view name);

// Text made safe inside HTML elements and attribute values.
std::string HtmlEscape(std::string_view text);

// 32 random bytes from the system's generator, as 64 hex digits.
// Requires sodium_init() to have succeeded.
std::string RandomToken();

// Compares without an early exit, so the time does not tell how much of a
// guess was right.
bool SameSecret(std::string_view a, std::string_view b);

}  // namespace web

#endif  // KSW_WEB_HTTP_TEXT_H_
