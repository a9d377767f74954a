// red.ini: the host address and port this PC last connected to as a guest,
// so that the connection form opens with them. The password is never
// written: the file sits in the player's configuration folder in the clear.

#include "core/atomic_file.h"
#include "netplay/guest.h"
#include "netplay/netplay.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace velk::netplay {
namespace {

std::string trimmed(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

// 1 to 5 decimal digits, 1..65535: the port half of an address text.
bool parsePortText(const std::string& text, uint16_t& port) {
  std::string host, error;
  bool portGiven = false;
  uint16_t value = 0;
  if (!parseHostAddress("x:" + text, host, value, portGiven, error) || !portGiven) return false;
  port = value;
  return true;
}

}  // namespace

std::filesystem::path netplayIniPath(const std::filesystem::path& configFolder) {
  return (configFolder.empty() ? std::filesystem::path("config") : configFolder) / "red.ini";
}

NetplayIniSettings parseNetplayIniText(const std::string& text) {
  NetplayIniSettings settings;
  size_t position = 0;
  if (text.size() > 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) position = 3;
  while (position < text.size()) {
    size_t end = text.find('\n', position);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(position, end - position);
    position = end + 1;
    const size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    std::string key = trimmed(line.substr(0, equals));
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string value = trimmed(line.substr(equals + 1));
    if (key == "direccion") {
      std::string host, error;
      uint16_t port = 0;
      bool portGiven = false;
      // The port belongs on its own line: an address that carries one is
      // not taken.
      if (parseHostAddress(value, host, port, portGiven, error) && !portGiven) settings.address = host;
    } else if (key == "puerto") {
      parsePortText(value, settings.port);
    }
  }
  return settings;
}

NetplayIniSettings loadNetplayIni(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return parseNetplayIniText(text);
}

std::string formatNetplayIni(const NetplayIniSettings& settings) {
  return "# Juego en red (Vexra.exe --invitado): la ultima direccion y el puerto del anfitrion a los que se\n"
         "# conecto este PC. La contrasena no se guarda nunca.\n"
         "direccion = " +
         settings.address + "\npuerto = " + std::to_string(settings.port) + "\n";
}

bool saveNetplayIni(const std::filesystem::path& path, const NetplayIniSettings& settings, std::string& error) {
  return velk::saveFileAtomically(path, formatNetplayIni(settings), error);
}

}  // namespace velk::netplay
