/*
 * Exercises the model that holds options while they are being edited, with fake variables in place
 * of the real environment. buildOptionsModel() combines the file's text with the variables set
 * before start, the setters change the current values, and saveOptionsModel() writes them out. The
 * model keeps the file's values apart from the current ones: discarding returns to the former, and
 * an unsaved change is a difference between the two. An option fixed by a variable shows that
 * variable's value and refuses edits, while saving keeps what the file said.
 */
#include "options_fixture.h"

namespace velk {
namespace {

using test::fakeEnvironment;
using test::readFile;
using test::TempFolder;
using test::writeFile;

// The overrides are worked out from the same fake environment that is passed on, so the two
// arguments cannot disagree.
OptionsModel modelOf(const std::string& text, bool development = false,
                     std::map<std::string, std::string> variables = {}) {
  const EnvLookup environment = fakeEnvironment(variables);
  return buildOptionsModel(text, development, environmentOverrides(environment), environment);
}

TEST(OptionsModel, AVariableSetBeforeStartFixesItsOptionAndNeverReachesTheFile) {
  OptionsModel model = modelOf("gs = cpu\n", false, {{"VELK_GS", "gpu"}});
  // The variable's gpu is shown and the file's cpu is what gets saved. Writing gpu would make a
  // setting meant for one run permanent.
  EXPECT_EQ(lookupOptionValue(model, "gs"), "gpu");
  EXPECT_FALSE(setOptionText(model, "gs", "cpu"));
  EXPECT_FALSE(setOptionNumber(model, "gs", 0));
  EXPECT_TRUE(setOptionText(model, "supersampling", "8"));
  EXPECT_EQ(optionValuesToSave(model).at("gs"), "cpu");
  EXPECT_TRUE(hasUnsavedOptionChanges(model));

  // The exported text of a choice stands for it; the old full-screen variable
  // stands for the window mode.
  EXPECT_EQ(lookupOptionValue(modelOf("", false, {{"VELK_FILTRO", " 0 "}}), "filtro"), "cercano");
  // Both old forms at once: the file's 1 becomes the saved sin_bordes, while the variable's 0
  // shows as ventana.
  const OptionsModel legacy = modelOf("pantalla_completa = 1\n", false, {{"VELK_PANTALLA_COMPLETA", "0"}});
  EXPECT_EQ(lookupOptionValue(legacy, "pantalla"), "ventana");
  EXPECT_EQ(legacy.savedValues.at("pantalla"), "sin_bordes");
  // An unreadable variable leaves the file's value showing, still fixed.
  OptionsModel bad = modelOf("volumen = 20\n", false, {{"VELK_VOLUMEN", "alto"}});
  EXPECT_EQ(lookupOptionValue(bad, "volumen"), "20");
  EXPECT_FALSE(setOptionText(bad, "volumen", "30"));
}

TEST(OptionsModel, SupersamplingBelowFourTurnsHighResolutionOff) {
  OptionsModel model = modelOf("supersampling = 8\nalta_resolucion = 1\n");
  EXPECT_TRUE(setOptionText(model, "supersampling", "8"));
  EXPECT_EQ(lookupOptionValue(model, "alta_resolucion"), "1");
  // Lowering supersampling to 2 changes a second option as a side effect. From then on
  // alta_resolucion can be set to 0 but not to 1, until supersampling is back at 4 or more.
  EXPECT_TRUE(setOptionText(model, "supersampling", "2"));
  EXPECT_EQ(lookupOptionValue(model, "alta_resolucion"), "0");
  EXPECT_FALSE(setOptionNumber(model, "alta_resolucion", 1));
  EXPECT_TRUE(setOptionNumber(model, "alta_resolucion", 0));
  EXPECT_TRUE(setOptionText(model, "supersampling", "4"));
  EXPECT_TRUE(setOptionNumber(model, "alta_resolucion", 1));
  // Supersampling is still 4 here, so the cpu choice alone is enough to rule high resolution out.
  EXPECT_TRUE(setOptionText(model, "gs", "cpu"));
  EXPECT_FALSE(highResolutionAllowed(model));
  EXPECT_FALSE(setOptionNumber(model, "alta_resolucion", 1));

  // The forced switch-off respects a variable too: alta_resolucion stays at 1 although
  // supersampling drops to 2.
  OptionsModel fixed = modelOf("supersampling = 8\n", false, {{"VELK_GS_ALTA_RES", "1"}});
  EXPECT_TRUE(setOptionText(fixed, "supersampling", "2"));
  EXPECT_EQ(lookupOptionValue(fixed, "alta_resolucion"), "1");
}

TEST(OptionsModel, NumbersAreValuesOrChoiceIndicesAndOutOfRangeIsRefused) {
  struct Case {
    const char* key;
    float number;
    bool accepted;
    const char* value;
  };
  // For options whose choices are words the number is an index, and for numeric ones it is the
  // value itself. It is rounded before it is checked: 2.4 picks index 2, nitido, 37.5 becomes 38,
  // and -0.4 becomes 0 and is accepted. fov takes 10 but not 11, because it has to be one of the
  // listed choices. A refused number leaves the default in place.
  const Case cases[] = {
      {"filtro", 2.4f, true, "nitido"},  {"filtro", 5, false, "fsr"},
      {"filtro", -1, false, "fsr"},      {"volumen", 37.5f, true, "38"},
      {"volumen", 150, false, "100"},    {"volumen", 1000000, false, "100"},
      {"volumen", -0.4f, true, "0"},     {"tamano_ventana", 1, false, "960x720"},
      {"fov", 10, true, "10"},           {"fov", 11, false, "0"},
      {"pantalla", 2, true, "completa"},
  };
  for (const Case& c : cases) {
    OptionsModel model = modelOf("");
    EXPECT_EQ(setOptionNumber(model, c.key, c.number), c.accepted) << c.key << " " << c.number;
    EXPECT_EQ(lookupOptionValue(model, c.key), c.value) << c.key << " " << c.number;
  }
  OptionsModel model = modelOf("supersampling = 16\npantalla = completa\n");
  float number = -1;
  // Reading follows the same split: supersampling gives its value 16, while pantalla gives 2, the
  // index of completa. A window size has no number form, so reading it fails.
  EXPECT_TRUE(readOptionNumber(model, "supersampling", number));
  EXPECT_EQ(number, 16);
  EXPECT_TRUE(readOptionNumber(model, "pantalla", number));
  EXPECT_EQ(number, 2);
  EXPECT_FALSE(readOptionNumber(model, "tamano_ventana", number));
  EXPECT_TRUE(setOptionText(model, "tamano_ventana", " 1280X960 "));
  EXPECT_EQ(lookupOptionValue(model, "tamano_ventana"), "1280x960");
  // Text values are trimmed and lowered, but keys must match exactly, so Vsync is refused.
  EXPECT_FALSE(setOptionText(model, "Vsync", "0"));
  EXPECT_EQ(lookupOptionValue(model, "mi_opcion"), "");
}

TEST(OptionsModel, DiscardAndResetSkipFixedOptions) {
  OptionsModel model = modelOf("gs = gpu\nfiltro = crt\nvolumen = 10\n", true, {{"VELK_VOLUMEN", "50"}});
  EXPECT_FALSE(hasUnsavedOptionChanges(model));
  // The model was built in development mode, so the defaults are cpu and bilineal. volumen stays
  // at the 50 its variable gives.
  resetAllOptionsToDefaults(model);
  EXPECT_EQ(lookupOptionValue(model, "gs"), "cpu");
  EXPECT_EQ(lookupOptionValue(model, "filtro"), "bilineal");
  EXPECT_EQ(lookupOptionValue(model, "volumen"), "50");
  EXPECT_TRUE(hasUnsavedOptionChanges(model));
  discardOptionChanges(model);
  EXPECT_EQ(lookupOptionValue(model, "filtro"), "crt");
  EXPECT_FALSE(hasUnsavedOptionChanges(model));
  // Only the listed keys are reset. The unknown one is skipped without stopping the rest, and gs
  // keeps its gpu because it is not listed.
  resetOptionsToDefaults(model, {"filtro", "no_existe", "volumen"});
  EXPECT_EQ(lookupOptionValue(model, "filtro"), "bilineal");
  EXPECT_EQ(lookupOptionValue(model, "gs"), "gpu");
  EXPECT_EQ(lookupOptionValue(model, "volumen"), "50");
}

TEST(OptionsModel, SavingKeepsUnknownLinesAndTheFileValuesOfFixedOptions) {
  TempFolder folder;
  const auto path = folder.path() / "opciones.ini";
  writeFile(path, "mi_opcion = 7\nvolumen = 10\n");
  // The file says 10 and the variable says 90, so the value saved below shows which of the two was
  // written.
  OptionsModel model = buildOptionsModel(readFile(path), false, {{"volumen", "VELK_VOLUMEN"}},
                                         fakeEnvironment({{"VELK_VOLUMEN", "90"}}));
  ASSERT_TRUE(setOptionText(model, "filtro", "crt"));
  std::string error;
  ASSERT_TRUE(saveOptionsModel(model, path, error)) << error;
  // A successful save makes the current values the saved ones, so the model has nothing left to
  // discard.
  EXPECT_FALSE(hasUnsavedOptionChanges(model));
  const ParsedOptions saved = parseOptionsText(readFile(path), "f", false);
  EXPECT_EQ(saved.values.at("filtro"), "crt");
  EXPECT_EQ(saved.values.at("volumen"), "10");
  EXPECT_NE(readFile(path).find("\nmi_opcion = 7\n"), std::string::npos);

  // A file that is there but cannot be read is not replaced.
  const auto folderInTheWay = folder.path() / "carpeta.ini";
  std::filesystem::create_directories(folderInTheWay / "dentro");
  // Saving reads the existing file first to carry its unknown lines over. When that read fails it
  // has to give up, or those lines would be lost.
  EXPECT_FALSE(saveOptionsModel(model, folderInTheWay, error));
  EXPECT_EQ(error, "no se pudo leer " + folderInTheWay.string() +
                       " (no es un archivo); no se guarda para no perder lo que tiene");
  EXPECT_TRUE(std::filesystem::is_directory(folderInTheWay / "dentro"));
}

TEST(OptionsModel, PageGroupsAndTheHostingLock) {
  // Groups are numbered from 1 to 4, and an index outside that range gives an empty list instead
  // of an error.
  EXPECT_TRUE(optionGroups(0).empty());
  EXPECT_TRUE(optionGroups(5).empty());
  EXPECT_TRUE(optionGroups(-3).empty());
  EXPECT_EQ(optionGroups(3), (std::vector<std::string>{"aspecto", "tamano_ventana", "gs"}));
  size_t grouped = 0;
  for (int index = 1; index <= 4; ++index) {
    for (const std::string& key : optionGroups(index)) {
      EXPECT_NE(findOptionSpec(key), nullptr) << key;
      ++grouped;
    }
  }
  EXPECT_EQ(grouped, 26u);  // all but registro and dificultad_ia
  // The lock needs both conditions: the option must be one that hosting depends on, and hosting
  // must be under way.
  EXPECT_TRUE(isLockedWhileHosting("red_puerto", true));
  EXPECT_FALSE(isLockedWhileHosting("red_puerto", false));
  EXPECT_FALSE(isLockedWhileHosting("volumen", true));
}

}  // namespace
}  // namespace velk
