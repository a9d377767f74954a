// The network options of the command line (--anfitrion, --invitado and the
// options that go with them), host address texts, and the address rules of
// admission and of the logs.

#include "netplay/codecs.h"
#include "netplay/netplay.h"

#include <algorithm>
#include <cstdio>

namespace velk::netplay {
namespace {

// The length bounds let callers pass the text to std::stoul without it throwing: a minimum of 1
// rules out the empty text, and the 5 or 6 digits they allow fit an unsigned long. Signs, blanks
// and hex prefixes fail, while leading zeros pass, so "00080" reads as 80.
bool isDigits(const std::string& text, size_t minimum, size_t maximum) {
  if (text.size() < minimum || text.size() > maximum) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Writes port only on success, so the caller's default survives a refused text. The digit test has
// to stay first in the condition, because it guards the std::stoul calls after it. "0" and "65536"
// are both refused.
bool parsePort(const std::string& text, uint16_t& port, std::string& error) {
  if (!isDigits(text, 1, 5) || std::stoul(text) < 1 || std::stoul(text) > 65535) {
    error = "puerto no valido: " + text;
    return false;
  }
  port = uint16_t(std::stoul(text));
  return true;
}

bool startsWithDashes(const std::string& text) { return text.size() >= 2 && text[0] == '-' && text[1] == '-'; }

// The colon admits bare IPv6 addresses and the percent sign an IPv6 zone, as in fe80::1%eth0.
// Brackets, blanks, slashes and bytes outside ASCII are refused.
bool isHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '_' || c == '%';
}

bool isPrivateV4(const uint8_t* a) {
  return a[0] == 10 || a[0] == 127 || (a[0] == 100 && (a[1] & 0xC0) == 64) || (a[0] == 169 && a[1] == 254) ||
         (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168);
}

// Recognises an IPv4 address carried in IPv6 form: ten zero bytes, two of 0xFF, then the IPv4
// bytes from offset 12. Callers must have checked that the length is 16.
bool isMappedV4(const uint8_t* a) {
  for (int i = 0; i < 10; ++i) {
    if (a[i] != 0) return false;
  }
  return a[10] == 0xFF && a[11] == 0xFF;
}

std::string dotted(const uint8_t* a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

// Which options were seen; values kept as given until they are checked.
struct Seen {
  // The flags are separate from the texts because an option given with an empty value still counts
  // as seen: it can break the host-only rules even where the empty value itself leaves a default
  // in place.
  bool host = false, guest = false, port = false, listen = false, publicAddresses = false, password = false;
  bool imageHeight = false, imageKbps = false, imageCodec = false, soundCodec = false, soundKbps = false;
  std::string guestAddress, portText, imageHeightText, imageKbpsText, soundKbpsText;
};

}  // namespace

// On success index is left on the value, so the caller's loop steps past it. A following argument
// with two leading dashes is taken for the next option, so "--clave --puerto" fails; a value such
// as "-5" passes here and is left to the later checks.
bool parseOptionValue(const std::vector<std::string>& arguments, size_t& index, const std::string& option,
                      std::string& value, std::string& error) {
  if (index + 1 >= arguments.size() || startsWithDashes(arguments[index + 1])) {
    error = option + " necesita un valor";
    return false;
  }
  value = arguments[++index];
  return true;
}

// Both bounds are inclusive and value is untouched on failure. At most six digits are read, which
// covers the largest maximum passed in this file, 50000.
bool parseNumberInRange(const std::string& text, const std::string& option, uint32_t minimum, uint32_t maximum,
                        uint32_t& value, std::string& error) {
  if (isDigits(text, 1, 6)) {
    const unsigned long number = std::stoul(text);
    if (number >= minimum && number <= maximum) {
      value = uint32_t(number);
      return true;
    }
  }
  error =
      option + " debe ser un numero entre " + std::to_string(minimum) + " y " + std::to_string(maximum) + ": " + text;
  return false;
}

// Accepts a bare name or address, name:port and [IPv6]:port. port keeps the caller's value when
// the text has none, and portGiven tells the two cases apart. host may already be overwritten when
// false is returned, so callers should not use it after a failure.
bool parseHostAddress(const std::string& text, std::string& host, uint16_t& port, bool& portGiven, std::string& error) {
  portGiven = false;
  std::string portText;
  bool havePort = false;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) {
      error = "falta ']' en " + text;
      return false;
    }
    host = text.substr(1, close - 1);
    // Brackets hold an IPv6 address, which has two colons at least. A name
    // with one colon in them would be saved without the brackets (red.ini
    // keeps IPv6 bare) and read back as a name and a port.
    if (std::count(host.begin(), host.end(), ':') < 2) {
      error = "direccion no valida: " + text;
      return false;
    }
    // Nothing after the bracket means no port. Otherwise a colon must follow: "[fe80::1]:6000"
    // gives port 6000, "[fe80::1]6000" is refused, and "[fe80::1]:" fails later in parsePort
    // because its port text is empty.
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') {
        error = "direccion no valida: " + text;
        return false;
      }
      portText = text.substr(close + 2);
      havePort = true;
    }
  } else {
    const size_t colon = text.find(':');
    // Exactly one colon separates a host from a port. With two or more, the whole text is taken as
    // an unbracketed IPv6 address, so "fe80::1:6000" is all host and carries no port.
    if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
      host = text.substr(0, colon);
      portText = text.substr(colon + 1);
      havePort = true;
    } else {
      host = text;
    }
  }
  // Applies to all the shapes above, so ":6000" is refused here for its empty host. This checks
  // length and characters only; whether the name exists is not looked at.
  bool hostValid = !host.empty() && host.size() <= 253;
  for (char c : host) hostValid = hostValid && isHostCharacter(c);
  if (!hostValid) {
    error = "direccion no valida: " + text;
    return false;
  }
  if (havePort) {
    if (!parsePort(portText, port, error)) return false;
    portGiven = true;
  }
  return true;
}

bool isPrivateAddress(const uint8_t* address, size_t length) {
  if (address == nullptr) return false;
  if (length == 4) return isPrivateV4(address);
  if (length != 16) return false;
  if (isMappedV4(address)) return isPrivateV4(address + 12);
  bool loopback = address[15] == 1;
  for (int i = 0; i < 15; ++i) loopback = loopback && address[i] == 0;
  // Besides ::1, accepts fc00::/7 (first byte 0xFC or 0xFD) and link-local fe80::/10 (0xFE, then
  // 0x80 to 0xBF).
  return loopback || (address[0] & 0xFE) == 0xFC || (address[0] == 0xFE && (address[1] & 0xC0) == 0x80);
}

// Private IPv6 addresses are written with all eight groups, public ones cut to their /64 prefix,
// so the interface half stays out of the text: 2001:db8:1:2:a:b:c:d becomes "2001:db8:1:2::/64".
// IPv4 is written whole. Runs of zeros are not shortened, so ::1 reads 0:0:0:0:0:0:0:1.
std::string netplayAddressText(const uint8_t* address, size_t length) {
  if (address == nullptr || (length != 4 && length != 16)) return "?";
  if (length == 4) return dotted(address);
  if (isMappedV4(address)) return dotted(address + 12);
  const int groups = isPrivateAddress(address, length) ? 8 : 4;
  std::string text;
  for (int i = 0; i < groups; ++i) {
    char group[8];
    // The longest group is a colon, four hex digits and the terminator, 6 bytes of the 8.
    std::snprintf(group, sizeof group, "%s%x", i ? ":" : "", unsigned(address[2 * i] << 8 | address[2 * i + 1]));
    text += group;
  }
  return groups == 8 ? text : text + "::/64";
}

// Works in two passes: the loop collects options in whatever order they come, then the checks run
// once it is known whether this is a host or a guest. error must be empty on entry, since the
// guest branch tests it to detect a conflict. out may be partly filled when false is returned;
// arguments is replaced only on success with a mode chosen.
bool checkNetplayArguments(std::vector<std::string>& arguments, const char* passwordFromEnvironment,
                           NetplayArguments& out, std::string& error) {
  Seen seen;
  std::vector<std::string> rest;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::string value;
    // Captures i by reference, so reading a value also advances the loop. argument stays bound to
    // the option's own element, which keeps the option name right in the error text.
    auto take = [&](bool& flag, std::string* into) {
      if (!parseOptionValue(arguments, i, argument, value, error)) return false;
      flag = true;
      if (into != nullptr) *into = value;
      return true;
    };
    if (argument == "--anfitrion") {
      seen.host = true;
    } else if (argument == "--invitado") {
      seen.guest = true;
      // The address is optional: "--invitado --puerto 6000" leaves it empty, which later asks for
      // the form.
      if (i + 1 < arguments.size() && !startsWithDashes(arguments[i + 1])) seen.guestAddress = arguments[++i];
    } else if (argument == "--red-publicas") {
      seen.publicAddresses = true;
    } else if (argument == "--puerto") {
      if (!take(seen.port, &seen.portText)) return false;
    } else if (argument == "--escuchar") {
      if (!take(seen.listen, &out.listenAddress)) return false;
    } else if (argument == "--clave") {
      if (!take(seen.password, &out.password)) return false;
    } else if (argument == "--imagen-alto") {
      if (!take(seen.imageHeight, &seen.imageHeightText)) return false;
    } else if (argument == "--imagen-kbps") {
      if (!take(seen.imageKbps, &seen.imageKbpsText)) return false;
    } else if (argument == "--imagen-codec") {
      if (!take(seen.imageCodec, nullptr)) return false;
      // An empty value keeps the codec already in out, as if no choice had been made.
      if (!value.empty()) out.imageCodec = value;
    } else if (argument == "--sonido-codec") {
      if (!take(seen.soundCodec, nullptr)) return false;
      if (!value.empty()) out.soundCodec = value;
    } else if (argument == "--sonido-kbps") {
      if (!take(seen.soundKbps, &seen.soundKbpsText)) return false;
    } else {
      rest.push_back(argument);
    }
    // value may have held the password, and its copy in out is already made.
    secureWipe(value.data(), value.size());
  }

  const bool pictureOptions = seen.imageHeight || seen.imageKbps || seen.imageCodec;
  const bool soundOptions = seen.soundCodec || seen.soundKbps;
  if (seen.host && seen.guest) {
    error = "--anfitrion y --invitado no van juntos";
    return false;
  }
  if (seen.guest) {
    if (seen.listen)
      error = "--escuchar es solo para el anfitrion";
    else if (seen.publicAddresses)
      error = "--red-publicas es solo para el anfitrion";
    else if (pictureOptions)
      error = "--imagen-alto, --imagen-kbps y --imagen-codec son solo para el anfitrion";
    else if (soundOptions)
      error = "--sonido-codec y --sonido-kbps son solo para el anfitrion";
    if (!error.empty()) return false;
  }
  if (!seen.host && !seen.guest) {
    if (seen.port || seen.listen || seen.publicAddresses || seen.password || pictureOptions || soundOptions) {
      error = "--puerto, --escuchar, --red-publicas, --clave, --imagen-* y --sonido-* van con --anfitrion o --invitado";
      return false;
    }
    // No network option was seen, so arguments needs no change.
    out.mode = 0;
    return true;
  }

  uint32_t number = 0;
  if (!seen.imageHeightText.empty()) {
    if (!parseNumberInRange(seen.imageHeightText, "--imagen-alto", 144, 1080, number, error)) return false;
    // The range check alone would let odd heights such as 541 through.
    if (number & 1) {
      error = "--imagen-alto debe ser par: " + seen.imageHeightText;
      return false;
    }
    out.imageHeight = uint16_t(number);
  }
  if (!seen.imageKbpsText.empty()) {
    if (!parseNumberInRange(seen.imageKbpsText, "--imagen-kbps", 500, 50000, number, error)) return false;
    out.imageKbps = number;
  }
  // "no", "auto" or one of the encoders the host tries.
  std::string known = "auto";
  // Checks the value in out even when the option was absent, and for guests too, so the defaults
  // must also be accepted names.
  bool imageCodecKnown = out.imageCodec == "auto" || out.imageCodec == "no";
  for (const char* name : kImageEncoderNames) {
    imageCodecKnown = imageCodecKnown || out.imageCodec == name;
    known += std::string(", ") + name;
  }
  if (!imageCodecKnown) {
    error = "--imagen-codec no valido: " + out.imageCodec + " (" + known + " o no)";
    return false;
  }
  if (out.soundCodec != "auto" && out.soundCodec != "opus" && out.soundCodec != "pcm" && out.soundCodec != "no") {
    error = "--sonido-codec no valido: " + out.soundCodec + " (auto, opus, pcm o no)";
    return false;
  }
  if (!seen.soundKbpsText.empty()) {
    if (!parseNumberInRange(seen.soundKbpsText, "--sonido-kbps", 32, 256, number, error)) return false;
    out.soundKbps = number;
  }
  if (seen.port && !parsePort(seen.portText, out.port, error)) return false;
  if (seen.guest && !seen.guestAddress.empty()) {
    bool portGiven = false;
    if (!parseHostAddress(seen.guestAddress, out.hostAddress, out.port, portGiven, error)) return false;
  }
  // The option takes precedence; the environment counts only when --clave was not given at all.
  if (!seen.password && passwordFromEnvironment != nullptr) out.password = passwordFromEnvironment;
  // A host must have a password. A guest may leave it out, since needsForm then has it typed in,
  // but one that is given must meet the length limits.
  const bool checkPassword = seen.host || !out.password.empty();
  if (seen.guest) out.needsForm = out.hostAddress.empty() || out.password.empty();
  if (checkPassword) {
    const size_t minimum = seen.host ? 8 : 4;
    if (out.password.size() < minimum || out.password.size() > 256) {
      error = std::string(seen.host ? "la contrasena del anfitrion" : "la contrasena") +
              " (--clave o VELK_RED_CLAVE) debe tener entre " + std::to_string(minimum) + " y 256 caracteres";
      return false;
    }
  }
  out.publicAddresses = seen.publicAddresses;
  out.mode = seen.host ? 1 : 2;
  // Wiping comes before the move, which would otherwise drop the old strings with their contents
  // intact. rest holds only the arguments not recognised here, for the rest of the program to
  // read.
  for (std::string& argument : arguments) wipeSecret(argument);  // the --clave value among them
  arguments = std::move(rest);
  return true;
}

// The limits and encoder names are written out by hand, so a change to the ranges in
// checkNetplayArguments or to kImageEncoderNames has to be repeated here.
const char* netplayUsageText() {
  return "  --anfitrion                 juega como anfitrion de un invitado en red (jugador 2)\n"
         "  --invitado [direccion]      se une a un anfitrion (direccion, direccion:puerto o [IPv6]:puerto)\n"
         "  --puerto N                  puerto TCP (50650)\n"
         "  --escuchar DIRECCION        anfitrion: direccion en la que escucha (todas)\n"
         "  --red-publicas              anfitrion: admite invitados de direcciones publicas\n"
         "  --clave TEXTO               contrasena (anfitrion 8 a 256 caracteres, invitado 4 a 256); mejor en\n"
         "                              VELK_RED_CLAVE o en el formulario del invitado: los argumentos se ven\n"
         "                              en la lista de procesos\n"
         "  --imagen-alto N             anfitrion: alto de la imagen enviada, par, 144 a 1080 (540)\n"
         "  --imagen-kbps N             anfitrion: 500 a 50000 (8000)\n"
         "  --imagen-codec NOMBRE       anfitrion: auto, h264_nvenc, h264_amf, h264_qsv, h264_mf, h264_vaapi,\n"
         "                              libx264, mjpeg o no\n"
         "  --sonido-codec NOMBRE       anfitrion: auto, opus, pcm o no\n"
         "  --sonido-kbps N             anfitrion: 32 a 256 (128)\n";
}

}  // namespace velk::netplay
