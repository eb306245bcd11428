// The page's files: a fixed table of URL paths and the files behind them,
// read into memory once at start. No part of a request's path is ever used
// to build a file name: a path is served only when it is in the table.
#ifndef KSW_WEB_PAGE_FILES_H_
#define KSW_WEB_PAGE_FILES_H_

#include <map>
#include <string>
#include <vector>

namespace web {

struct PageFile {
  std::string content_type;
  std::string body;
};

class PageFiles {
 public:
  // Loads every file of the table from the first directory of DIRS that
  // holds them all. Returns "" or a message naming what is missing where.
  std::string Load(const std::vector<std::string>& dirs);

  // The file served at URL path PATH ("/xterm.js"), or nullptr.
  const PageFile* Find(const std::string& path) const;

  // The terminal page's HTML (with the placeholder for the style nonce).
  const std::string& terminal_html() const { return terminal_html_; }

 private:
  std::map<std::string, PageFile> files_;
  std::string terminal_html_;
};

// Where to look for the page's files: --page-dir when given, else the
// "page" directory beside the running kswweb, then share/kswweb/page under
// the prefix kswweb runs from, then the install directory it was built
// for, then the source tree it was built from.
std::vector<std::string> PageDirs(const std::string& option);

// The directory of the running executable ("" if unknown).
std::string ExecutableDir();

}  // namespace web

#endif  // KSW_WEB_PAGE_FILES_H_
