/*
 * Follows the options from file text to environment variables. parseOptionsText() turns text into
 * a full set of values plus messages, writeOptionsText() turns values back into text, and
 * exportOptionsToEnv() picks the variables to set; applyOptionsFile() does the start-up work on a
 * real path. The OptionsFile cases use strings and a fake environment, while the ApplyOptionsFile
 * cases touch the disk and the variables of the process. A variable already set counts as an
 * override, so one left over from an earlier case would change the result of the next.
 */
#include "options_fixture.h"
#include "../support/text_count.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <tuple>

namespace velk {
namespace {

using test::clearExportedOptions;
using test::fakeEnvironment;
using test::readFile;
using test::TempFolder;
using test::writeFile;

// Compared byte for byte with the start of both the default text and the rewritten text, so any
// change to the header's wording has to be made here too.
const std::string kHeader =
    "# Opciones de Vexra (PC). Este archivo se crea solo la primera vez; borralo para volver a los valores por\n"
    "# defecto. Formato: <opcion> = <valor>. Lo que va detras de # es un comentario.\n"
    "# Las variables de entorno VELK_* (pruebas) mandan sobre este archivo.\n";

TEST(OptionsFile, DefaultTextHasTheHeaderAndOneCommentedBlockPerOptionInEachMode) {
  const std::string ordinary = defaultOptionsText(false);
  const std::string development = defaultOptionsText(true);
  EXPECT_EQ(ordinary.substr(0, kHeader.size()), kHeader);
  size_t optionLines = 0;
  std::istringstream lines(ordinary);
  for (std::string line; std::getline(lines, line);) {
    // The header's own "<opcion> = <valor>" also holds " = ", and the check for # is what keeps
    // that line out of the count.
    if (!line.empty() && line[0] != '#' && line.find(" = ") != std::string::npos) ++optionLines;
  }
  EXPECT_EQ(optionLines, 28u);
  // Each entry is a key, its ordinary default and its development default. pantalla is the
  // control: it has the same value in both modes.
  for (const auto& [key, value, devValue] :
       std::vector<std::tuple<std::string, std::string, std::string>>{{"filtro", "fsr", "bilineal"},
                                                                      {"gs", "gpu", "cpu"},
                                                                      {"supersampling", "4", "1"},
                                                                      {"alta_resolucion", "1", "0"},
                                                                      {"cargas_rapidas", "1", "0"},
                                                                      {"vsync", "1", "0"},
                                                                      {"pantalla", "ventana", "ventana"}}) {
    // The newlines on both sides tie the match to a whole line. Without them "gs = gpu" could
    // match the end of a longer key's line, and a value of 1 would also match 16.
    EXPECT_EQ(test_support::occurrences(ordinary, "\n" + key + " = " + value + "\n"), 1u) << key;
    EXPECT_EQ(test_support::occurrences(development, "\n" + key + " = " + devValue + "\n"), 1u) << key;
  }
  // Each option: an empty line, its comment lines, its line.
  EXPECT_NE(ordinary.find("\n\n# Volumen del sonido, de 0 (sin sonido) a 100.\nvolumen = 100\n"), std::string::npos);
  EXPECT_EQ(ordinary.back(), '\n');
  EXPECT_EQ(ordinary.find('\r'), std::string::npos);
  // The heading for unknown options is written only when there are lines to keep under it.
  EXPECT_EQ(ordinary.find("Opciones que este juego no conoce"), std::string::npos);
  const ParsedOptions parsed = parseOptionsText(ordinary, "opciones.ini", false);
  // The lack of messages is the telling check here. The count of 28 holds for broken text too,
  // since the parser fills in defaults.
  EXPECT_TRUE(parsed.messages.empty());
  EXPECT_EQ(parsed.values.size(), 28u);
}

TEST(OptionsFile, WrittenValuesReadBackUnchanged) {
  OptionValues values;
  for (const OptionSpec& spec : optionTable()) {
    // The last choice moves options off their defaults, for instance pantalla from ventana to
    // completa, so a writer that ignored the map and wrote defaults would fail. An option without
    // choices keeps its default.
    values[spec.key] = spec.choices.empty() ? optionDefaultFor(spec, false) : spec.choices.back().value;
  }
  values["volumen"] = "37";
  values["tamano_ventana"] = "1280x960";
  const ParsedOptions parsed = parseOptionsText(writeOptionsText("", values, false), "opciones.ini", false);
  EXPECT_TRUE(parsed.messages.empty());
  EXPECT_EQ(parsed.values, values);
}

TEST(OptionsFile, ByteOrderMarkCrlfCaseAndCommentsAreTolerated) {
  const std::string plain = "filtro = nitido\nvolumen = 40\npantalla = completa\n";
  // The same text as a Windows editor may save it, with a byte-order mark and CRLF line ends. A
  // mark left in place would become part of the first key, and a carriage return left in place
  // would make "nitido" an invalid value.
  std::string windows = "\xEF\xBB\xBF";
  for (char c : plain) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(parseOptionsText(windows, "x", false).values, parseOptionsText(plain, "x", false).values);
  EXPECT_TRUE(parseOptionsText(windows, "x", false).messages.empty());

  // Development mode matters here: its default is bilineal, so fsr can only have come from the
  // line itself, with its case lowered, its spaces trimmed and its comment cut off.
  const ParsedOptions mixed = parseOptionsText("  Filtro   =  FSR    # el mejor\r\n", "x", true);
  EXPECT_TRUE(mixed.messages.empty());
  EXPECT_EQ(mixed.values.at("filtro"), "fsr");
}

// Messages are compared as a whole list, order included, while values names only the keys a case
// cares about.
struct BrokenInput {
  const char* name;
  std::string text;
  std::vector<std::string> messages;
  std::map<std::string, std::string> values;  // checked keys
};

TEST(OptionsFile, BrokenLinesGiveOneMessageEachAndKeepTheDefaults) {
  const std::string p = "[opciones] /cfg/opciones.ini:";
  // Three rules decide the less obvious results. A later line replaces an earlier one even when it
  // is invalid, so volumen = 20 followed by alto gives the default 100, not 20. A pantalla line
  // beats pantalla_completa in either order, and an invalid pantalla line still blocks the old
  // key. The line splits at its first equals sign, so "4:3=x" is the whole value of aspecto and is
  // refused.
  const std::vector<BrokenInput> cases = {
      {"bad vsync on line 7",
       "\n\n\n\n\n\nvsync = 2\n",
       {p + "7: valor no valido '2' para vsync; se usa 1 (valores: 0, 1)"},
       {{"vsync", "1"}}},
      {"window size out of range",
       "tamano_ventana = 100x100",
       {p + "1: valor no valido '100x100' para tamano_ventana; se usa 960x720 (valores: <ancho>x<alto>, de 320x240 "
            "a 7680x4320)"},
       {{"tamano_ventana", "960x720"}}},
      {"volume out of range",
       "volumen = 150",
       {p + "1: valor no valido '150' para volumen; se usa 100 (valores: 0 a 100)"},
       {{"volumen", "100"}}},
      {"line without equals",
       "  hola mundo  # nada\nvolumen = 5",
       {p + "1: linea sin '=' ('hola mundo'); se ignora"},
       {{"volumen", "5"}}},
      {"unknown option", "Mi_Opcion = 3", {p + "1: opcion desconocida 'mi_opcion'; se ignora"}, {}},
      {"empty key", " = 3", {p + "1: opcion desconocida ''; se ignora"}, {}},
      {"legacy full screen", "pantalla_completa = 1", {}, {{"pantalla", "sin_bordes"}}},
      {"legacy bad value",
       "pantalla = completa\npantalla_completa = 2",
       {p + "2: valor no valido '2' para pantalla_completa; se usa ventana (valores: 0, 1)"},
       {{"pantalla", "completa"}}},
      {"explicit mode before the legacy key wins",
       "pantalla = completa\npantalla_completa = 1",
       {},
       {{"pantalla", "completa"}}},
      {"explicit mode after the legacy key wins",
       "pantalla_completa = 1\npantalla = completa",
       {},
       {{"pantalla", "completa"}}},
      {"an invalid mode blocks a later legacy key",
       "pantalla = grande\npantalla_completa = 1",
       {p + "1: valor no valido 'grande' para pantalla; se usa ventana (valores: ventana, sin_bordes, completa)"},
       {{"pantalla", "ventana"}}},
      {"a later invalid line resets the option",
       "volumen = 20\nvolumen = alto",
       {p + "2: valor no valido 'alto' para volumen; se usa 100 (valores: 0 a 100)"},
       {{"volumen", "100"}}},
      {"value holding another equals sign",
       "aspecto = 4:3=x",
       {p + "1: valor no valido '4:3=x' para aspecto; se usa auto (valores: auto, 4:3, 16:9, pixel)"},
       {{"aspecto", "auto"}}},
      {"binary garbage and a good line",
       std::string("\x01\x02\xff\xfe", 4) + std::string(1, '\0') + "\nfov = 10\n",
       {p + "1: linea sin '=' ('" + std::string("\x01\x02\xff\xfe", 4) + std::string(1, '\0') + "'); se ignora"},
       {{"fov", "10"}}},
      {"byte-order mark only", "\xEF\xBB\xBF", {}, {{"filtro", "fsr"}}},
  };
  for (const BrokenInput& c : cases) {
    const ParsedOptions parsed = parseOptionsText(c.text, "/cfg/opciones.ini", false);
    EXPECT_EQ(parsed.messages, c.messages) << c.name;
    // The map is complete whatever the input, so at() can be used for any key in the table.
    EXPECT_EQ(parsed.values.size(), 28u) << c.name;
    for (const auto& [key, value] : c.values) EXPECT_EQ(parsed.values.at(key), value) << c.name << ": " << key;
  }
  // The same bad vsync line in the development mode names that mode's default.
  EXPECT_EQ(parseOptionsText("vsync = 2", "f", true).messages,
            std::vector<std::string>{"[opciones] f:1: valor no valido '2' para vsync; se usa 0 (valores: 0, 1)"});
}

TEST(OptionsFile, WriterKeepsUnknownLinesVerbatimAndRegeneratesEverythingElse) {
  // Mixes lines to be kept (Mi_Opcion, doble, otra) with lines to be dropped: a comment, the old
  // full-screen key, a known option, a line without an equals sign and one with an empty key. It
  // also has a byte-order mark, CRLF ends, a doubled carriage return and a last line without a
  // newline.
  const std::string previous =
      "\xEF\xBB\xBF# mi comentario\r\n"
      "Mi_Opcion = Tres # sin tocar\r\n"
      "pantalla_completa = 1\r\n"
      "filtro = crt\r\n"
      "sin igual\r\n"
      "  = vacio\r\n"
      "doble = 2\r\r\n"
      "otra=1";
  // The previous text supplies only the unknown lines. The value of filtro comes from the map, so
  // the crt in the old text must not survive.
  const std::string text = writeOptionsText(previous, {{"filtro", "nitido"}}, false);
  EXPECT_EQ(text.substr(0, kHeader.size()), kHeader);
  EXPECT_EQ(test_support::occurrences(text, "\nfiltro = nitido\n"), 1u);
  EXPECT_EQ(text.find("filtro = crt"), std::string::npos);
  EXPECT_EQ(text.find("pantalla_completa"), std::string::npos);
  EXPECT_EQ(text.find("mi comentario"), std::string::npos);
  // A kept line holds on to its spelling, capitals and trailing comment, but its line end is
  // normalised: doble loses both carriage returns and otra gains a newline.
  const std::string kept =
      "\n# Opciones que este juego no conoce (escritas a mano o de otra version); se conservan tal cual:\n"
      "Mi_Opcion = Tres # sin tocar\n"
      "doble = 2\n"
      "otra=1\n";
  // If the text were shorter, the subtraction below would wrap round to a huge position and substr
  // would throw.
  ASSERT_GE(text.size(), kept.size());
  EXPECT_EQ(text.substr(text.size() - kept.size()), kept);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // Written again from its own text, nothing is lost or doubled.
  EXPECT_EQ(writeOptionsText(text, {{"filtro", "nitido"}}, false), text);
}

TEST(OptionsFile, OverridesAndExportFollowTheEnvironmentSetBeforeStart) {
  const ParsedOptions parsed = parseOptionsText("filtro = cercano\naspecto = auto\ngs = cpu\n", "f", false);
  const auto exports = exportOptionsToEnv(parsed, fakeEnvironment({}));
  const std::map<std::string, std::string> exported(exports.begin(), exports.end());
  // The exported text need not be the file's word: cercano goes out as 0. aspecto = auto and gs =
  // cpu export nothing, which leaves 28 - 2 = 26 variables, among them the defaults of options the
  // text does not mention.
  EXPECT_EQ(exported.at("VELK_FILTRO"), "0");
  EXPECT_EQ(exported.count("VELK_ASPECTO"), 0u);
  EXPECT_EQ(exported.count("VELK_GS"), 0u);
  EXPECT_EQ(exported.at("VELK_VOLUMEN"), "100");
  EXPECT_EQ(exports.size(), 26u);
  EXPECT_EQ(exports.front().first, "VELK_PANTALLA");  // table order

  const auto environment = fakeEnvironment({{"VELK_FILTRO", ""}, {"VELK_PANTALLA_COMPLETA", "1"}});
  // The result maps each option to the variable that fixes it. The old VELK_PANTALLA_COMPLETA
  // stands for pantalla, so the name recorded is not always the one in the option's spec.
  const auto overrides = environmentOverrides(environment);
  EXPECT_EQ(overrides,
            (std::map<std::string, std::string>{{"filtro", "VELK_FILTRO"}, {"pantalla", "VELK_PANTALLA_COMPLETA"}}));
  // An option fixed from outside must not be exported again. For pantalla that also means leaving
  // VELK_PANTALLA out, or two variables would speak for one option.
  for (const auto& [variable, value] : exportOptionsToEnv(parsed, environment)) {
    EXPECT_NE(variable, "VELK_FILTRO");
    EXPECT_NE(variable, "VELK_PANTALLA");
  }
}

// Start-up, against the real environment: each case is a process of its own.
// applyOptionsFile exports the options into the environment; every case
// starts without them and leaves none behind for the cases that follow.
class ApplyOptionsFile : public ::testing::Test {
 protected:
  // Clearing beforehand matters even for the first case, since the test process may inherit such
  // variables from the shell that started it.
  void SetUp() override { clearExportedOptions(); }
  void TearDown() override { clearExportedOptions(); }
  // GoogleTest builds a new fixture object for each test, so every case gets a folder of its own.
  TempFolder folder;
};

TEST_F(ApplyOptionsFile, FirstStartCreatesTheFileInNewFoldersAndExportsTheDefaults) {
  // The config folder does not exist yet, so start-up has to create the parent folders before it
  // can write.
  const auto path = folder.path() / "config" / "opciones.ini";
  std::vector<std::string> messages;
  applyOptionsFile(path, messages, true);
  EXPECT_EQ(messages, std::vector<std::string>{"[opciones] " + path.string() + " creado con los valores por defecto"});
  EXPECT_EQ(readFile(path), defaultOptionsText(true));
  // The text is written to a .tmp file beside the target, and a finished write leaves none behind.
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
  EXPECT_STREQ(getenv("VELK_FILTRO"), "1");  // bilineal in the development layout
  EXPECT_EQ(getenv("VELK_GS"), nullptr);     // cpu exports nothing
  EXPECT_STREQ(getenv("VELK_GS_SSAA"), "1");
  // Start-up records the path, the mode and the overrides it found, and optionsFileState() hands
  // them out afterwards.
  const OptionsFileState state = optionsFileState();
  EXPECT_EQ(state.path, path);
  EXPECT_TRUE(state.developmentMode);
  EXPECT_TRUE(state.overrides.empty());
}

TEST_F(ApplyOptionsFile, AnEmptyFileIsReadAndNotRewritten) {
  const auto path = folder.path() / "opciones.ini";
  writeFile(path, "");
  std::vector<std::string> messages;
  applyOptionsFile(path, messages, false);
  // An existing file is reported by its path alone, without the "creado" wording, and its missing
  // options take the ordinary defaults.
  EXPECT_EQ(messages, std::vector<std::string>{"[opciones] " + path.string()});
  EXPECT_EQ(readFile(path), "");
  // fsr is exported by name, unlike cercano and bilineal, which go out as 0 and 1.
  EXPECT_STREQ(getenv("VELK_FILTRO"), "fsr");
  EXPECT_STREQ(getenv("VELK_GS"), "gpu");
}

TEST_F(ApplyOptionsFile, VariablesSetBeforeStartWinAndAreRecorded) {
  const auto path = folder.path() / "opciones.ini";
  writeFile(path, "filtro = crt\nvolumen = 30\npantalla = completa\nzzz = 1\n");
  setenv("VELK_FILTRO", "nitido", 1);
  setenv("VELK_PANTALLA_COMPLETA", "0", 1);
  std::vector<std::string> messages;
  applyOptionsFile(path, messages, false);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], "[opciones] " + path.string() + ":4: opcion desconocida 'zzz'; se ignora");
  EXPECT_STREQ(getenv("VELK_FILTRO"), "nitido");
  // The old variable already decides the window mode, so the file's completa is not exported
  // beside it.
  EXPECT_EQ(getenv("VELK_PANTALLA"), nullptr);
  EXPECT_STREQ(getenv("VELK_VOLUMEN"), "30");
  EXPECT_EQ(optionsFileState().overrides,
            (std::map<std::string, std::string>{{"filtro", "VELK_FILTRO"}, {"pantalla", "VELK_PANTALLA_COMPLETA"}}));
}

// A file that is there but cannot be read is never replaced by the defaults.
TEST_F(ApplyOptionsFile, AnUnreadableFileIsLeftAloneAndTheDefaultsAreUsed) {
  // make puts the obstacle at the given path, and detail is the reason expected in brackets in the
  // message.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string detail;
  };
  // The kind of file has to be checked before it is opened, because opening a pipe for reading
  // blocks until something writes to it. In the last case the line "volumen = 5" and its newline
  // take 12 bytes, so the file is exactly 12 over the limit.
  const std::vector<Case> cases = {
      {"a folder", [](const auto& p) { std::filesystem::create_directories(p / "dentro"); }, "no es un archivo"},
      {"a pipe", [](const auto& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "no es un archivo"},
      {"too large", [](const auto& p) { writeFile(p, "volumen = 5\n" + std::string(kMaxOptionsFileBytes, '#')); },
       "demasiado grande (" + std::to_string(kMaxOptionsFileBytes + 12) + " bytes)"},
  };
  for (const Case& c : cases) {
    // Using the case's name as a folder keeps the obstacles apart, since all the cases share one
    // temporary folder.
    const auto path = folder.path() / c.name / "opciones.ini";
    std::filesystem::create_directories(path.parent_path());
    c.make(path);
    const auto before = std::filesystem::status(path).type();
    // Only a regular file has a size to compare. The 0 given to the folder and the pipe skips the
    // size check further down.
    const uintmax_t sizeBefore = std::filesystem::is_regular_file(path) ? std::filesystem::file_size(path) : 0;
    std::vector<std::string> messages;
    applyOptionsFile(path, messages, false);
    EXPECT_EQ(messages, std::vector<std::string>{"[opciones] " + path.string() + " no se pudo leer (" + c.detail +
                                                 "); se usan los valores por defecto y el archivo no se toca"})
        << c.name;
    EXPECT_EQ(std::filesystem::status(path).type(), before) << c.name;
    if (sizeBefore) {
      EXPECT_EQ(std::filesystem::file_size(path), sizeBefore) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp")) << c.name;
    EXPECT_STREQ(getenv("VELK_VOLUMEN"), "100") << c.name;
  }
}

TEST_F(ApplyOptionsFile, AFileThatCannotBeCreatedStillGivesTheDefaults) {
  // A plain file where a folder is needed makes creation fail for every user, whereas permission
  // bits would not stop root.
  writeFile(folder.path() / "archivo", "x");
  const auto path = folder.path() / "archivo" / "opciones.ini";  // its folder is a file
  std::vector<std::string> messages;
  applyOptionsFile(path, messages, false);
  ASSERT_EQ(messages.size(), 2u);
  // The outcome comes first and its cause second. The cause names the .tmp path because that is
  // the file that could not be written.
  EXPECT_EQ(messages[0], "[opciones] " + path.string() + " no se pudo crear; valores por defecto");
  EXPECT_EQ(messages[1], "[opciones] no se pudo escribir " + path.string() + ".tmp");
  EXPECT_STREQ(getenv("VELK_FILTRO"), "fsr");
}

}  // namespace
}  // namespace velk
