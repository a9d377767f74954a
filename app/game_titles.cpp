#include "game_titles.h"

#include <string>
#include <unordered_map>

namespace velk {
namespace {

struct TitleRow {
  const char* serial;
  const char* title;
};

// Our own programs' serials. Serials of commercial releases are added here
// as rows of the same form; the serial of the game this program runs has no
// row on purpose, so its window title falls back to the program's name.
constexpr TitleRow kTitleRows[] = {
    {"VXRA-00001", "Vexra demo (bundled, R5900 test program)"},
    {"VXRA-00002", "Tessaro test program (development)"},
    {"VXRA-00001", "Vexra demo (a later duplicate that is never returned)"},
    {"?", "Untitled test program"},
};

std::unordered_map<std::string, std::string> initGameTitleTable() {
  std::unordered_map<std::string, std::string> table;
  for (const TitleRow& row : kTitleRows) table.emplace(row.serial, row.title);  // first insertion wins
  return table;
}

// Built during static initialisation; read-only afterwards, so any thread may
// read it.
const std::unordered_map<std::string, std::string> gameTitleTable = initGameTitleTable();

}  // namespace

const char* findGameTitle(const char* serial) {
  if (!serial) return nullptr;
  const auto it = gameTitleTable.find(serial);
  return it == gameTitleTable.end() ? nullptr : it->second.c_str();
}

}  // namespace velk
