// red.ini (reading, the written form, a save read back in a temporary
// folder) and the guest script's grammar, error texts and runner.

#include "netplay/guest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"

namespace velk::netplay {
namespace {

TEST(NetplayIniTest, ReadsKeysAndSkipsWhatIsNotValid) {
  const struct {
    const char* text;
    const char* address;
    uint16_t port;
  } cases[] = {
      {"", "", 50650},
      {"\xEF\xBB\xBF# c\r\ndireccion = 10.0.0.5\r\nPUERTO = 50700\r\n", "10.0.0.5", 50700},
      {"direccion = 10.0.0.5:50700\npuerto=1\n", "", 1},            // a port on the address line
      {"direccion = fe80::1\npuerto = 65535\n", "fe80::1", 65535},  // IPv6 without brackets
      {"direccion = [fe80::1]\n", "fe80::1", 50650},
      {"direccion = [fe80:1]\n", "", 50650},  // no IPv6 address: it would be saved as a name and a port
      {"direccion = a\ndireccion = b\n", "b", 50650},               // the later line wins
      {"puerto = 0\n", "", 50650},
      {"puerto = 65536\n", "", 50650},
      {"puerto = 123456\n", "", 50650},
      {"puerto = 12ab\n", "", 50650},
      {"#puerto = 1\npuerto 2\notra = 3\n", "", 50650},
      {"direccion = bad name\n", "", 50650},
      {"  Direccion\t=\thost.lan  \npuerto = 00080", "host.lan", 80},  // no final line feed
  };
  for (const auto& c : cases) {
    const NetplayIniSettings settings = parseNetplayIniText(c.text);
    EXPECT_EQ(settings.address, c.address) << c.text;
    EXPECT_EQ(settings.port, c.port) << c.text;
  }
}

TEST(NetplayIniTest, SavesFourLinesWithoutThePasswordAndReadsThemBack) {
  const test_support::TempFolder temp("vexra-red-ini-");
  ASSERT_FALSE(temp.path().empty());
  const std::filesystem::path& folder = temp.path();
  // The test never creates the "config" subfolder itself, yet the save below has to succeed.
  const std::filesystem::path path = netplayIniPath(folder / "config");
  EXPECT_EQ(path.filename(), "red.ini");
  EXPECT_EQ(netplayIniPath({}), std::filesystem::path("config") / "red.ini");

  // Must run before the save: it needs the file to be absent, and shows that loading then falls
  // back to defaults.
  EXPECT_EQ(loadNetplayIni(path).port, 50650);  // missing: defaults
  // Starts with old text so that the check after the save proves that success empties the error.
  std::string error = "old";
  ASSERT_TRUE(saveNetplayIni(path, {"192.168.1.7", 50651}, error)) << error;
  EXPECT_TRUE(error.empty());
  // Binary mode keeps line ends untranslated, so the comparison is byte for byte and a stray
  // carriage return would show.
  std::ifstream file(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "# Juego en red (Vexra.exe --invitado): la ultima direccion y el puerto del anfitrion a los que se\n"
            "# conecto este PC. La contrasena no se guarda nunca.\n"
            "direccion = 192.168.1.7\n"
            "puerto = 50651\n");
  const NetplayIniSettings back = loadNetplayIni(path);
  EXPECT_EQ(back.address, "192.168.1.7");
  // 50651 differs from the default 50650 on purpose: a load that silently fell back to defaults
  // could not pass.
  EXPECT_EQ(back.port, 50651);
}

TEST(GuestScriptTest, ParsesEntries) {
  std::vector<GuestScriptEntry> entries;
  std::string error;
  // Blanks and tabs around an entry are dropped. Delays take any floating-point spelling: 0x1p1 is
  // 1 x 2^1 = 2.0 seconds, and 1e-1 keeps its own minus sign.
  ASSERT_TRUE(
      parseGuestScript(" conectado#2+1.5:cruz:0.5 ,\tformulario+0x1p1:cerrar,error+0:captura,"
                       "conectando+1e-1:select",
                       entries, error))
      << error;
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].event, "conectado");
  EXPECT_EQ(entries[0].occurrence, 2);
  EXPECT_DOUBLE_EQ(entries[0].delay, 1.5);
  // Buttons are a bit mask, not an index: "cruz" is bit 14, and "select" below is bit 0, hence 1u.
  EXPECT_EQ(entries[0].buttons, 1u << 14);
  EXPECT_DOUBLE_EQ(entries[0].duration, 0.5);
  // "cerrar" and "captura" stand in the button's place but set a flag of their own.
  EXPECT_TRUE(entries[1].close);
  EXPECT_DOUBLE_EQ(entries[1].delay, 2.0);
  EXPECT_TRUE(entries[2].capture);
  EXPECT_EQ(entries[3].buttons, 1u);
  // An entry without a duration is held for 0.2 seconds.
  EXPECT_DOUBLE_EQ(entries[3].duration, 0.2);

  // The list still holds the four entries from above, so this also shows that a good parse
  // replaces the list instead of adding to it. An empty script is valid and means no entries.
  ASSERT_TRUE(parseGuestScript("", entries, error));
  EXPECT_TRUE(entries.empty());
}

// The entry column is what the error quotes, which is the failing entry and not the whole script.
// A trailing or doubled comma makes an empty entry, quoted as '', and one bad entry refuses the
// script even when those before it are good.
TEST(GuestScriptTest, RefusesMalformedEntriesAndKeepsTheOldList) {
  const struct {
    const char* text;
    const char* entry;
    const char* reason;
  } cases[] = {
      {"conectado#0+1:cruz", "conectado#0+1:cruz", "#n debe ser un numero de 1 en adelante"},
      {"conectado#1234567+1:cruz", "conectado#1234567+1:cruz", "#n debe ser un numero de 1 en adelante"},
      {"conectado#x+1:cruz", "conectado#x+1:cruz", "#n debe ser un numero de 1 en adelante"},
      {"conectado+-1:cruz", "conectado+-1:cruz", "retraso en segundos, 0 o mas"},
      {"conectado+inf:cruz", "conectado+inf:cruz", "retraso en segundos, 0 o mas"},
      {"conectado+1s:cruz", "conectado+1s:cruz", "retraso en segundos, 0 o mas"},
      {"conectado+1:cruz:0", "conectado+1:cruz:0", "duracion en segundos, mas de 0"},
      {"conectado+1:cruz:nan", "conectado+1:cruz:nan", "duracion en segundos, mas de 0"},
      {"conectado+1:CRUZ", "conectado+1:CRUZ", "boton desconocido"},
      {"conectad+1:cruz", "conectad+1:cruz", "evento desconocido"},
      {"conectado+1:cruz,", "", "se espera evento[#n]+retraso:boton[:duracion]"},
      {"conectado+1:cruz,,error+0:cerrar", "", "se espera evento[#n]+retraso:boton[:duracion]"},
      {"conectado:1+cruz", "conectado:1+cruz", "se espera evento[#n]+retraso:boton[:duracion]"},
  };
  for (const auto& c : cases) {
    // A one-entry list with a marker name goes in, so a parser that cleared or half filled the
    // output before failing would be caught below.
    std::vector<GuestScriptEntry> entries(1);
    entries[0].event = "kept";
    std::string error;
    EXPECT_FALSE(parseGuestScript(c.text, entries, error)) << c.text;
    EXPECT_EQ(error, std::string("VELK_INVITADO_GUION: entrada no valida '") + c.entry + "' (" + c.reason + ")");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].event, "kept");
  }
}

// ASSERT_TRUE cannot be used here, because it returns without a value and this function must
// return a runner. With EXPECT_TRUE a bad script still marks the test as failed.
GuestScriptRunner runnerFor(const char* script) {
  std::vector<GuestScriptEntry> entries;
  std::string error;
  EXPECT_TRUE(parseGuestScript(script, entries, error)) << error;
  return GuestScriptRunner(std::move(entries));
}

TEST(GuestScriptTest, TheRunnerArmsOnTheNamedOccurrenceAndActsOnce) {
  GuestScriptRunner runner = runnerFor("conectado#2+1.5:cruz:0.5");
  runner.onEvent("conectado", 0.0);
  // 2.0 is already past 0.0 + 1.5, so a press here would mean the first occurrence had counted.
  EXPECT_EQ(runner.step(2.0).buttons, 0);  // the first "conectado" does not arm it
  // Another event in between neither counts as an occurrence nor resets the count.
  runner.onEvent("desconectado", 3.0);
  runner.onEvent("conectado", 10.0);
  // The second "conectado" comes at 10.0, so the press starts at 10.0 + 1.5 = 11.5 and ends at
  // 11.5 + 0.5 = 12.0. The start belongs to the press and the end does not.
  EXPECT_EQ(runner.step(11.4).buttons, 0);
  EXPECT_EQ(runner.step(11.5).buttons, 1u << 14);
  EXPECT_EQ(runner.step(11.9).buttons, 1u << 14);
  EXPECT_EQ(runner.step(12.0).buttons, 0);
  runner.onEvent("conectado", 20.0);  // never re-armed
  EXPECT_EQ(runner.step(22.0).buttons, 0);

  // The 0.01 s press is shorter than the 0.1 s between steps, yet it must be seen by exactly one
  // step: neither lost nor stretched.
  GuestScriptRunner quick = runnerFor("conectado+0:cruz:0.01");
  quick.onEvent("conectado", 1.0);
  int held = 0;
  for (int i = 0; i < 10; ++i) held += quick.step(1.0 + 0.1 * i).buttons != 0;
  EXPECT_EQ(held, 1);

  GuestScriptRunner late = runnerFor("conectado+0:start:0.1");
  late.onEvent("conectado", 0.0);
  // By the clock the press would have run from 0.0 to 0.1, but no step came in that time. It is
  // still delivered at 5.0, with "start" as bit 3, and released by the next step.
  EXPECT_EQ(late.step(5.0).buttons, 1u << 3);  // the first step after firing, however late
  EXPECT_EQ(late.step(5.1).buttons, 0);
}

TEST(GuestScriptTest, CapturesAndCloseComeOnTheirOwnSteps) {
  GuestScriptRunner runner = runnerFor("conectado+1:captura,conectado+2:captura,formulario+0:cerrar");
  runner.onEvent("conectado", 0.0);
  EXPECT_EQ(runner.step(0.5).captures, 0);
  // The count covers this step alone, not a running total, so it drops back to 0 at 1.5.
  EXPECT_EQ(runner.step(1.0).captures, 1);
  EXPECT_EQ(runner.step(1.5).captures, 0);
  // The second capture was due at 2.0, between two steps, and comes with the first step after
  // that.
  EXPECT_EQ(runner.step(2.5).captures, 1);
  EXPECT_EQ(runner.step(3.0).captures, 0);
  // Time alone does not arm an entry: "formulario" has not happened yet.
  EXPECT_FALSE(runner.step(3.0).close);
  runner.onEvent("formulario", 4.0);
  // A delay of 0 acts on a step at the event's own time, and the close is reported once.
  EXPECT_TRUE(runner.step(4.0).close);
  EXPECT_FALSE(runner.step(4.1).close);
}

TEST(GuestScriptTest, StatesRaiseTheirEvents) {
  // Indexed by state number. States 0 and 7 raise no event, so a caller has to expect a null
  // pointer.
  const char* expected[] = {nullptr,     "conectando",   "contrasena", "conectado",
                            "rechazado", "desconectado", "error",      nullptr};
  for (uint32_t state = 0; state < 8; ++state) {
    const char* event = scriptEventForState(state);
    if (expected[state] == nullptr) {
      EXPECT_EQ(event, nullptr) << state;
    } else {
      EXPECT_STREQ(event, expected[state]);
    }
  }
}

}  // namespace
}  // namespace velk::netplay
