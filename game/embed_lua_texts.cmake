# Writes OUTPUT: a C++ file that holds every game/lua/*.lua text by its name
# (the file name without ".lua"), for velk::game::embeddedLuaText.
# Run with -DOUTPUT=<file> -DSOURCES=<list separated by '|'>.
string(REPLACE "|" ";" _sources "${SOURCES}")
set(_body "")
foreach(_file IN LISTS _sources)
  get_filename_component(_name "${_file}" NAME_WE)
  file(READ "${_file}" _text)
  string(FIND "${_text}" ")velk\"" _clash)
  if(NOT _clash EQUAL -1)
    message(FATAL_ERROR "${_file} holds the raw-string delimiter )velk\"")
  endif()
  string(APPEND _body "    {\"${_name}\", R\"velk(${_text})velk\"},\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from game/lua/*.lua by game/embed_lua_texts.cmake; do not edit.\n\n#include \"game/game_layer.h\"\n\n#include <utility>\n\nnamespace velk::game {\n\nstd::string_view embeddedLuaText(std::string_view name) {\n  static constexpr std::pair<std::string_view, std::string_view> kTexts[] = {\n${_body}  };\n  for (const auto& [key, text] : kTexts)\n    if (key == name) return text;\n  return {};\n}\n\n}  // namespace velk::game\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
