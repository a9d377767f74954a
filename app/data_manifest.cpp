// The manifest reader and the completeness test of a data folder, shared by
// the boot search and the disc import.
#include "data_manifest.h"

#include "boot_target.h"
#include "storage/disc_names.h"

#include <cctype>
#include <fstream>

namespace fs = std::filesystem;

namespace velk::disc {
namespace {

// Returns -1 for anything but a hexadecimal digit, which decodeManifestName takes as a malformed
// escape.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// The casts to unsigned char are required: isspace is undefined for the negative values that bytes
// above 0x7F have where char is signed.
std::string trimWhitespace(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

bool isSafeDiscName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  // "C:..." names a drive on the systems whose players may hand us a manifest.
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    const std::string_view part =
        name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Checking each component also catches a doubled or trailing slash: "A//B" and "A/" both yield
    // an empty part.
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::string encodeManifestName(std::string_view name) {
  // White space is escaped only where the reader would trim it: the first
  // and the last byte. Inside a name a space stays a space ("A FILE.BIN").
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool atEnd = i == 0 || i + 1 == name.size();
    // "%" itself must be escaped, or a name that holds "%41" would read back as "A". For example,
    // " A%B" is written as "%20A%25B".
    if (c == '%' || c < 0x20 || c == 0x7F || (atEnd && std::isspace(c))) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

std::optional<std::string> decodeManifestName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: in "A%4" the "%" is at 1, and 1 + 2 reaches the size
    // 3, so decoding fails.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexDigit(text[i + 1]);
    const int low = hexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%25" gives 2 * 16 + 5 = 37, the "%" character. The decoded byte is appended without being
    // scanned again, so "%2541" becomes "%41" and not "A".
    out += char(high * 16 + low);
    i += 2;
  }
  return out;
}

std::optional<DiscManifest> readDiscManifest(const fs::path& folder) {
  std::ifstream in(folder / kManifestName, std::ios::binary);
  if (!in) return std::nullopt;
  DiscManifest manifest;
  std::string line;
  while (std::getline(in, line)) {
    // The file is opened in binary mode, so lines ending in CR LF still carry the CR here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = trimWhitespace(std::string_view(line).substr(0, equals));
    const std::string value = trimWhitespace(std::string_view(line).substr(equals + 1));
    if (key == "huella") {
      manifest.fingerprint = value;
    } else if (key == "archivo") {
      // Only the first space separates size from name; later ones belong to the name.
      // "archivo=1234 A FILE.BIN" gives size 1234 and name "A FILE.BIN".
      const size_t space = value.find(' ');
      if (space == std::string::npos) continue;
      uint64_t size = 0;
      try {
        size = std::stoull(value.substr(0, space), nullptr, 10);
      } catch (const std::exception&) {
        continue;  // no digits, or beyond 64 bits
      }
      std::optional<std::string> name = decodeManifestName(std::string_view(value).substr(space + 1));
      // The name is checked after decoding, because "%2E%2E" looks harmless until it becomes "..".
      // A refused name is counted rather than just skipped, so that dataFolderCopyState can reject
      // the whole folder.
      if (!name || !isSafeDiscName(*name)) {
        ++manifest.refusedNames;
        continue;
      }
      manifest.files.push_back({std::move(*name), 0, size});
    }
  }
  return manifest;
}

// The result is empty both without a manifest and with one that has no "huella" line; a caller
// cannot tell the two apart.
std::string readManifestFingerprint(const fs::path& folder) {
  const auto manifest = readDiscManifest(folder);
  return manifest ? manifest->fingerprint : std::string();
}

// Runs from the cheapest test to the dearest: the folder, then SYSTEM.CNF and its boot file, then
// each file in the manifest. Sizes are compared but contents are not, so a changed file of the
// same length still passes.
int dataFolderCopyState(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return DataFolderState::noFolder;
  // scanDirectory can throw while it steps through the listing; the catch turns that into
  // notUsable, so the boot search can move on to its next source.
  try {
    const auto cnf = scanDirectory(folder, "SYSTEM.CNF");
    if (!cnf) return DataFolderState::notUsable;
    std::vector<uint8_t> text;
    if (!readWholeFile(*cnf, text, kMaxSystemCnfBytes)) return DataFolderState::notUsable;
    const auto boot2 = parseSystemCnfLine(std::span<const unsigned char>(text));
    if (!boot2 || !scanDirectory(folder, deviceBaseName(*boot2))) return DataFolderState::notUsable;
  } catch (const fs::filesystem_error&) {
    return DataFolderState::notUsable;  // the listing broke off
  }
  const auto manifest = readDiscManifest(folder);
  if (!manifest) return DataFolderState::usableCopy;
  // A manifest that lists no files proves nothing about the copy, so it is treated differently
  // from a missing one, which is accepted above.
  if (manifest->files.empty() || manifest->refusedNames > 0) return DataFolderState::notUsable;
  for (const DiscFile& file : manifest->files) {
    // A listed name must be a regular file: a folder of that name, or a link
    // out of the folder, is not the copied file.
    const fs::file_status status = fs::symlink_status(folder / file.name, error);
    // symlink_status does not follow a link in the last component, so such a link is not seen as a
    // regular file here. file_size below would follow it, which is why this test comes first.
    if (error || !fs::is_regular_file(status)) return DataFolderState::notUsable;
    const uintmax_t size = fs::file_size(folder / file.name, error);
    if (error || size != file.size) return DataFolderState::notUsable;
  }
  return DataFolderState::usableCopy;
}

}  // namespace velk::disc
