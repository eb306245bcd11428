// HTTP text helpers.
#include "web/http_text.h"

#include <sodium.h>

namespace web {

namespace {

// Takes apart the form bodies and cookie headers of requests, and makes the escaped text and
// tokens for replies. FormField splits the body at & and = before UrlDecode undoes the encoding,
// so a %26 inside a value does not end it; cookie values are returned undecoded. Tokens and their
// comparison rest on libsodium.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool UrlDecode(std::string_view in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+') {
      *out += ' ';
    } else if (c == '%') {
      // Both digits must be there: "%4" fails (0 + 2 >= 2), while "%41" passes and gives 4 * 16 +
      // 1 = 65, 'A'.
      if (i + 2 >= in.size()) return false;
      int hi = Hex(in[i + 1]), lo = Hex(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      *out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      *out += c;
    }
  }
  return true;
}

}  // namespace

std::string FormField(std::string_view body, std::string_view name,
                      bool* found) {
  if (found != nullptr) *found = false;
  size_t start = 0;
  while (start <= body.size()) {
    size_t amp = body.find('&', start);
    if (amp == std::string_view::npos) amp = body.size();
    std::string_view pair = body.substr(start, amp - start);
    size_t eq = pair.find('=');
    std::string key;
    // Without '=' the whole pair is the name, as eq is npos. A name that does not decode is passed
    // over.
    if (UrlDecode(pair.substr(0, eq), &key) && key == name) {
      std::string value;
      // The first pair with the name decides; with no '=' or a bad value, *found stays false.
      if (eq == std::string_view::npos) return "";
      if (!UrlDecode(pair.substr(eq + 1), &value)) return "";
      if (found != nullptr) *found = true;
      return value;
    }
    start = amp + 1;
  }
  return "";
}

std::string CookieValue(std::string_view header, std::string_view name) {
  size_t start = 0;
  while (start < header.size()) {
    size_t semi = header.find(';', start);
    if (semi == std::string_view::npos) semi = header.size();
    std::string_view pair = header.substr(start, semi - start);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    while (!pair.empty() && pair.back() == ' ') pair.remove_suffix(1);
    size_t eq = pair.find('=');
    // Only the first '=' divides, so "a=b=c" gives "b=c".
    if (eq != std::string_view::npos && pair.substr(0, eq) == name)
      return std::string(pair.substr(eq + 1));
    start = semi + 1;
  }
  return "";
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  // Each input character is looked at once, so the & of an entity written here is not escaped
  // again.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string RandomToken() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  // Two digits for each of the 32 bytes, and the terminating NUL.
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

bool SameSecret(std::string_view a, std::string_view b) {
  // sodium_memcmp reads a.size() bytes from both, so the lengths must agree first.
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace web
