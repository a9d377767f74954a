// Names of script chunks and of the files dumped from them, the table of the
// game's scripts that get a PC patch, and the wrapper that runs the game's
// own chunk before the patch.

#include "game/game_layer.h"

#include <cctype>

namespace velk::game {
namespace {

// Compared as they stand, so a name must already be lower case with forward slashes to match, the
// form normalizeScriptName gives.
constexpr std::string_view kPreRaceScript = "frontend/scripts/offline/prerace.lua";
constexpr std::string_view kPauseMenuFolder = "frontend/scripts/pausemenu/";
constexpr std::string_view kPauseMenuFile = "/pausemenu.lua";

// Rebuilds a path from its useful segments: empty, "." and ".." ones are dropped, not resolved, so
// "/a//b/../c" gives "a/b/c" and the result cannot climb out of a folder.
std::string joinSegments(std::string_view text) {
  std::string out;
  size_t start = 0;
  // The bound includes text.size(): after a trailing slash start equals the size, and substr there
  // is still valid and gives an empty segment.
  while (start <= text.size()) {
    const size_t slash = text.find('/', start);
    const std::string_view segment = text.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (!segment.empty() && segment != "." && segment != "..") {
      if (!out.empty()) out += '/';
      out += segment;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// A patch as the game gets it: the helpers every patch may use (idioma.lua)
// first, since the game loads its scripts in an order of its own and no patch
// can count on another having run before it.
std::string withSharedHelpers(std::string_view patch) {
  std::string text(embeddedLuaText("idioma"));
  text += patch;
  return text;
}

}  // namespace

std::string normalizeScriptName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '\\') c = '/';
  // Runs after the backslashes are turned, so a leading backslash is stripped too:
  // "@\Frontend\A.lua" ends as "frontend/a.lua".
  size_t lead = 0;
  while (lead < out.size() && (out[lead] == '/' || out[lead] == '@')) ++lead;
  out.erase(0, lead);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string sanitizeDumpName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '/') {
      c = '/';
    } else if (!(std::isalnum(u) && u < 128) && c != '-' && c != '.' && c != '_') {
      c = '_';
    }
  }
  std::string joined = joinSegments(out);
  // A name with nothing left, such as "" or "../", still needs a usable file name.
  return joined.empty() ? "_sin_nombre" : joined;
}

std::string fontDumpFileName(std::string_view name) {
  const std::string path = sanitizeDumpName(name);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string pictureDumpFileName(std::string_view name) {
  std::string path = sanitizeDumpName(name);
  for (char& c : path)
    if (c == '/') c = '_';
  return path;
}

const std::vector<ScriptPatch>& luaScriptPatches() {
  // Built once, at the first call, and constant afterwards, so later lookups reuse the joined
  // texts.
  static const std::vector<ScriptPatch> patches = {
      {"frontend/scripts/options/optionsmenu.lua", withSharedHelpers(embeddedLuaText("entrada_opciones"))},
      {"frontend/scripts/pausemenu/profiles2006_pause/editprofile.lua",
       withSharedHelpers(embeddedLuaText("entrada_perfil"))},
      {"frontend/scripts/options/displaysettings.lua", withSharedHelpers(embeddedLuaText("motor_paginas"))},
      {"frontend/scripts/options/raceoptions.lua", withSharedHelpers(embeddedLuaText("vueltas"))},
      {"frontend/scripts/options/difficultymenu.lua", withSharedHelpers(embeddedLuaText("dificultad"))},
      {"frontend/scripts/pausemenu/common/replaymenu.lua", withSharedHelpers(embeddedLuaText("repeticion"))},
  };
  return patches;
}

std::optional<std::string_view> luaPatchForScript(std::string_view name) {
  for (const ScriptPatch& patch : luaScriptPatches())
    if (name == patch.scriptName) return patch.text;
  if (name == kPreRaceScript) {
    static const std::string preRace = withSharedHelpers(embeddedLuaText("precarrera"));
    const RaceSetup& setup = raceSetup();
    // The pre-race script is patched only when the setup asks for something: a circuit above 0, a
    // driver or the list. Otherwise the lookup ends in nullopt.
    if (setup.circuit > 0 || !setup.driver.empty() || setup.list) return preRace;
  }
  // 41 is the folder's 27 characters plus the file's 14, so something must stand between them.
  // "frontend/scripts/pausemenu/pausemenu.lua" has 40: prefix and suffix would share one slash,
  // and it is refused.
  if (name.size() > 41 && name.starts_with(kPauseMenuFolder) && name.ends_with(kPauseMenuFile)) {
    static const std::string pause = withSharedHelpers(embeddedLuaText("pausa"));
    return pause;
  }
  return std::nullopt;
}

std::string wrapChunkWithPatch(std::string_view chunkName, std::string_view patch) {
  std::string escaped;
  for (char c : chunkName) {
    // The name goes inside a quoted Lua string, where a bare quote or backslash would change the
    // string: a"b becomes a\"b.
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  std::string text;
  text += "-- Vexra (PC): ";
  text += chunkName;
  text += " del juego y las opciones del PC\n";
  text += "local velk_original = loadstring(\"\", \"=velk:" + escaped + "\")\n";
  // loadstring gives nil when it cannot compile, hence the test. setfenv lets the chunk share this
  // chunk's globals, so the patch below sees what it defined.
  text += "if velk_original then setfenv(velk_original, getfenv(1)) velk_original() end\n";
  text += "velk_original = nil\n";
  text += patch;
  return text;
}

}  // namespace velk::game
