#pragma once
// Writing a host file whole or not at all (atomic_file.cpp): the settings
// files, the captures and photos, the game-asset cache, the diagnostic
// pictures, and any other file a reader must never find half written or a
// planted link must never redirect.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace velk {

// What a save does with a file already under the target's name.
enum class ExistingFile : uint8_t {
  Replace,  // the new file takes its place (a link there goes, its target stays)
  Keep,     // the save fails and leaves it as it is (a photo never replaces another)
};

struct AtomicSaveOptions {
  ExistingFile existing = ExistingFile::Replace;
  bool makeFolders = true;  // false: a missing folder fails the save
};

// Writes `bytes` to "<path>.tmp" (created afresh, never through a link),
// syncs it, renames it over `path` and syncs the folder: after a crash the
// file is the old one or the new one, whole. Missing folders are made unless
// the options say otherwise. On failure the target is untouched, the
// temporary file removed and `error` says what failed; on success `error`
// is emptied.
bool saveFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string& error,
                        const AtomicSaveOptions& options = {});
inline bool saveFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                               std::string& error, const AtomicSaveOptions& options = {}) {
  return saveFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error,
                            options);
}

}  // namespace velk
