#include "game_titles.h"

namespace velk {
namespace {

// Our own discs. Serials of other releases are added as rows of the same
// form; the serial of the game this program runs has no row on purpose, so
// its window title falls back to the program's name.
constexpr GameTitleRow kTitleRows[] = {
    {"VXRA-00001", "Vexra demo (bundled, R5900 test program)"},
};

// Built during static initialisation; read-only afterwards, so any thread may
// read it.
const GameTitleTable programTitles = buildGameTitleTable(kTitleRows);

}  // namespace

GameTitleTable buildGameTitleTable(std::span<const GameTitleRow> rows) {
  GameTitleTable table;
  table.max_load_factor(1.0f);
  for (const GameTitleRow& row : rows) table.emplace(row.serial, row.title);  // first insertion wins
  return table;
}

const char* findGameTitle(const GameTitleTable& table, const char* serial) {
  if (!serial) return nullptr;
  const auto it = table.find(serial);
  return it == table.end() ? nullptr : it->second.c_str();
}

const GameTitleTable& gameTitleTable() { return programTitles; }

const char* findGameTitle(const char* serial) { return findGameTitle(programTitles, serial); }

}  // namespace velk
