#pragma once
// The data folder "datos" and its manifest "Vexra-disco.txt": the one test of
// whether a data folder holds a complete copy of the disc, asked by the boot
// search before it boots from the folder and by the disc import before it
// copies (the import writes the manifest, disc_import.h).
//
// The manifest lists every copied file with its size. A folder without one
// is still used (only the size check is skipped); a manifest that names a
// path outside its folder is never followed and makes the folder count as
// not usable.
//
// Names are written encoded (encodeManifestName) so that every name the copy
// can write reads back byte for byte: "%" and the bytes that a line cannot
// carry as they are (control bytes, and white space at either end, which the
// reader trims) become "%" and two upper-case hexadecimal digits.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::disc {

inline constexpr const char* kManifestName = "Vexra-disco.txt";

struct DiscFile {
  std::string name;     // relative to the disc root, "/" separators, no leading "/"
  uint32_t sector = 0;  // first 2048-byte sector in the image; 0 for a folder source
  uint64_t size = 0;
};

struct DiscManifest {
  std::string fingerprint;      // the last "huella" value
  std::vector<DiscFile> files;  // accepted "archivo" lines, sector 0
  // "archivo" lines naming a path outside the folder ("..", absolute, a
  // drive) or holding a malformed escape: never joined to the folder, and
  // the copy is not trusted.
  int refusedNames = 0;
};

struct DataFolderState {
  enum : int { noFolder = 0, notUsable = 1, usableCopy = 2 };
};

// --- data_manifest.cpp ---------------------------------------------------------
// The text without the bytes at either end for which isspace is true.
std::string trimWhitespace(std::string_view text);
// A relative disc name that stays inside the folder it is joined to: not
// empty, no leading '/' or '\', no drive ("C:"), no "." or ".." component,
// no empty component, no backslash, no NUL.
bool isSafeDiscName(std::string_view name);
// The manifest form of a name and back; decoding fails on a "%" that is not
// followed by two hexadecimal digits.
std::string encodeManifestName(std::string_view name);
std::optional<std::string> decodeManifestName(std::string_view text);
// Nothing when the file cannot be opened; malformed lines are skipped.
std::optional<DiscManifest> readDiscManifest(const std::filesystem::path& folder);
std::string readManifestFingerprint(const std::filesystem::path& folder);
// DataFolderState: SYSTEM.CNF and its boot file at the root, and, when a
// manifest exists, every listed file with its listed size.
int dataFolderCopyState(const std::filesystem::path& folder);

}  // namespace velk::disc
