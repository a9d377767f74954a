#pragma once
// Pieces of the program's start-up that only main uses: its own path, the
// folder set-up, and the window title.

#include "game_titles.h"
#include "path_layout.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velk {

// --- program_entry.cpp ----------------------------------------------------------------
// The program file (/proc/self/exe), else argv[0]; absolute and lexically
// normal, empty when the program cannot name itself.
std::filesystem::path executablePath(const char* argv0);
// Decides the layout, migrates older files, creates and publishes the
// folders; report lines go to `messages`.
PathLayout configurePaths(const std::filesystem::path& programPath, bool development,
                          std::vector<std::string>& messages);
// "Tessaro | [title | ]bootName"; outside development mode "Vexra", or the
// table title when it begins with "Vexra". Titles come from the program's
// table unless one is given.
std::string windowTitle(const std::string& bootName, PathMode mode,
                        const GameTitleTable& titles = gameTitleTable());

}  // namespace velk
