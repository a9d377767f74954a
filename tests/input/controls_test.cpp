// controles.ini: the built-in file written byte for byte, the parser's
// inputs and messages, the checks after parsing and the switches.

#include "input_fixture.h"

#include <fstream>
#include <iterator>

namespace velk::input::testing {
namespace {

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike here; callers compare with text that is not empty. Binary mode keeps the bytes unchanged
// for the byte-for-byte checks.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Parsed {
  ControlsConfig config;
  std::vector<std::string> messages;
};
// Parsing starts on top of the defaults, so a control the text does not name keeps its built-in
// inputs. With validate set, the later checks run on the parsed result and share its message list;
// left off, the messages are the parser's alone.
Parsed parse(const std::string& text, bool validate = false) {
  Parsed out;
  out.config = defaultControls();
  parseControls(text, out.config, out.messages);
  if (validate) validateControls(out.config, false, out.messages);
  return out;
}

// The reference points into the Parsed passed in, so that object must be a named variable that
// outlives the result; a temporary from parse() would leave it dangling. Players count from 0.
const std::vector<PadBinding>& list(const Parsed& parsed, int control, int player = 0) {
  return parsed.config.players[static_cast<size_t>(player)].bindings[static_cast<size_t>(control)];
}

// Compares bindings by their stored spelling, in order. That spelling is the normalized one:
// "Tecla:x" in a file is kept as "tecla:X".
std::vector<std::string> texts(const std::vector<PadBinding>& bindings) {
  std::vector<std::string> out;
  for (const PadBinding& binding : bindings) out.push_back(binding.text);
  return out;
}

using ControlsFile = InputTest;

// The expected bytes are the built-in text as the controls file's
// documentation gives it (tests/input/data/controles_default.ini).
TEST_F(ControlsFile, TheBuiltInFileIsWrittenByteForByteWhenAbsent) {
  const std::string expected = readFile(VEXRA_INPUT_DATA "/controles_default.ini");
  // An unreadable data file would come back empty with a count of 0, so the test stops here before
  // comparing anything with it.
  ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 113);
  EXPECT_EQ(std::string(defaultControlsText()), expected);

  ::testing::internal::CaptureStderr();
  // Called for its side effects: this load finds no file, writes the built-in one and reports it
  // on stderr, which is why the capture has to be running already.
  controlsConfig();
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::filesystem::path file = root / "controles.ini";
  EXPECT_EQ(readFile(file), expected);
  EXPECT_NE(said.find("[pad] controles: " + file.string() + " creado con los valores por defecto\n"),
            std::string::npos)
      << said;

  // The next start reads the file it wrote.
  const std::string again = loadControlsAgain();
  // The line break right after the path matters: it tells the plain "file read" line from the one
  // that goes on with "creado con los valores por defecto".
  EXPECT_NE(again.find("[pad] controles: " + file.string() + "\n"), std::string::npos) << again;
  EXPECT_EQ(again.find("creado"), std::string::npos);
}

// VELK_CONTROLES has to be set before the controls are loaded. A named file that does not exist
// gives the built-in controls without a message, and nothing is written under the given name or
// under the usual one.
TEST_F(ControlsFile, ANamedFileThatIsMissingIsNotWritten) {
  const std::filesystem::path named = root / "otro.ini";
  ::setenv("VELK_CONTROLES", named.c_str(), 1);
  ::testing::internal::CaptureStderr();
  const ControlsConfig& config = controlsConfig();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(std::filesystem::exists(named));
  EXPECT_FALSE(std::filesystem::exists(root / "controles.ini"));
  EXPECT_EQ(said.find("controles:"), std::string::npos) << said;
  EXPECT_EQ(texts(config.players[0].bindings[kControlCross]),
            (std::vector<std::string>{"tecla:X", "tecla:ESPACIO", "mando:A", "volante:Y~"}));
}

// What is under the folder's name but is no file this program may read is
// the player's: it is reported, kept as it is, and the run takes the
// built-in controls. A link is never followed: to a file elsewhere its
// bindings would be read (cross on Z alone), to nothing the built-in text
// would be written where it points.
TEST_F(ControlsFile, WhatCannotBeReadUnderTheNameIsReportedAndKept) {
  namespace fs = std::filesystem;
  const fs::path file = root / "controles.ini";
  const fs::path elsewhere = root / "otra" / "mis_controles.ini";
  const std::string notFollowed =
      "[pad] controles: " + file.string() + " es un enlace simbolico: no se sigue ni se toca; valores por defecto\n";
  // The plant members are plain function pointers, so the lambdas cannot capture; both paths reach
  // them as arguments. Each case leaves something different under the name before the load.
  const struct {
    const char* what;
    void (*plant)(const fs::path& file, const fs::path& elsewhere);
    std::string said;
  } cases[] = {
      {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); },
       "[pad] controles: " + file.string() +
           " no se pudo leer (no es un archivo); valores por defecto y el archivo no se toca\n"},
      {"a link to a file elsewhere",
       [](const fs::path& at, const fs::path& target) {
         // The unnamed stream is closed at the end of this statement, so the text is on disk
         // before the link is made and the controls are loaded.
         std::ofstream(target, std::ios::binary) << "cruz = tecla:Z\n";
         fs::create_symlink(target, at);
       },
       notFollowed},
      {"a link to nothing", [](const fs::path& at, const fs::path& target) { fs::create_symlink(target, at); },
       notFollowed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // For a link, remove_all removes the link itself and not its target, so the target's folder is
    // cleared separately to keep one case from leaking into the next.
    fs::remove_all(file);
    fs::remove_all(elsewhere.parent_path());
    // The folder exists even when the link leads to nothing. A write through the link could then
    // succeed, and the existence check on the target further down would show it.
    fs::create_directories(elsewhere.parent_path());
    c.plant(file, elsewhere);
    const bool targetExisted = fs::exists(elsewhere);
    // symlink_status looks at the name itself. A status that follows links would report the link
    // to nothing as not found.
    const fs::file_type planted = fs::symlink_status(file).type();
    const std::string said = loadControlsAgain();
    // Fetched after the reload, so these are the controls that this case's load produced.
    const ControlsConfig& config = controlsConfig();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(said.find("creado"), std::string::npos) << said;
    // Four inputs mean the built-in cross. Had the link been followed to the file elsewhere, the
    // list would be "tecla:Z" alone.
    EXPECT_EQ(texts(config.players[0].bindings[kControlCross]),
              (std::vector<std::string>{"tecla:X", "tecla:ESPACIO", "mando:A", "volante:Y~"}));
    EXPECT_EQ(fs::symlink_status(file).type(), planted);
    if (planted == fs::file_type::symlink) {
      EXPECT_EQ(fs::read_symlink(file), elsewhere);
    }
    EXPECT_EQ(fs::exists(elsewhere), targetExisted);
    if (targetExisted) {
      EXPECT_EQ(readFile(elsewhere), "cruz = tecla:Z\n");
    }
    // The name is checked without following links, so a leftover link called controles.ini.tmp
    // would count as well as a leftover file.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "controles.ini.tmp")));
  }
}

TEST_F(ControlsFile, TheDefaultsGivePlayerTwoTheGamepadInputsOfPlayerOne) {
  const ControlsConfig config = defaultControls();
  EXPECT_FALSE(config.hasPlayer2Section);
  const PlayerControls& two = config.players[1];
  EXPECT_EQ(two.padIndex, 1);
  EXPECT_EQ(two.wheelChoice, "ninguno");
  // Player one's cross has four inputs, two keys, one gamepad and one wheel; player two keeps just
  // the gamepad one. The stick and L2 follow the same pattern.
  EXPECT_EQ(texts(two.bindings[kControlCross]), (std::vector<std::string>{"mando:A"}));
  EXPECT_EQ(texts(two.bindings[kControlLeftStickLeft]), (std::vector<std::string>{"mando:LX-"}));
  EXPECT_EQ(texts(two.bindings[kControlL2]), (std::vector<std::string>{"mando:LT"}));
  const PlayerControls& one = config.players[0];
  EXPECT_EQ(one.wheelChoice, "auto");
  EXPECT_EQ(one.padIndex, 0);
  EXPECT_FLOAT_EQ(one.deadZone, 0.15f);
  EXPECT_FLOAT_EQ(one.buttonThreshold, 0.1f);
  EXPECT_TRUE(one.vibration);
  EXPECT_EQ(texts(one.bindings[kControlLeftStickLeft]),
            (std::vector<std::string>{"tecla:IZQUIERDA", "mando:LX-", "volante:X-"}));
}

// One text covers the tolerated spellings: mixed case, a trailing # comment, a trailing comma, an
// empty value and a number that does not parse. None of them gives a message.
TEST_F(ControlsFile, InputsAsWritten) {
  const Parsed parsed = parse(
      "CRUZ = Tecla:x  # acelera\n"
      "cuadrado = tecla:num7, mando:lt,\n"
      "circulo =\n"
      "triangulo = volante:b5x, volante:B128, volante:pov_derecha\n"
      "l1 = volante:rz~, volante:s1=, mando:ry-\n"
      "mando = abc\n"
      "zona_muerta = 0.3\n"
      "umbral_boton = 0.25\n"
      "vibracion = 0\n");
  EXPECT_TRUE(parsed.messages.empty());
  const auto& cross = list(parsed, kControlCross);
  ASSERT_EQ(cross.size(), 1u);
  EXPECT_EQ(cross[0].text, "tecla:X");
  EXPECT_EQ(cross[0].kind, kBindKey);
  EXPECT_EQ(cross[0].code, static_cast<int>(host::Key::X));
  const auto& square = list(parsed, kControlSquare);
  // The comma at the end of the line adds no third, empty input and is not reported.
  ASSERT_EQ(square.size(), 2u);
  EXPECT_EQ(square[0].code, static_cast<int>(host::Key::Keypad7));
  EXPECT_EQ(square[1].kind, kBindPadTrigger);
  EXPECT_EQ(square[1].code, static_cast<int>(PadAxis::LeftTrigger));
  // In a player's own lines an empty value clears the control's list, built-in inputs included. An
  // empty pedal line in [volante] behaves differently and keeps the default.
  EXPECT_TRUE(list(parsed, kControlCircle).empty());
  const auto& triangle = list(parsed, kControlTriangle);
  ASSERT_EQ(triangle.size(), 3u);
  EXPECT_EQ(triangle[0].kind, kBindWheelButton);
  EXPECT_EQ(triangle[0].code, 4) << "B5X is button 5";
  // Button names count from 1 and codes from 0, so B128 is code 127. B128 is the last name
  // accepted: B0 and B129 are reported as unknown inputs.
  EXPECT_EQ(triangle[1].code, 127);
  EXPECT_EQ(triangle[2].kind, kBindWheelHat);
  // Hat directions are stored in hundredths of a degree clockwise from up: right is 90 degrees, so
  // 9000, and down is 18000.
  EXPECT_EQ(triangle[2].code, 9000);
  const auto& l1 = list(parsed, kControlL1);
  ASSERT_EQ(l1.size(), 3u);
  EXPECT_EQ(l1[0].code, 5);
  EXPECT_EQ(l1[0].mode, '~');
  EXPECT_EQ(l1[1].code, 7);
  EXPECT_EQ(l1[1].mode, '=');
  EXPECT_EQ(l1[2].kind, kBindPadAxis);
  // Axis codes depend on the kind: 3 is RY on a gamepad, while on the wheel 3 is RX. A code means
  // nothing without its kind.
  EXPECT_EQ(l1[2].code, 3);
  EXPECT_EQ(l1[2].mode, '-');
  const PlayerControls& one = parsed.config.players[0];
  EXPECT_EQ(one.padIndex, 0) << "text that is no number";
  EXPECT_FLOAT_EQ(one.deadZone, 0.3f);
  EXPECT_FLOAT_EQ(one.buttonThreshold, 0.25f);
  EXPECT_FALSE(one.vibration);
  // A negative index is accepted as written; -1 is the value that stands for no gamepad.
  EXPECT_EQ(parse("mando = -1\n").config.players[0].padIndex, -1);
  // A line without "=" is ignored silently.
  EXPECT_TRUE(parse("cruz\n\n   \n").messages.empty());
}

// One line each, and the messages they give.
TEST_F(ControlsFile, TheParserSaysWhatIsWrongWithALine) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"cruz = tecla:X, volante:B0", {"controles.ini:1: entrada desconocida 'volante:B0'"}},
      {"cruz = volante:B129", {"controles.ini:1: entrada desconocida 'volante:B129'"}},
      {"cruz = volante:X", {"controles.ini:1: entrada desconocida 'volante:X'"}},
      {"cruz = mando:LX", {"controles.ini:1: entrada desconocida 'mando:LX'"}},
      {"cruz = raton:1, X", {"controles.ini:1: entrada desconocida 'raton:1'", "controles.ini:1: entrada desconocida 'X'"}},
      {"\n\nsalto = tecla:Z", {"controles.ini:3: control desconocido 'salto'"}},
      {"[volante]\ngiro = 0", {"controles.ini:2: giro no valido ('0'): se usa 200"}},
      {"[volante]\ngiro = 200 grados", {"controles.ini:2: giro no valido ('200 grados'): se usa 200"}},
      {"[volante]\ngrados_volante = inf", {"controles.ini:2: grados_volante no valido ('inf'): se usa 900"}},
      {"[volante]\ndireccion = volante:B3", {"controles.ini:2: direccion necesita un eje del volante ('volante:B3')"}},
      {"[volante]\nfreno = tecla:B", {"controles.ini:2: [volante] solo admite entradas volante: ('tecla:B')"}},
      {"[volante]\ncruz = volante:Q", {"controles.ini:2: entrada desconocida 'volante:Q'"}},
      {"[volante]\nvolante = auto", {"controles.ini:2: control desconocido 'volante'"}},
      {"[jugador2]\nvolante = G29", {"controles.ini:2: el volante es del jugador 1: 'volante' no vale en [jugador2]"}},
      {"[jugador2]\nsensibilidad_volante = 2",
       {"controles.ini:2: el volante es del jugador 1: 'sensibilidad_volante' no vale en [jugador2]"}},
      {"[jugador2]\ncruz = tecla:M, volante:B1",
       {"controles.ini:2: el volante es del jugador 1: 'volante:B1' no vale en [jugador2]"}},
      {"[pedales]\nfreno = volante:RZ~\ncruz = nada\n[jugador1]\nx = 1",
       {"controles.ini:1: seccion desconocida '[pedales]' (sus lineas no cuentan)",
        "controles.ini:5: control desconocido 'x'"}},
  };
  // The whole message list is compared, so an extra or repeated message fails the case just as a
  // missing one does.
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse(text).messages, expected) << text;
}

TEST_F(ControlsFile, TheWheelSection) {
  const Parsed parsed = parse(
      "[volante]\n"
      "grados_volante = 1080\n"
      "giro = 540\n"
      "direccion = volante:Z-, volante:RX+\n"
      "acelerador = volante:S0=\n"
      "freno =\n"
      "cruz = volante:B3, volante:POV_ABAJO, volante:Y~\n");
  EXPECT_TRUE(parsed.messages.empty());
  const WheelControls& wheel = parsed.config.players[0].wheel;
  EXPECT_FLOAT_EQ(wheel.rangeDegrees, 1080.0f);
  EXPECT_FLOAT_EQ(wheel.lockDegrees, 540.0f);
  // Steering holds a single axis: of Z- and RX+ the second replaces the first, giving code 3 with
  // mode '+'.
  EXPECT_EQ(wheel.steering.code, 3) << "the last axis wins";
  EXPECT_EQ(wheel.steering.mode, '+');
  EXPECT_EQ(wheel.throttle.code, 6);
  EXPECT_EQ(wheel.throttle.mode, '=');
  EXPECT_EQ(wheel.brake.code, 5) << "an empty value changes nothing";
  // Index 0 is cross, which takes a button, a hat direction and an axis together in the order
  // written. Index 4 was not named in the text and keeps its default.
  ASSERT_EQ(wheel.buttons[0].size(), 3u);
  EXPECT_EQ(wheel.buttons[0][0].kind, WheelBinding::kButton);
  EXPECT_EQ(wheel.buttons[0][0].code, 2);
  EXPECT_EQ(wheel.buttons[0][1].kind, WheelBinding::kHat);
  EXPECT_EQ(wheel.buttons[0][1].code, 18000);
  EXPECT_EQ(wheel.buttons[0][2].kind, WheelBinding::kAxis);
  ASSERT_EQ(wheel.buttons[4].size(), 1u);
  EXPECT_EQ(wheel.buttons[4][0].code, 9) << "start keeps B10";
}

TEST_F(ControlsFile, TheChecksAfterParsing) {
  // giro above grados_volante: the smaller of grados_volante and 200.
  Parsed wheel = parse("zona_muerta_volante = 0.07\n[volante]\ngrados_volante = 900\ngiro = 1000\n", true);
  // giro 1000 exceeds the range of 900, so min(900, 200) = 200 is used. In the second text 180
  // exceeds 150, and min(150, 200) gives 150.
  EXPECT_EQ(wheel.messages,
            (std::vector<std::string>{"controles.ini: giro = 1000 es mayor que grados_volante = 900: se usa giro = 200"}));
  EXPECT_FLOAT_EQ(wheel.config.players[0].wheel.lockDegrees, 200.0f);
  // The wheel's dead zone is written among the player's lines, before [volante], yet it is stored
  // with the wheel's settings.
  EXPECT_FLOAT_EQ(wheel.config.players[0].wheel.deadZone, 0.07f);
  Parsed small = parse("[volante]\ngrados_volante = 150\ngiro = 180\n", true);
  EXPECT_FLOAT_EQ(small.config.players[0].wheel.lockDegrees, 150.0f);

  // Player 2 on player 1's gamepad, and keys both players have.
  Parsed two = parse(
      "[jugador2]\nmando = 0\nvibracion = 1\ncruz = tecla:X, tecla:M\ncuadrado = tecla:Z, tecla:X\nl1 = tecla:U\n", true);
  // X is written for both cross and square but is reported once. X and Z clash with player 1's
  // built-in keys; M and U do not, so they give no message.
  EXPECT_EQ(two.messages,
            (std::vector<std::string>{"jugador2: el mando 0 es del jugador 1; el jugador 2 se queda sin mando",
                                      "jugador2: la tecla X tambien es del jugador 1 (la pulsan los dos)",
                                      "jugador2: la tecla Z tambien es del jugador 1 (la pulsan los dos)"}));
  EXPECT_EQ(two.config.players[1].padIndex, -1);
  // A shared key is reported but stays bound for both players, unlike the shared gamepad, which
  // player 2 loses.
  EXPECT_EQ(texts(two.config.players[1].bindings[kControlCross]), (std::vector<std::string>{"tecla:X", "tecla:M"}));
  const PlayerBindingSummary summary = summarizePlayerBindings(two.config.players[1], true);
  // Inputs are counted per binding, not per distinct key: two for cross, two for square and one
  // for L1 make 5, with X counted twice.
  EXPECT_EQ(summary.keyInputs, 5);
  // Player 2's defaults have 24 gamepad inputs. Cross, square and L1 lost theirs to keys, one
  // each, which leaves 21.
  EXPECT_EQ(summary.padInputs, 21) << "the defaults' gamepad inputs not replaced";

  // No [jugador2]: player 2 has no gamepad and no vibration.
  Parsed none = parse("cruz = tecla:X\n", true);
  // The defaults give player 2 gamepad 1; it is the check after parsing that takes it away when
  // the file has no [jugador2].
  EXPECT_EQ(none.config.players[1].padIndex, -1);
  EXPECT_FALSE(none.config.players[1].vibration);
}

TEST_F(ControlsFile, LoadingSaysWhatItFound) {
  writeControls("[jugador2]\nmando = 2\ncruz = tecla:M, mando:A\n");
  ::testing::internal::CaptureStderr();
  const ControlsConfig& config = controlsConfig();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(config.hasPlayer2Section);
  // Cross is rewritten with a key and its gamepad input again, so the gamepad count stays at the
  // full 24. Vibration is not mentioned in the file and stays on.
  EXPECT_NE(said.find("[pad] jugador 2: mando=2, 1 teclas, 24 entradas de mando, vibracion=1\n"), std::string::npos)
      << said;
  EXPECT_TRUE(padRumbleEnabled());

  writeControls("vibracion = 0\n");
  EXPECT_EQ(loadControlsAgain().find("jugador 2"), std::string::npos);
  // The line above belongs to player 1, and without [jugador2] player 2 has no vibration either,
  // so no player is left to ask for rumble.
  EXPECT_FALSE(padRumbleEnabled());
}

TEST_F(ControlsFile, NoPhysicalPads) {
  writeControls("[jugador2]\nmando = 1\ncruz = tecla:M\n");
  // The value "0" counts as not set. "1" has to come last, because the key check after the loop
  // relies on the state without physical pads.
  for (const char* value : {"0", "1"}) {
    ::setenv("VELK_SIN_MANDOS", value, 1);
    const std::string said = loadControlsAgain();
    const ControlsConfig& config = controlsConfig();
    const bool off = value[0] == '1';
    for (const PlayerControls& player : config.players) {
      EXPECT_EQ(player.noPhysicalPads, off);
      // Compared as two booleans, this checks both directions: -1 for both players when pads are
      // off, and a real index (0 and 1) when they are not.
      EXPECT_EQ(player.padIndex == -1, off);
      if (off) {
        EXPECT_EQ(player.wheelChoice, "ninguno");
      }
    }
    EXPECT_EQ(padRumbleEnabled(), !off);
    EXPECT_EQ(said.find("[pad] VELK_SIN_MANDOS: sin mandos fisicos\n") != std::string::npos, off) << said;
  }
  // Keys still work without physical pads.
  devices->keys = {host::Key::X};
  PadReport report{};
  ASSERT_TRUE(buildPadReport(0, 0, report.data(), report.size()));
  // Buttons in the report are active low: 0xBF is 0xFF with bit 0x40, cross, cleared. The file
  // rebinds cross for player 2 alone, so player 1's built-in X key still presses it.
  EXPECT_EQ(report[3], 0xBF);
}

}  // namespace
}  // namespace velk::input::testing
