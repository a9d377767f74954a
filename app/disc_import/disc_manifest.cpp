// The manifest "Vexra-disco.txt" at the root of every data folder the copy
// puts in place, the disc fingerprint it records, and the completeness test
// of a data folder that the boot search and the copy ask.
//
// The manifest is raw bytes with CR LF line ends (read back with or without
// the CR). A data folder without one is still used, only without the size
// check; a manifest that names a path outside its folder is never followed
// and makes the folder count as not usable.
#include "disc_import.h"

#include "boot_target.h"
#include "storage/disc_names.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

namespace velk::disc {
namespace {

constexpr uint64_t kFnvOffsetBasis = 0xcbf2'9ce4'8422'2325ull;
constexpr uint64_t kFnvPrime = 0x100'0000'01b3ull;

void hashBytes(uint64_t& hash, std::string_view bytes) {
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= kFnvPrime;
  }
}

}  // namespace

std::string computeDiscFingerprint(const std::string& volume, const std::vector<DiscFile>& files) {
  uint64_t hash = kFnvOffsetBasis;
  hashBytes(hash, "Vexra-disco\n");
  hashBytes(hash, volume);
  hashBytes(hash, "\n");
  for (const DiscFile& file : files) {
    hashBytes(hash, file.name);
    hashBytes(hash, "\t" + std::to_string(file.size) + "\t" + std::to_string(file.sector) + "\n");
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  return text;
}

std::string discManifestText(const DiscInfo& info) {
  std::string text;
  const auto line = [&](const std::string& content) { text += content + "\r\n"; };
  line("# Vexra: archivos copiados de tu disco. El juego lo usa para comprobar que datos esta");
  line("# completo; no lo cambies (sin el, datos se usa igual, pero sin esa comprobacion).");
  line("disco = " + info.bootFile);
  line("modo = " + info.videoMode);
  line("volumen = " + info.volume);
  line(std::string("origen = ") + (info.kind == DiscSourceKind::image ? "iso" : "carpeta"));
  line("huella = " + info.fingerprint);
  line("archivos = " + std::to_string(info.files.size()));
  line("bytes = " + std::to_string(info.totalBytes));
  for (const DiscFile& file : info.files) line("archivo = " + std::to_string(file.size) + " " + file.name);
  return text;
}

bool writeDiscManifest(const fs::path& folder, const DiscInfo& info) {
  std::ofstream out(folder / kManifestName, std::ios::binary | std::ios::trunc);
  const std::string text = discManifestText(info);
  out.write(text.data(), std::streamsize(text.size()));
  out.close();
  return bool(out);
}

std::optional<DiscManifest> readDiscManifest(const fs::path& folder) {
  std::ifstream in(folder / kManifestName, std::ios::binary);
  if (!in) return std::nullopt;
  DiscManifest manifest;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = trimWhitespace(std::string_view(line).substr(0, equals));
    const std::string value = trimWhitespace(std::string_view(line).substr(equals + 1));
    if (key == "huella") {
      manifest.fingerprint = value;
    } else if (key == "archivo") {
      const size_t space = value.find(' ');
      if (space == std::string::npos) continue;
      uint64_t size = 0;
      try {
        size = std::stoull(value.substr(0, space), nullptr, 10);
      } catch (const std::exception&) {
        continue;  // no digits, or beyond 64 bits
      }
      std::string name = value.substr(space + 1);
      if (!isSafeDiscName(name)) {
        ++manifest.refusedNames;
        continue;
      }
      manifest.files.push_back({std::move(name), 0, size});
    }
  }
  return manifest;
}

std::string readManifestFingerprint(const fs::path& folder) {
  const auto manifest = readDiscManifest(folder);
  return manifest ? manifest->fingerprint : std::string();
}

int dataFolderCopyState(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return DataFolderState::noFolder;
  try {
    const auto cnf = scanDirectory(folder, "SYSTEM.CNF");
    if (!cnf) return DataFolderState::notUsable;
    std::vector<uint8_t> text;
    if (!readWholeFile(*cnf, text)) return DataFolderState::notUsable;
    const auto boot2 = parseSystemCnfLine(std::span<const unsigned char>(text));
    if (!boot2 || !scanDirectory(folder, deviceBaseName(*boot2))) return DataFolderState::notUsable;
  } catch (const fs::filesystem_error&) {
    return DataFolderState::notUsable;  // the listing broke off
  }
  const auto manifest = readDiscManifest(folder);
  if (!manifest) return DataFolderState::usableCopy;
  if (manifest->files.empty() || manifest->refusedNames > 0) return DataFolderState::notUsable;
  for (const DiscFile& file : manifest->files) {
    const uintmax_t size = fs::file_size(folder / file.name, error);
    if (error || size != file.size) return DataFolderState::notUsable;
  }
  return DataFolderState::usableCopy;
}

}  // namespace velk::disc
