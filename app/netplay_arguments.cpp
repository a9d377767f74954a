/*
 * Parses the network options out of the command line into a NetplayCommandLine and checks how they
 * combine. checkNetplayArguments walks the arguments once, storing values and noting which kinds
 * of option it saw, and judges the combinations afterwards, so their order does not matter.
 * parseNumber and oneOf vet the values. Arguments it does not know are collected and replace the
 * caller's list once a host or guest start is accepted.
 */
#include "netplay_arguments.h"

#include <cstdlib>

namespace velk {
namespace {

// Writes value only on success. The text must be a number to its last character: "80a" stops at
// the 'a' and is refused. An overflowing number is clamped by strtol to the limits of long, which
// lie outside the ranges used here, so it is refused too.
bool parseNumber(const std::string& text, long minimum, long maximum, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || number < minimum || number > maximum) return false;
  value = number;
  return true;
}

bool oneOf(const std::string& value, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (value == name) return true;
  return false;
}

}  // namespace

std::string netplayUsageLines() {
  return "[red] uso: --anfitrion [--escuchar <direccion>] [--puerto N] [--red-publicas]\n"
         "[red]      --clave <contrasena de 8 o mas>\n"
         "[red]      [--imagen-alto 144-1080] [--imagen-kbps 500-50000]\n"
         "[red]      [--imagen-codec auto|h264_nvenc|h264_amf|h264_qsv|h264_mf|mjpeg|no]\n"
         "[red]      [--sonido-codec auto|opus|pcm|no] [--sonido-kbps 32-256]\n"
         "[red]      --invitado [<direccion>[:puerto]] [--puerto N] [--clave <contrasena>]\n";
}

// On false, error holds the message and args is unchanged, but line may already carry values from
// the options read so far.
bool checkNetplayArguments(std::vector<std::string>& args, const char* passwordFromEnv,
                           NetplayCommandLine& line, std::string& error) {
  bool host = false, guest = false, otherOption = false, listen = false, publicFlag = false;
  bool imageOption = false, soundOption = false, passwordGiven = false;
  std::vector<std::string> rest;
  // Takes i by reference, so the loop continues after the value. The next argument is taken
  // whatever it looks like, even one starting with "--".
  auto valueOf = [&](size_t& i, std::string& out) -> bool {
    if (i + 1 >= args.size()) {
      error = args[i] + " necesita un valor";
      return false;
    }
    out = args[++i];
    return true;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string value;
    long number = 0;
    if (a == "--anfitrion") {
      host = true;
    } else if (a == "--invitado") {
      guest = true;
      // The address is optional: an argument that starts another option or names a disc image is
      // left for the loop to handle.
      if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0 && args[i + 1].find(".iso") == std::string::npos &&
          args[i + 1].find(".ISO") == std::string::npos) {
        std::string address = args[++i];
        const size_t colon = address.rfind(':');
        // Splits off a port only when there is exactly one colon: "pc:6000" gives "pc" and 6000,
        // while an IPv6 literal with several colons stays whole.
        if (colon != std::string::npos && address.find(':') == colon) {
          if (!parseNumber(address.substr(colon + 1), 1, 65535, number)) {
            error = "puerto no valido: " + address.substr(colon + 1);
            return false;
          }
          line.port = uint16_t(number);
          address = address.substr(0, colon);
        }
        line.hostAddress = address;
      }
    } else if (a == "--puerto") {
      otherOption = true;
      if (!valueOf(i, value)) return false;
      if (!parseNumber(value, 1, 65535, number)) {
        error = "puerto no valido: " + value;
        return false;
      }
      line.port = uint16_t(number);
    } else if (a == "--escuchar") {
      otherOption = listen = true;
      if (!valueOf(i, line.listenAddress)) return false;
    } else if (a == "--red-publicas") {
      otherOption = publicFlag = true;
      line.publicAddresses = true;
    } else if (a == "--clave") {
      otherOption = passwordGiven = true;
      if (!valueOf(i, line.password)) return false;
    } else if (a == "--imagen-alto") {
      otherOption = imageOption = true;
      if (!valueOf(i, value)) return false;
      // The low bit rejects odd heights: 541 is in range but refused.
      if (!parseNumber(value, 144, 1080, number) || (number & 1)) {
        error = "--imagen-alto debe ser par y estar entre 144 y 1080";
        return false;
      }
      line.imageHeight = uint16_t(number);
    } else if (a == "--imagen-kbps") {
      otherOption = imageOption = true;
      if (!valueOf(i, value)) return false;
      if (!parseNumber(value, 500, 50000, number)) {
        error = "--imagen-kbps debe estar entre 500 y 50000";
        return false;
      }
      line.imageKbps = uint32_t(number);
    } else if (a == "--imagen-codec") {
      otherOption = imageOption = true;
      if (!valueOf(i, value)) return false;
      if (!oneOf(value, {"auto", "h264_nvenc", "h264_amf", "h264_qsv", "h264_mf", "mjpeg", "no"})) {
        error = "--imagen-codec no valido: " + value;
        return false;
      }
      line.imageCodec = value;
    } else if (a == "--sonido-codec") {
      otherOption = soundOption = true;
      if (!valueOf(i, value)) return false;
      if (!oneOf(value, {"auto", "opus", "pcm", "no"})) {
        error = "--sonido-codec no valido: " + value;
        return false;
      }
      line.soundCodec = value;
    } else if (a == "--sonido-kbps") {
      otherOption = soundOption = true;
      if (!valueOf(i, value)) return false;
      if (!parseNumber(value, 32, 256, number)) {
        error = "--sonido-kbps debe estar entre 32 y 256";
        return false;
      }
      line.soundKbps = uint32_t(number);
    } else {
      rest.push_back(a);
    }
  }
  // Without a role the network options have no meaning, so one of them alone is an error. If there
  // were none, args needs no rewriting.
  if (!host && !guest) {
    if (otherOption) {
      error = "--puerto, --escuchar, --red-publicas, --clave, --imagen-* y --sonido-* van con --anfitrion o --invitado";
      return false;
    }
    return true;
  }
  if (host && guest) {
    error = "--anfitrion y --invitado no van juntos";
    return false;
  }
  if (guest) {
    if (listen) return error = "--escuchar es solo para el anfitrion", false;
    if (publicFlag) return error = "--red-publicas es solo para el anfitrion", false;
    if (imageOption) return error = "--imagen-alto, --imagen-kbps y --imagen-codec son solo para el anfitrion", false;
    if (soundOption) return error = "--sonido-codec y --sonido-kbps son solo para el anfitrion", false;
  }
  // The command line wins over the environment, even when --clave was given an empty value.
  if (!passwordGiven && passwordFromEnv) line.password = passwordFromEnv;
  const size_t minimum = host ? 8 : 4;
  // A guest may leave the password out, because the connection form can ask for it; a host with
  // none fails the minimum of 8.
  const bool emptyGuestPassword = guest && line.password.empty();
  if (!emptyGuestPassword && (line.password.size() < minimum || line.password.size() > 256)) {
    error = std::string(host ? "la contrasena del anfitrion" : "la contrasena") +
            " (--clave o VELK_RED_CLAVE) debe tener entre " + std::to_string(minimum) + " y 256 caracteres";
    return false;
  }
  line.mode = host ? 1 : 2;
  // The form opens when either part is missing: "--invitado pc" with no password from either
  // source still shows it.
  if (guest && (line.hostAddress.empty() || line.password.empty())) line.showConnectForm = true;
  args = std::move(rest);
  return true;
}

}  // namespace velk
