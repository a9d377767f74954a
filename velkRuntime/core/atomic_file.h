#pragma once
// Writing a host file whole or not at all (atomic_file.cpp): the settings
// files, the captures for outside tools, and any other file a reader must
// never find half written or a planted link must never redirect.

#include <filesystem>
#include <string>
#include <string_view>

namespace velk {

// Writes `bytes` to "<path>.tmp" (created afresh, never through a link),
// syncs it, renames it over `path` and syncs the folder: after a crash the
// file is the old one or the new one, whole. Missing folders are made. On
// failure the target is untouched, the temporary file removed and `error`
// says what failed; on success `error` is emptied.
bool saveFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string& error);

}  // namespace velk
