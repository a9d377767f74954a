// Guest disc paths, the keys files are registered and found by, and the BCD
// of positions and dates.

#include "storage/cd_library.h"

#include "storage/disc_names.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace fs = std::filesystem;

namespace velk::storage {
namespace {

// Turns guest paths into the forms that files are looked up by, and converts sizes to sectors and
// numbers to BCD. Normalising comes first and keeps the letter case; the key functions then lower
// it and shorten digit runs. In a loose key only the file name loses its leading zeros, while the
// folder part is merely lowered. Everything here works on its arguments alone and uses no drive
// state.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string lower(std::string_view text) { return asciiLower(text); }

// Only the text is lowered before the comparison, so the prefix has to be passed in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// Runs of two or more digits lose their leading zeros, keeping one digit:
// "intro001" and "intro1" are the same movie.
std::string stripDigitRunZeros(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      out.push_back(text[i++]);
      continue;
    }
    size_t end = i;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    // Stopping one short of the end keeps a digit for a run of zeros: "000" becomes "0" and "010"
    // becomes "10".
    size_t first = i;
    while (end - first > 1 && text[first] == '0') ++first;
    out.append(text, first, end - first);
    i = end;
  }
  return out;
}

}  // namespace

std::string cdStripVersionSuffix(std::string_view path) {
  const size_t semicolon = path.find(';');
  if (semicolon == std::string_view::npos || semicolon + 1 >= path.size()) return std::string(path);
  // All that follows the first semicolon must be digits: "A.PSS;1" loses its suffix, "A;1;2" is
  // returned whole.
  const bool digits = std::all_of(path.begin() + static_cast<std::ptrdiff_t>(semicolon) + 1, path.end(),
                                  [](unsigned char c) { return std::isdigit(c) != 0; });
  return std::string(digits ? path.substr(0, semicolon) : path);
}

std::string cdNormalizeGuestPath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  if (out.size() >= 7 && startsWithNoCase(out, "cdrom0:"))
    out.erase(0, 7);
  else if (out.size() >= 6 && startsWithNoCase(out, "cdrom:"))
    out.erase(0, 6);
  // For a path of slashes only the search gives npos, which min turns into erasing the whole
  // string.
  out.erase(0, std::min(out.find_first_not_of('/'), out.size()));
  size_t blanks = 0;
  while (blanks < out.size() && isBlank(out[blanks])) ++blanks;
  out.erase(0, blanks);
  while (!out.empty() && isBlank(out.back())) out.pop_back();
  // The version goes last because a trailing blank, as in "A.PSS;1 ", would fail the digits test.
  return cdStripVersionSuffix(out);
}

std::string cdLeafKey(std::string_view name) {
  std::string leaf(name);
  std::replace(leaf.begin(), leaf.end(), '\\', '/');
  return stripDigitRunZeros(lower(cdStripVersionSuffix(leaf)));
}

std::string cdLoosePathKeyFromRelative(const fs::path& relative) {
  const std::string normalised = cdNormalizeGuestPath(relative.generic_string());
  // A name such as ";1" ends up here, so callers have to be ready for the exception.
  if (normalised.empty()) throw std::runtime_error("cdLoosePathKeyFromRelative: normalized path is empty");
  const size_t slash = normalised.find_last_of("/\\");
  std::string parent = slash == std::string::npos ? std::string() : lower(normalised.substr(0, slash));
  std::replace(parent.begin(), parent.end(), '\\', '/');
  const std::string leaf = cdLeafKey(slash == std::string::npos ? normalised : normalised.substr(slash + 1));
  return parent.empty() ? leaf : parent + "/" + leaf;
}

uint32_t cdSectorsForSize(uint64_t size) {
  // Rounds up: 2048 bytes give 1 sector, 2049 give 2. Size 0 is raised to 1 below, so an empty
  // file still owns an LBN.
  const uint64_t sectors = (size + kCdSectorBytes - 1) / kCdSectorBytes;
  return sectors == 0 ? 1 : static_cast<uint32_t>(std::min<uint64_t>(sectors, 0xFFFF'FFFFu));
}

uint8_t cdBcdEncode(uint32_t value) {
  value %= 100;
  return static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}

uint32_t cdBcdDecode(uint8_t bcd) { return (bcd >> 4) * 10u + (bcd & 15u); }

}  // namespace velk::storage
