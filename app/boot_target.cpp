/*
 * Chooses what to boot by trying the sources one after another and returning at the first that
 * fits. An image or ELF given by argument or environment is taken by its name alone, without
 * opening it. A data folder has to pass two tests, and an image inside the program file is
 * accepted only if its trailer and its volume header agree with the file. The trailer reader and
 * makeExeIsoTrailer share one byte layout and must change together.
 */
#include "boot_target.h"

#include "data_manifest.h"
#include "path_layout.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace velk {
namespace {

// Starts at the last byte, so p[0] ends up lowest: 34 12 followed by six zero bytes gives 0x1234.
uint64_t le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint32_t le32Only(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

std::vector<uint8_t> makeExeIsoTrailer(uint64_t imageOffset, uint64_t imageSize) {
  std::vector<uint8_t> trailer(kExeIsoTrailerSize, 0);
  std::memcpy(trailer.data(), kExeIsoMagic, 8);
  for (int i = 0; i < 8; ++i) trailer[8 + i] = uint8_t(imageOffset >> (8 * i));
  for (int i = 0; i < 8; ++i) trailer[16 + i] = uint8_t(imageSize >> (8 * i));
  // Bytes 28 to 31 keep the zero fill from above; findIsoAppendedToExe rejects a trailer where
  // they are not zero.
  for (int i = 0; i < 4; ++i) trailer[24 + i] = uint8_t(kExeIsoVersion >> (8 * i));
  return trailer;
}

std::optional<std::pair<uint64_t, uint64_t>> findIsoAppendedToExe(const fs::path& programPath) {
  std::error_code error;
  const uintmax_t fileSize = fs::file_size(programPath, error);
  if (error || fileSize < kExeIsoTrailerSize) return std::nullopt;
  std::ifstream in(programPath, std::ios::binary);
  if (!in) return std::nullopt;
  uint8_t trailer[kExeIsoTrailerSize];
  in.seekg(std::streamoff(fileSize - kExeIsoTrailerSize));
  if (!in.read(reinterpret_cast<char*>(trailer), sizeof trailer)) return std::nullopt;
  if (std::memcmp(trailer, kExeIsoMagic, 8) != 0) return std::nullopt;
  if (le32Only(trailer + 24) != kExeIsoVersion || le32Only(trailer + 28) != 0) return std::nullopt;
  const uint64_t offset = le64(trailer + 8);
  const uint64_t size = le64(trailer + 16);
  // The order matters: once offset is known not to exceed fileSize, the subtraction cannot wrap,
  // and a huge size is refused before the sum is formed. With a 100000-byte program and a
  // 40000-byte image, the file must be 100000 + 40000 + 32 = 140032 bytes long.
  if (offset > fileSize || size > fileSize - offset || offset + size + kExeIsoTrailerSize != fileSize)
    return std::nullopt;
  if (size < kExeIsoMinimumImage) return std::nullopt;
  uint8_t header[6];
  // ISO 9660 puts its first volume descriptor at sector 16, 16 * 2048 = 0x8000 bytes into the
  // image, here counted from where the image starts in the program file.
  in.seekg(std::streamoff(offset + 0x8000));
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  if (header[0] != 1 || std::memcmp(header + 1, "CD001", 5) != 0) return std::nullopt;
  return std::make_pair(offset, size);
}

std::optional<BootTarget> resolveBootTarget(int argc, const char* const* argv, const fs::path& programPath,
                                            std::ostream& out) {
  if (argc >= 2 && argv[1] && argv[1][0]) {
    const fs::path path(argv[1]);
    if (hasIsoExtension(path)) {
      out << "[arranque] ISO del argumento: " << path.string() << "\n";
      return BootTarget{{}, path, 0, {}};
    }
    out << "Using argv boot path\n";
    out << "[arranque] ELF del argumento: " << path.string() << "\n";
    return BootTarget{path, {}, 0, {}};
  }
  if (const char* iso = std::getenv("VELK_ISO"); iso && iso[0]) {
    out << "[arranque] ISO de VELK_ISO: " << iso << "\n";
    return BootTarget{{}, fs::path(iso), 0, {}};
  }
  if (programPath.empty()) return std::nullopt;
  const fs::path programFolder = programPath.parent_path();

  for (const fs::path& base : dataFolderCandidates(programFolder, localAppDataFolder())) {
    const auto check = checkDataFolder(base);
    if (!check) continue;
    // checkDataFolder only finds the boot ELF; this second test also compares the files with the
    // manifest. A folder that fails is logged and the search goes on.
    if (disc::dataFolderCopyState(check->folder) == disc::DataFolderState::usableCopy) {
      out << "[arranque] carpeta datos: " << check->folder.string() << " (ELF "
          << check->elfPath.filename().string() << ")\n";
      return BootTarget{check->elfPath, {}, 0, programFolder};
    }
    out << "[arranque] carpeta datos incompleta: " << check->folder.string() << "\n";
  }

  if (const auto appended = findIsoAppendedToExe(programPath)) {
    out << "[arranque] ISO pegada al .exe (desplazamiento=" << appended->first << ")\n";
    return BootTarget{{}, programPath, appended->first, {}};
  }

  std::vector<fs::path> images;
  std::error_code error;
  // A folder that cannot be opened counts as one without images. Subfolders are not searched.
  fs::directory_iterator it(programFolder, error);
  if (!error) {
    for (const fs::directory_entry& entry : it) {
      std::error_code statusError;
      if (entry.is_regular_file(statusError) && hasIsoExtension(entry.path())) images.push_back(entry.path());
    }
  }
  if (images.size() == 1) {
    out << "[arranque] ISO junto al .exe: " << images.front().string() << "\n";
    return BootTarget{{}, images.front(), 0, {}};
  }
  if (images.size() > 1)
    out << "[arranque] " << images.size() << " ISO junto al .exe: no se elige ninguna (pasa una como argumento)\n";
  return std::nullopt;
}

}  // namespace velk
