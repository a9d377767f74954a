// The network options of the command line, host address texts and the
// address rules, as tables of argument lists and addresses.

#include "netplay/netplay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace velk::netplay {
namespace {

// `rest` is the argument list after the check, holding what the network options left for the rest
// of the program.
struct Parsed {
  bool ok;
  std::string error;
  NetplayArguments arguments;
  std::vector<std::string> rest;
};

// The list is taken by value because the check removes the options it recognises from it. A null
// `environment` stands for no password in the environment, which keeps the tests independent of
// the machine's own variables.
Parsed run(std::vector<std::string> list, const char* environment = nullptr) {
  Parsed parsed;
  parsed.ok = checkNetplayArguments(list, environment, parsed.arguments, parsed.error);
  parsed.rest = list;
  return parsed;
}

TEST(NetplayCommandLine, ModesAndValues) {
  {
    // The option after --invitado is not swallowed as its address: the host stays empty and the
    // form has to ask for it. Mode 2 is the guest, 1 the host and 0 no network play.
    const Parsed p = run({"--invitado", "--puerto", "5000"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.arguments.mode, 2u);
    EXPECT_EQ(p.arguments.hostAddress, "");
    EXPECT_EQ(p.arguments.port, 5000);
    EXPECT_TRUE(p.arguments.needsForm);
  }
  {
    // A port written in the address wins over --puerto, 6000 against 5000. With an address and a
    // four-character password, the guest's minimum, the form is not needed.
    const Parsed p = run({"--invitado", "192.168.1.5:6000", "--puerto", "5000", "--clave", "abcd"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.arguments.hostAddress, "192.168.1.5");
    EXPECT_EQ(p.arguments.port, 6000);
    EXPECT_FALSE(p.arguments.needsForm);
  }
  {
    // The network options sit between others on purpose: they are removed with their values, and
    // the remaining arguments keep their order. "0144" is read as decimal 144.
    const Parsed p =
        run({"juego.iso", "--anfitrion", "--rapido", "--clave", "ocho1234", "--imagen-alto", "0144", "--imagen-codec",
             "mjpeg", "--sonido-codec", "pcm", "--sonido-kbps", "", "--red-publicas", "-v"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.arguments.mode, 1u);
    EXPECT_EQ(p.arguments.imageHeight, 144);
    EXPECT_EQ(p.arguments.imageCodec, "mjpeg");
    EXPECT_EQ(p.arguments.soundCodec, "pcm");
    EXPECT_EQ(p.arguments.soundKbps, 128u);  // empty value: the initial one
    EXPECT_TRUE(p.arguments.publicAddresses);
    EXPECT_EQ(p.rest, (std::vector<std::string>{"juego.iso", "--rapido", "-v"}));
  }
  {
    const Parsed p = run({"--anfitrion"}, "desde-el-entorno");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.arguments.password, "desde-el-entorno");
  }
  {
    const Parsed p = run({"--invitado", "equipo"});  // no password at all: the form asks
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.arguments.needsForm);
  }
  {
    // A password in the environment without a mode is neither an error nor a reason to start
    // network play, unlike the --puerto option without a mode in the refusals below.
    std::vector<std::string> list = {"juego.iso", "-x"};
    NetplayArguments arguments;
    std::string error;
    EXPECT_TRUE(checkNetplayArguments(list, "ignorada", arguments, error));
    EXPECT_EQ(arguments.mode, 0u);
    EXPECT_EQ(list, (std::vector<std::string>{"juego.iso", "-x"}));
  }
}

TEST(NetplayCommandLine, Refusals) {
  // Shared by three causes: no password at all, 7 characters, and 257 characters.
  const std::string hostPassword =
      "la contrasena del anfitrion (--clave o VELK_RED_CLAVE) debe tener entre 8 y 256 caracteres";
  struct Case {
    std::vector<std::string> list;
    std::string error;
  };
  // Where several rules are broken, the table also fixes which one is reported: --anfitrion with
  // --invitado has no password either, yet the conflict of modes is named. An option's name is not
  // accepted as a value, so "--clave --anfitrion" lacks one. Numbers must be plain digits: "+144"
  // is refused although 144 is in range.
  const Case kCases[] = {
      {{"--anfitrion", "--invitado"}, "--anfitrion y --invitado no van juntos"},
      {{"--invitado", "--escuchar", "x"}, "--escuchar es solo para el anfitrion"},
      {{"--invitado", "--red-publicas"}, "--red-publicas es solo para el anfitrion"},
      {{"--invitado", "--imagen-kbps", "600"},
       "--imagen-alto, --imagen-kbps y --imagen-codec son solo para el anfitrion"},
      {{"--invitado", "--sonido-kbps", "64"}, "--sonido-codec y --sonido-kbps son solo para el anfitrion"},
      {{"--puerto", "5000"},
       "--puerto, --escuchar, --red-publicas, --clave, --imagen-* y --sonido-* van con --anfitrion o --invitado"},
      {{"--clave", "--anfitrion"}, "--clave necesita un valor"},
      {{"--anfitrion", "--puerto"}, "--puerto necesita un valor"},
      {{"--anfitrion"}, hostPassword},
      {{"--anfitrion", "--clave", "siete77"}, hostPassword},
      {{"--anfitrion", "--clave", std::string(257, 'x')}, hostPassword},
      {{"--invitado", "h", "--clave", "abc"},
       "la contrasena (--clave o VELK_RED_CLAVE) debe tener entre 4 y 256 caracteres"},
      {{"--anfitrion", "--clave", "ocho1234", "--imagen-alto", "541"}, "--imagen-alto debe ser par: 541"},
      {{"--anfitrion", "--clave", "ocho1234", "--imagen-alto", "+144"},
       "--imagen-alto debe ser un numero entre 144 y 1080: +144"},
      {{"--anfitrion", "--clave", "ocho1234", "--imagen-alto", "1082"},
       "--imagen-alto debe ser un numero entre 144 y 1080: 1082"},
      {{"--anfitrion", "--clave", "ocho1234", "--imagen-kbps", "1234567"},
       "--imagen-kbps debe ser un numero entre 500 y 50000: 1234567"},
      {{"--anfitrion", "--clave", "ocho1234", "--imagen-codec", "h265"},
       "--imagen-codec no valido: h265 (auto, h264_nvenc, h264_amf, h264_qsv, h264_mf, h264_vaapi, libx264, mjpeg o "
       "no)"},
      {{"--anfitrion", "--clave", "ocho1234", "--sonido-codec", "mp3"},
       "--sonido-codec no valido: mp3 (auto, opus, pcm o no)"},
      {{"--anfitrion", "--clave", "ocho1234", "--sonido-kbps", "31"},
       "--sonido-kbps debe ser un numero entre 32 y 256: 31"},
      {{"--anfitrion", "--clave", "ocho1234", "--puerto", "0"}, "puerto no valido: 0"},
      {{"--anfitrion", "--clave", "ocho1234", "--puerto", "65536"}, "puerto no valido: 65536"},
      {{"--anfitrion", "--clave", "ocho1234", "--puerto", "123456"}, "puerto no valido: 123456"},
      {{"--anfitrion", "--clave", "ocho1234", "--puerto", "12:34"}, "puerto no valido: 12:34"},
      {{"--anfitrion", "--clave", "ocho1234", "--puerto", ""}, "puerto no valido: "},
      {{"--invitado", "host:"}, "puerto no valido: "},
      {{"--invitado", "[::1"}, "falta ']' en [::1"},
      {{"--invitado", "[::1]x"}, "direccion no valida: [::1]x"},
      {{"--invitado", "[fe80:1]"}, "direccion no valida: [fe80:1]"},  // no IPv6 address in the brackets
      {{"--invitado", "[equipo]:50651"}, "direccion no valida: [equipo]:50651"},
      {{"--invitado", "mal/nombre"}, "direccion no valida: mal/nombre"},
  };
  for (const Case& c : kCases) {
    const Parsed p = run(c.list);
    EXPECT_FALSE(p.ok) << c.error;
    EXPECT_EQ(p.error, c.error);
  }
}

TEST(NetplayCommandLine, HostAddresses) {
  struct Case {
    const char* text;
    const char* host;
    uint16_t port;
    bool portGiven;
  };
  const Case kCases[] = {
      {"[fe80::1%3]:50651", "fe80::1%3", 50651, true},
      {"fe80::1", "fe80::1", 50650, false},
      {"[::1]", "::1", 50650, false},
      {"equipo.local", "equipo.local", 50650, false},
      {"10.0.0.2:1", "10.0.0.2", 1, true},
  };
  for (const Case& c : kCases) {
    std::string host, error;
    // `port` enters holding the default, which must survive when the text has none. `portGiven`
    // starts true so that the parser has to write false itself.
    uint16_t port = 50650;
    bool portGiven = true;
    ASSERT_TRUE(parseHostAddress(c.text, host, port, portGiven, error)) << c.text << ": " << error;
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(portGiven, c.portGiven);
  }
  std::string host, error;
  uint16_t port = 1;
  bool given = false;
  // 254 characters is one more than a DNS name can have.
  EXPECT_FALSE(parseHostAddress(std::string(254, 'a'), host, port, given, error));
  EXPECT_FALSE(parseHostAddress("", host, port, given, error));
}

std::vector<uint8_t> address(const char* text) {
  std::vector<uint8_t> bytes(16);
  if (inet_pton(AF_INET, text, bytes.data()) == 1) {
    bytes.resize(4);
    return bytes;
  }
  // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_EQ(inet_pton(AF_INET6, text, bytes.data()), 1) << text;
  return bytes;
}

TEST(NetplayCommandLine, PrivateAddressesAndTheirTexts) {
  struct Case {
    const char* address;
    bool isPrivate;
  };
  const Case kCases[] = {
      {"100.63.255.255", false},
      {"100.64.0.0", true},
      {"100.127.255.255", true},
      {"100.128.0.0", false},
      {"172.15.0.1", false},
      {"172.31.255.255", true},
      {"172.32.0.0", false},
      {"10.1.2.3", true},
      {"127.0.0.1", true},
      {"169.254.9.9", true},
      {"192.168.0.1", true},
      {"192.169.0.1", false},
      {"8.8.8.8", false},
      {"0.0.0.0", false},
      {"fe80::", true},
      {"febf::", true},
      {"fec0::", false},
      {"fd00::1", true},
      {"fc00::", true},
      {"::ffff:192.168.1.1", true},
      {"::ffff:8.8.8.8", false},
      {"::", false},
      {"::1", true},
      {"2001:db8::1", false},
  };
  for (const Case& c : kCases) {
    const auto bytes = address(c.address);
    EXPECT_EQ(isPrivateAddress(bytes.data(), bytes.size()), c.isPrivate) << c.address;
  }
  EXPECT_FALSE(isPrivateAddress(nullptr, 4));
  // The public IPv6 address is cut to its /64 prefix, while the private one is written whole,
  // without shortening its zeros. A mapped address is shown as plain IPv4.
  const struct {
    const char* address;
    const char* text;
  } kTexts[] = {
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"fd7a:115c:a1e0::1", "fd7a:115c:a1e0:0:0:0:0:1"},
      {"::ffff:192.168.1.1", "192.168.1.1"},
      {"203.0.113.7", "203.0.113.7"},
  };
  for (const auto& t : kTexts) {
    const auto bytes = address(t.address);
    EXPECT_EQ(netplayAddressText(bytes.data(), bytes.size()), t.text) << t.address;
  }
  // Neither 4 nor 16 bytes: no family fits, so the text is a placeholder and not an error.
  const uint8_t five[5] = {};
  EXPECT_EQ(netplayAddressText(five, 5), "?");
}

}  // namespace
}  // namespace velk::netplay
