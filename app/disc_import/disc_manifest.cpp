// The manifest "Vexra-disco.txt" at the root of every data folder the copy
// puts in place, and the disc fingerprint it records. The manifest is raw
// bytes with CR LF line ends; its reader and the completeness test of a data
// folder are the boot search's (data_manifest.cpp).
#include "disc_import.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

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
  for (const DiscFile& file : info.files)
    line("archivo = " + std::to_string(file.size) + " " + encodeManifestName(file.name));
  return text;
}

bool writeDiscManifest(const fs::path& folder, const DiscInfo& info, std::error_code* error) {
  const auto failed = [&] {
    if (error) *error = std::error_code(errno, std::generic_category());
    return false;
  };
  const std::string text = discManifestText(info);
  const int fd = ::open((folder / kManifestName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return failed();
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      const int saved = errno;
      ::close(fd);
      errno = saved;
      return failed();
    }
    written += size_t(n);
  }
  // The manifest is the copy's last word: on the disk before the commit.
  if (::fsync(fd) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return failed();
  }
  if (::close(fd) != 0) return failed();
  if (error) error->clear();
  return true;
}

}  // namespace velk::disc
