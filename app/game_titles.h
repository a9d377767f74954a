#pragma once
// Full titles of PS2 releases by disc serial ("AAAA-NNNNN"), for the window
// title. The program's table is built once before main from a literal list;
// the first title listed for a serial is the one found.

#include <span>
#include <string>
#include <unordered_map>

namespace velk {

struct GameTitleRow {
  const char* serial;
  const char* title;
};

using GameTitleTable = std::unordered_map<std::string, std::string>;

// --- game_titles.cpp ---------------------------------------------------------------
// Rows in list order; a serial already present keeps its first title.
GameTitleTable buildGameTitleTable(std::span<const GameTitleRow> rows);
// The title of a serial (exact, case-sensitive match), or null.
const char* findGameTitle(const GameTitleTable& table, const char* serial);
// The program's own table.
const GameTitleTable& gameTitleTable();
const char* findGameTitle(const char* serial);

}  // namespace velk
