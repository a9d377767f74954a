/*
 * Turns the different spellings of a disc file's name into one key, by string work alone, without
 * state or file access. splitDevicePath checks the device, cuts the path into components and sends
 * them through normaliseComponent; stripIsoVersion uses the same function, so names from a disc
 * directory and names from a game's path meet in the same form. The SYSTEM.CNF parser,
 * deviceBaseName and gameIdFromBootName deal with the boot file's name.
 */
#include "storage/disc_names.h"

namespace velk {
namespace {

// Does not depend on the locale and is defined for negative char values, neither of which holds
// for std::isspace.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

char upperByte(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char lowerByte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// One path component in disc form: cut at the last ';', trailing dots off,
// upper-case.
std::string normaliseComponent(std::string_view component) {
  // The version is cut before the dots, since the dots to drop may stand in front of it: "A.B.;1"
  // becomes "A.B." and then "A.B".
  const size_t semicolon = component.rfind(';');
  if (semicolon != std::string_view::npos) component = component.substr(0, semicolon);
  while (!component.empty() && component.back() == '.') component.remove_suffix(1);
  return asciiUpper(component);
}

}  // namespace

std::string asciiUpper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upperByte(c);
  return result;
}

std::string asciiLower(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return result;
}

std::optional<std::string> parseSystemCnfLine(std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    std::string_view line = end == std::string_view::npos ? text : text.substr(0, end);
    // Skips one line-end character. A CR LF pair therefore leaves an empty line in between, which
    // has no '=' and is passed over.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string key = asciiUpper(trim(line.substr(0, equals)));
    const std::string_view value = trim(line.substr(equals + 1));
    if (key == "BOOT2" && !value.empty()) return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> parseSystemCnfLine(std::span<const unsigned char> text) {
  return parseSystemCnfLine(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

std::string deviceBaseName(std::string_view devicePath) {
  const size_t separator = devicePath.find_last_of(":\\/");
  std::string_view name = separator == std::string_view::npos ? devicePath : devicePath.substr(separator + 1);
  const size_t semicolon = name.rfind(';');
  if (semicolon != std::string_view::npos) name = name.substr(0, semicolon);
  return std::string(name);
}

std::string stripIsoVersion(std::string_view identifier) { return normaliseComponent(identifier); }

std::optional<std::string> splitDevicePath(std::string_view path) {
  const size_t colon = path.find(':');
  if (colon != std::string_view::npos) {
    std::string device(path.substr(0, colon));
    for (char& c : device) c = lowerByte(c);
    // The device is already in lower case here, so "CDROM0:" passes; an empty device, as in ":\A",
    // does not.
    if (device != "cdrom0" && device != "cdrom") return std::nullopt;
    path = path.substr(colon + 1);
  }
  // Repeated, leading and closing separators add nothing. "cdrom0:\" therefore gives an empty
  // string, the key of the disc's root, which is different from no result.
  std::string result;
  size_t start = 0;
  while (true) {
    const size_t separator = path.find_first_of("\\/", start);
    const size_t end = separator == std::string_view::npos ? path.size() : separator;
    const std::string_view component = path.substr(start, end - start);
    // Tested before normalising, which would strip ".." down to nothing and silently leave it out.
    if (component == "..") return std::nullopt;
    if (!component.empty() && component != ".") {
      // A component of dots only ("...") normalises to nothing and is left out
      // rather than producing an empty component in the key.
      const std::string normalised = normaliseComponent(component);
      if (!normalised.empty()) {
        if (!result.empty()) result += '/';
        result += normalised;
      }
    }
    if (separator == std::string_view::npos) break;
    start = separator + 1;
  }
  return result;
}

// Directory and version suffix are not removed: "SLES_913.57;1" would give "SLES-91357;1".
std::string gameIdFromBootName(std::string_view bootName) {
  std::string id(bootName);
  const size_t underscore = id.find('_');
  if (underscore != std::string::npos) id[underscore] = '-';
  const size_t dot = id.find('.');
  if (dot != std::string::npos) id.erase(dot, 1);
  return asciiUpper(id);
}

}  // namespace velk
