/*
 * Holds the option table to its contract: the order of the keys, the variable names, the defaults
 * of both modes, the accepted values and the wording that messages use for them. The cases take
 * specs from optionTable() or findOptionSpec() and pass them to the functions that validate or
 * describe them. They only read the table, so they can run in any order. findOptionSpec() gives
 * null for a key it does not hold, so the cases that dereference its result at once rely on that
 * key being present.
 */
#include "options_fixture.h"

#include <set>

namespace velk {
namespace {

TEST(OptionTable, HoldsTheTwentyEightOptionsInFileOrderWithUniqueKeysAndVariables) {
  const char* expectedKeys[] = {
      "pantalla",       "tamano_ventana", "aspecto",     "filtro",          "vsync",           "mostrar_fps",
      "volumen",        "registro",       "gs",          "supersampling",   "alta_resolucion", "saltar_intro",
      "latencia_audio", "audio_mono",     "vibracion",   "daltonismo",      "tecla_foto",      "hud",
      "tecla_hud",      "cargas_rapidas", "fov",         "tecla_modo_foto", "detalle_coches",  "distancia_circuito",
      "dificultad_ia",  "red_puerto",     "red_calidad", "red_publicas"};
  const auto& table = optionTable();
  // This stops the test on a wrong size, because the loop below indexes expectedKeys by table
  // position and a longer table would read past its end.
  ASSERT_EQ(table.size(), 28u);
  std::set<std::string> variables;
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].key, expectedKeys[i]);
    // rfind with position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(table[i].variable.rfind("VELK_", 0), 0u) << table[i].key;
    variables.insert(table[i].variable);
  }
  EXPECT_EQ(variables.size(), 28u);
  EXPECT_EQ(findOptionSpec("filtro")->variable, "VELK_FILTRO");
  // A variable's name cannot be derived from its key: registro maps to VELK_LOG and supersampling
  // to VELK_GS_SSAA, so code must take it from the spec.
  EXPECT_EQ(findOptionSpec("registro")->variable, "VELK_LOG");
  EXPECT_EQ(findOptionSpec("supersampling")->variable, "VELK_GS_SSAA");
  EXPECT_EQ(findOptionSpec("alta_resolucion")->variable, "VELK_GS_ALTA_RES");
}

// The comments name what the player has on this system: the GPU library is
// libvantor.so beside the program, and no Windows file is named.
TEST(OptionTable, CommentsNameTheLibrariesOfThisSystem) {
  EXPECT_NE(findOptionSpec("gs")->comment.find("Si falta libvantor.so junto al juego o Vulkan, se usa cpu."),
            std::string::npos);
  for (const OptionSpec& spec : optionTable()) EXPECT_EQ(spec.comment.find(".dll"), std::string::npos) << spec.key;
}

TEST(OptionTable, EveryDefaultIsAcceptedInBothModesAndOnlySixOptionsDifferInDevelopment) {
  std::set<std::string> differing;
  for (const OptionSpec& spec : optionTable()) {
    // The flag picks the mode, true being development. A default that failed its own validation
    // would leave nothing valid to fall back on when a file holds a bad value.
    EXPECT_TRUE(validateOptionValue(spec, optionDefaultFor(spec, false))) << spec.key;
    EXPECT_TRUE(validateOptionValue(spec, optionDefaultFor(spec, true))) << spec.key;
    if (optionDefaultFor(spec, false) != optionDefaultFor(spec, true)) differing.insert(spec.key);
  }
  EXPECT_EQ(differing,
            (std::set<std::string>{"filtro", "vsync", "gs", "supersampling", "alta_resolucion", "cargas_rapidas"}));
  EXPECT_EQ(optionDefaultFor(*findOptionSpec("gs"), false), "gpu");
  EXPECT_EQ(optionDefaultFor(*findOptionSpec("gs"), true), "cpu");
  EXPECT_EQ(optionDefaultFor(*findOptionSpec("pantalla"), true), "ventana");
}

TEST(OptionTable, ValidatesValuesByChoicesRangesAndTheWindowSizeRule) {
  struct Case {
    const char* key;
    const char* value;
    bool valid;
  };
  // Numbers are plain digits: a sign or a space is refused, so trimming is left to the caller.
  // Length counts as well as value, since 000000100 with nine characters passes and 0000000100
  // with ten does not, though both read as 100. Window sizes take x or X and need exactly two
  // parts, each inside its limits, so 319x240 fails on the width alone.
  const Case cases[] = {
      {"volumen", "0", true},
      {"volumen", "100", true},
      {"volumen", "101", false},
      {"volumen", "-1", false},
      {"volumen", "", false},
      {"volumen", " 5", false},
      {"volumen", "0000000100", false},
      {"volumen", "000000100", true},
      {"volumen", "+5", false},
      {"red_puerto", "1023", false},
      {"red_puerto", "1024", true},
      {"red_puerto", "65535", true},
      {"red_puerto", "65536", false},
      {"supersampling", "3", false},
      {"supersampling", "16", true},
      {"pantalla", "Ventana", false},
      {"pantalla", "sin_bordes", true},
      {"tamano_ventana", "960x720", true},
      {"tamano_ventana", "320x240", true},
      {"tamano_ventana", "7680X4320", true},
      {"tamano_ventana", "319x240", false},
      {"tamano_ventana", "960x", false},
      {"tamano_ventana", "x720", false},
      {"tamano_ventana", "960x720x1", false},
      {"tamano_ventana", "123456x720", false},
      {"aspecto", "16:9", true},
      {"gs", "vulkan", false},
  };
  for (const Case& c : cases) {
    // The quotes in the failure text make a leading space visible.
    EXPECT_EQ(validateOptionValue(*findOptionSpec(c.key), c.value), c.valid) << c.key << " = '" << c.value << "'";
  }
}

TEST(OptionTable, DescribesAcceptedValuesForMessages) {
  // These texts end up inside the parser's messages, as in "(valores: 0 a 100)", so a change of
  // wording here also changes what the parser reports.
  EXPECT_EQ(describeOptionValues(*findOptionSpec("vibracion")), "0 a 100");
  EXPECT_EQ(describeOptionValues(*findOptionSpec("volumen")), "0 a 100");
  EXPECT_EQ(describeOptionValues(*findOptionSpec("tamano_ventana")), "<ancho>x<alto>, de 320x240 a 7680x4320");
  EXPECT_EQ(describeOptionValues(*findOptionSpec("daltonismo")), "no, protanopia, deuteranopia, tritanopia");
  EXPECT_EQ(describeOptionValues(*findOptionSpec("pantalla")), "ventana, sin_bordes, completa");
}

TEST(OptionTable, KeysMatchExactlyAndNumericChoicesAreRecognised) {
  // The lookup is case-sensitive. The file parser accepts Filtro because it lowers the key itself
  // before looking it up.
  EXPECT_EQ(findOptionSpec("Pantalla"), nullptr);
  // pantalla_completa is not in the table but still counts as known, which keeps an old file's
  // line from being reported or carried over as an unknown option.
  EXPECT_TRUE(isKnownOptionKey("pantalla_completa"));
  EXPECT_FALSE(isKnownOptionKey("mi_opcion"));
  EXPECT_TRUE(optionHasNumericChoices(*findOptionSpec("fov")));
  EXPECT_TRUE(optionHasNumericChoices(*findOptionSpec("volumen")));
  EXPECT_FALSE(optionHasNumericChoices(*findOptionSpec("filtro")));
  EXPECT_FALSE(optionHasNumericChoices(*findOptionSpec("pantalla")));
  ASSERT_EQ(legacyOptionRenames().size(), 1u);
  EXPECT_EQ(legacyOptionRenames()[0].oldVariable, "VELK_PANTALLA_COMPLETA");
}

}  // namespace
}  // namespace velk
