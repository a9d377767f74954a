// The hosting control: the one NetplayHost of the program behind a lock, the
// status the menus and the in-game page show, the quality presets and the
// password drawn when the player gives none.

#include "netplay/host.h"

#include "options/options.h"

#include <cctype>
#include <cstdlib>

namespace velk::netplay {
namespace {

// The symbols a drawn password may hold. The order is free, but the length is tied to the bound
// 248 in generatePassword: with another count of symbols that bound has to become the largest
// multiple of the new count that fits in a byte, or some symbols come up more often.
constexpr char kPasswordAlphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";  // no I, L, O, 0, 1
// The terminating zero is not a symbol, hence the minus one.
constexpr size_t kAlphabetSize = sizeof kPasswordAlphabet - 1;           // 31
// Bounds the drawing loop at 64 blocks of 16 bytes, so a random source that yields nothing but
// rejected bytes ends in an empty password and not in an endless loop.
constexpr int kPasswordBlocks = 64;

// Length of the well-formed UTF-8 sequence at text[i] (RFC 3629), 0 if none.
size_t utf8SequenceLength(const std::string& text, size_t i) {
  // Past the end of the text this reads as 0, which is no continuation byte, so a sequence cut off
  // by the end fails its check with no bounds test of its own.
  const auto byte = [&](size_t k) { return i + k < text.size() ? uint8_t(text[i + k]) : uint8_t(0); };
  const auto continuation = [&](size_t k, uint8_t low = 0x80, uint8_t high = 0xBF) {
    return byte(k) >= low && byte(k) <= high;
  };
  const uint8_t lead = byte(0);
  // The narrower second-byte ranges from here on refuse overlong forms (after E0 and F0),
  // surrogates (after ED) and values above U+10FFFF (after F4); C0, C1 and F5 upwards fall through
  // to 0.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead == 0xE0) return continuation(1, 0xA0) && continuation(2) ? 3 : 0;
  if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return continuation(1) && continuation(2) ? 3 : 0;
  if (lead == 0xED) return continuation(1, 0x80, 0x9F) && continuation(2) ? 3 : 0;
  if (lead == 0xF0) return continuation(1, 0x90) && continuation(2) && continuation(3) ? 4 : 0;
  if (lead >= 0xF1 && lead <= 0xF3) return continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
  if (lead == 0xF4) return continuation(1, 0x80, 0x8F) && continuation(2) && continuation(3) ? 4 : 0;
  return 0;
}

// Control bytes become blanks, anything that is neither printable ASCII nor
// well-formed UTF-8 becomes "?": a reason text is drawn by the menus.
std::string displaySafe(std::string text) {
  // This runs first, so the loop below meets no byte under 0x20: a line break in a reason text
  // becomes a blank, not a "?".
  for (char& c : text)
    if (uint8_t(c) < 0x20) c = ' ';
  std::string safe;
  for (size_t i = 0; i < text.size();) {
    if (uint8_t(text[i]) >= 0x20 && uint8_t(text[i]) <= 0x7E) {
      safe += text[i++];
    } else if (const size_t length = utf8SequenceLength(text, i)) {
      safe.append(text, i, length);
      i += length;
    } else {
      safe += '?';
      ++i;
    }
  }
  return safe;
}

std::string trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\n\f\v") - begin + 1);
}

void wipe(std::string& secret) { wipeSecret(secret); }

}  // namespace

// Built on the first call and destroyed at program exit, where the destructor stops a host that
// still runs.
NetplayHostControl& NetplayHostControl::instance() {
  static NetplayHostControl control;
  return control;
}

// The host must not be null, since start, stop, status and the destructor use it unchecked. An
// empty random function selects the system's random bytes.
NetplayHostControl::NetplayHostControl(std::unique_ptr<NetplayHost> host, std::function<bool(uint8_t*, size_t)> random)
    : m_host(std::move(host)), m_random(std::move(random)) {
  if (!m_random) m_random = [](uint8_t* buffer, size_t count) { return systemRandomBytes(buffer, count); };
}

// The host is stopped before the members go, so its network thread has ended by the time the host
// is destroyed.
NetplayHostControl::~NetplayHostControl() {
  std::lock_guard lock(m_mutex);
  m_host->stop();
  m_status.active = false;
  wipe(m_status.password);
  m_status.error.clear();
}

// Replaces whatever session was running, even when the new one then fails. The lock is held
// throughout, including the wait for the old network thread, so status() blocks meanwhile and
// nothing on that thread may call back into this control.
bool NetplayHostControl::start(const NetplayHostConfig& config, std::string& error) {
  std::lock_guard lock(m_mutex);
  m_host->stop();
  wipe(m_status.password);
  NetplayHostStatus status;
  status.port = config.port;
  status.listenAddress = config.listenAddress;
  // An empty password asks for a drawn one. A given one is passed on as it is, and the host
  // refuses it if it is outside its own 8 to 256 characters.
  status.password = config.password.empty() ? generatePassword(m_random) : config.password;
  std::string reason;
  bool started = false;
  if (status.password.empty()) {
    reason = "no hay numeros aleatorios para la contrasena";
  } else {
    NetplayHostConfig withPassword = config;
    withPassword.password = status.password;
    started = m_host->start(withPassword, reason);
  }
  if (started) {
    status.active = true;
    // Taken from the host once it listens, so the menus show the port in use and not just the one
    // asked for.
    status.port = m_host->port();
    status.addresses =
        config.listenAddress.empty() ? listLocalAddresses() : std::vector<std::string>{config.listenAddress};
    m_status = std::move(status);
    return true;
  }
  // The same cleaned text goes to the caller and into the stored status, where describeHostStatus
  // shows it until the next start or stop.
  error = status.error = displaySafe(reason);
  wipe(status.password);
  m_status = std::move(status);
  return false;
}

void NetplayHostControl::stop() {
  std::lock_guard lock(m_mutex);
  m_host->stop();
  m_status.active = false;
  wipe(m_status.password);
  m_status.error.clear();
}

// Returns a copy made under the lock. The guest fields are asked of the host at each call, because
// guests come and go on the network thread without m_status being updated.
NetplayHostStatus NetplayHostControl::status() {
  std::lock_guard lock(m_mutex);
  NetplayHostStatus copy = m_status;
  if (copy.active) {
    copy.guestConnected = m_host->guestConnected();
    copy.guestAddress = copy.guestConnected ? m_host->guestAddress() : std::string();
  }
  return copy;
}

int NetplayHostStatus::pageState(int request) const {
  // The in-game page reads the menu's copy of this status; one rule for both.
  MenuHostingStatus shown;
  shown.active = active;
  shown.guestConnected = guestConnected;
  shown.error = error;
  return hostingPageState(shown, request);
}

// Gives the dotted IPv4 addresses as numbers and leaves out any text that is not four decimal
// parts, such as an IPv6 listen address. Empty while not hosting.
std::vector<std::array<uint8_t, 4>> NetplayHostStatus::addressOctets() const {
  std::vector<std::array<uint8_t, 4>> result;
  if (!active) return result;
  for (const std::string& address : addresses) {
    std::array<uint8_t, 4> octets{};
    size_t position = 0;
    bool valid = true;
    for (int part = 0; part < 4 && valid; ++part) {
      // The last part takes all the rest of the text, so a fifth part leaves a dot inside it and
      // fails the digit check.
      const size_t end = part < 3 ? address.find('.', position) : address.size();
      if (end == std::string::npos) {
        valid = false;
        break;
      }
      const std::string text = address.substr(position, end - position);
      // At most three characters keeps atoi far from overflow; "007" is refused for its leading
      // zero, while "0" passes.
      valid = !text.empty() && text.size() <= 3 && (text.size() == 1 || text[0] != '0');
      for (char c : text) valid = valid && std::isdigit(uint8_t(c));
      if (valid) {
        const int value = std::atoi(text.c_str());
        valid = value <= 255;
        octets[size_t(part)] = uint8_t(value);
      }
      position = end + 1;
    }
    if (valid) result.push_back(octets);
  }
  return result;
}

// The order of the tests matters: an inactive host shows its error or "apagado", a connected guest
// comes before the waiting text, and only the waiting text can carry the password.
std::string describeHostStatus(const NetplayHostStatus& status, PasswordInText password) {
  if (!status.active)
    return status.error.empty() ? "Juego en red apagado"
                                : "Juego en red: no se puede ser anfitrion (" + status.error + ")";
  if (status.guestConnected) return "Juego en red: invitado conectado desde " + status.guestAddress + " (jugador 2)";
  std::string where;
  for (const std::string& address : status.addresses)
    where += (where.empty() ? "" : " o ") + address + ":" + std::to_string(status.port);
  // With no address found the text still names the port.
  if (where.empty()) where = "el puerto " + std::to_string(status.port);
  const std::string waiting = "Juego en red: esperando invitado en " + where;
  return password == PasswordInText::Shown ? waiting + " - clave " + status.password : waiting;
}

// An unset variable gives null, which std::string must not be built from. Unset and blank both end
// as the empty text, which openNetplayListener takes as all interfaces.
std::string defaultListenAddress() {
  const char* value = std::getenv("VELK_RED_ESCUCHAR");
  return value ? trimmed(value) : std::string();
}

// Ignores case and outer blanks, so " Media " is accepted. On false, preset keeps the value it
// had.
bool parseHostQualityPreset(const std::string& text, int& preset) {
  std::string value = trimmed(text);
  for (char& c : value) c = char(std::tolower(uint8_t(c)));
  if (value == "baja")
    preset = kQualityLow;
  else if (value == "media")
    preset = kQualityMedium;
  else if (value == "alta")
    preset = kQualityHigh;
  else
    return false;
  return true;
}

const char* hostQualityPresetName(int preset) {
  return preset == kQualityLow ? "baja" : preset == kQualityHigh ? "alta" : "media";
}

// An unknown preset gets the medium values, in step with hostQualityPresetName, which calls it
// "media".
HostQualitySettings hostQualityPresetSettings(int preset) {
  if (preset == kQualityLow) return {360, 4000, "auto"};
  if (preset == kQualityHigh) return {720, 15000, "auto"};
  return {540, 8000, "auto"};
}

// Returns a password of exactly kGeneratedPasswordSymbols symbols or an empty one, never a shorter
// one; start() reads empty as a failure of the random source.
std::string generatePassword(const std::function<bool(uint8_t*, size_t)>& random) {
  std::string password;
  if (!random) return password;
  for (int block = 0; block < kPasswordBlocks && password.size() < kGeneratedPasswordSymbols; ++block) {
    uint8_t bytes[16];
    if (!random(bytes, sizeof bytes)) {
      wipe(password);
      return password;
    }
    // 248 = 8 * 31: bytes above it are skipped so every symbol is equally
    // likely.
    for (uint8_t byte : bytes) {
      if (byte >= 248) continue;
      // The kept bytes 0 to 247 hit each of the 31 symbols eight times: 100 % 31 = 7 gives "H",
      // 247 % 31 = 30 gives "9".
      password += kPasswordAlphabet[byte % kAlphabetSize];
      if (password.size() == kGeneratedPasswordSymbols) break;
    }
    secureWipe(bytes, sizeof bytes);
  }
  if (password.size() < kGeneratedPasswordSymbols) wipe(password);
  return password;
}

}  // namespace velk::netplay
