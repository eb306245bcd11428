// The page's files.
#include "web/page_files.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace web {

namespace {

// Reads the page's files into memory and hands them out by URL. Load tries the directories from
// PageDirs in order and takes the first that has a file for each table entry, so files from two
// directories are never mixed. The entry with the empty URL goes to terminal_html_ and not into
// the map, so Find does not return it. Load must have succeeded before Find or terminal_html() is
// of use.
struct Entry {
  const char* url;  // "" for the terminal page, which is served at "/"
  const char* content_type;
  // Where the file is inside a page directory: flat (installed or copied
  // by the build) or as npm laid it out in the source tree.
  std::vector<const char*> candidates;
};

// Built on the first call and kept until the process ends. The first candidate of an entry is also
// the name that Load reports as missing.
const std::vector<Entry>& Table() {
  static const std::vector<Entry> table = {
      {"", "text/html; charset=utf-8", {"terminal.html"}},
      {"/kswweb.js", "text/javascript; charset=utf-8", {"kswweb.js"}},
      {"/kswweb.css", "text/css; charset=utf-8", {"kswweb.css"}},
      {"/xterm.js",
       "text/javascript; charset=utf-8",
       {"xterm.js", "node_modules/@xterm/xterm/lib/xterm.js"}},
      {"/xterm.css",
       "text/css; charset=utf-8",
       {"xterm.css", "node_modules/@xterm/xterm/css/xterm.css"}},
      {"/addon-webgl.js",
       "text/javascript; charset=utf-8",
       {"addon-webgl.js",
        "node_modules/@xterm/addon-webgl/lib/addon-webgl.js"}},
  };
  return table;
}

bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  // Copying an empty file sets the fail bit on s and not on in, so an empty file still counts as
  // read.
  s << in.rdbuf();
  *out = s.str();
  return static_cast<bool>(in) || in.eof();
}

}  // namespace

std::string PageFiles::Load(const std::vector<std::string>& dirs) {
  std::string missing;
  for (const std::string& dir : dirs) {
    // Fresh for each directory, so what was read from an incomplete one is dropped.
    std::map<std::string, PageFile> files;
    std::string html, lacking;
    for (const Entry& e : Table()) {
      std::string body;
      bool found = false;
      for (const char* c : e.candidates)
        if ((found = ReadFile(dir + "/" + c, &body))) break;
      if (!found) {
        // One absent file rules the directory out, so the message names just the first file
        // lacking in each.
        lacking = e.candidates[0];
        break;
      }
      if (e.url[0] == '\0')
        html = body;
      else
        files[e.url] = {e.content_type, body};
    }
    if (lacking.empty()) {
      // The members change only here, once a directory has proved complete; a failed Load leaves
      // them as they were.
      files_ = std::move(files);
      terminal_html_ = std::move(html);
      return "";
    }
    missing += "\n  " + dir + ": no " + lacking;
  }
  return "the page's files are not found:" + missing +
         "\n(install them with 'npm ci' in web/page and build again, or give "
         "--page-dir)";
}

// The pointer leads into files_ and stays good until the next Load or the end of this object.
const PageFile* PageFiles::Find(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second;
}

std::string ExecutableDir() {
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from the returned length. A program
  // at /usr/bin/kswweb gives /usr/bin.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string path(buf, n);
  return path.substr(0, path.rfind('/'));
}

// A given --page-dir is the only place searched: when it lacks a file, Load fails and does not
// fall back on the installed page.
std::vector<std::string> PageDirs(const std::string& option) {
  if (!option.empty()) return {option};
  std::vector<std::string> dirs;
  std::string exe = ExecutableDir();
  if (!exe.empty()) {
    dirs.push_back(exe + "/page");
    dirs.push_back(exe + "/../share/kswweb/page");  // installed under a prefix
  }
#ifdef KSW_WEB_INSTALLED_PAGE_DIR
  dirs.push_back(KSW_WEB_INSTALLED_PAGE_DIR);
#endif
#ifdef KSW_WEB_SOURCE_PAGE_DIR
  dirs.push_back(KSW_WEB_SOURCE_PAGE_DIR);
#endif
  return dirs;
}

}  // namespace web
