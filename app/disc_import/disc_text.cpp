// The small text rules of the disc inspection: white space, ASCII case and
// the key = value lines of SYSTEM.CNF.
#include "disc_import.h"

#include <cctype>

namespace velk::disc {
namespace {

// Compares bytes after folding each through toupper, and rests the suffix test and the key lookup
// on that; the inner cast keeps bytes above 0x7F from reaching toupper as negative values.
unsigned char upper(char c) { return static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

// Returns either the argument itself or a static dash, so the argument must outlive the use of the
// result.
const std::string& orDash(const std::string& text) {
  static const std::string dash = "-";
  return text.empty() ? dash : text;
}

std::string discSummary(const DiscInfo& info) {
  return std::to_string(info.files.size()) + " archivos, BOOT2 " + orDash(info.bootFile) + ", huella " +
         orDash(info.fingerprint);
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// The size test comes first so that the subtraction cannot wrap.
bool endsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && equalsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// The first matching key wins, and a missing key and an empty value both give an empty string.
// CRLF yields an extra empty line, skipped for want of an equals sign.
std::string systemCnfValue(std::string_view text, std::string_view key) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const size_t equals = line.find('=');
    if (equals != std::string_view::npos && equalsNoCase(trimWhitespace(line.substr(0, equals)), key))
      return trimWhitespace(line.substr(equals + 1));
    if (end == text.size()) break;
    start = end + 1;
  }
  return {};
}

}  // namespace velk::disc
