/*
 * Finds and reads files in a data folder, and names the places where such a folder may be.
 * checkDataFolder chains the helpers: scanDirectory finds SYSTEM.CNF, readWholeFile loads it, and
 * scanDirectory then looks for the file its BOOT2 line names. Missing or unreadable pieces give an
 * empty result rather than an error message.
 */
#include "boot_target.h"

#include "storage/disc_names.h"

#include <fstream>

namespace fs = std::filesystem;

namespace velk {

bool readWholeFile(const fs::path& path, std::vector<uint8_t>& out, uint64_t maxBytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // tellg gives -1 on failure, so the sign is tested before the cast, which would turn it into a
  // huge number. The limit is tested before out is resized.
  if (size < 0 || uint64_t(size) > maxBytes) return false;
  in.seekg(0);
  out.assign(size_t(size), 0);
  in.read(reinterpret_cast<char*>(out.data()), size);
  // An empty file succeeds with 0 bytes. After a short read out keeps its full size, so its
  // contents count only when this returns true.
  return in.gcount() == size;
}

std::optional<fs::path> scanDirectory(const fs::path& folder, const std::string& name) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  const std::string wanted = asciiUpper(name);
  // Advancing may throw filesystem_error; main reports it as fatal.
  for (const fs::directory_entry& entry : it) {
    std::error_code statusError;
    if (!entry.is_regular_file(statusError)) continue;
    const std::string candidate = entry.path().filename().string();
    if (candidate.size() == wanted.size() && asciiUpper(candidate) == wanted) return entry.path();
  }
  return std::nullopt;
}

bool hasIsoExtension(const fs::path& path) {
  std::string name = path.filename().string();
  const size_t colon = name.find(':');
  // Drops a stream suffix: "game.iso:x" is judged as "game.iso".
  if (colon != std::string::npos) name = name.substr(0, colon);
  if (name == "." || name == "..") return false;
  const size_t dot = name.rfind('.');
  // A name that is only an extension, such as ".iso", does not count.
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot);
  for (char& c : extension) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return extension == ".iso";
}

std::optional<DataFolderCheck> checkDataFolder(const fs::path& candidateBase) {
  const fs::path folder = candidateBase / "datos";
  const auto cnf = scanDirectory(folder, "SYSTEM.CNF");
  if (!cnf) return std::nullopt;
  std::vector<uint8_t> text;
  if (!readWholeFile(*cnf, text, kMaxSystemCnfBytes)) return std::nullopt;
  const auto boot2 = parseSystemCnfLine(std::span<const unsigned char>(text));
  if (!boot2) return std::nullopt;
  const auto elf = scanDirectory(folder, deviceBaseName(*boot2));
  if (!elf) return std::nullopt;
  return DataFolderCheck{folder, *elf, *boot2};
}

std::vector<fs::path> dataFolderCandidates(const fs::path& programFolder, const fs::path& localAppData) {
  std::vector<fs::path> candidates{programFolder};
  std::error_code error;
  // If the test for portable.txt fails with an error, exists returns false and the user data
  // folder is still added.
  if (!localAppData.empty() && !fs::exists(programFolder / "portable.txt", error))
    candidates.push_back(localAppData / "Vexra");
  return candidates;
}

}  // namespace velk
