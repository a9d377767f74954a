// The options window's table: the five sections and their rows, the steps a
// row takes on a click and on the arrows, the sizes and ports not in a row's
// list, and the window's font size for the game window's height.
#include "options_fixture.h"

#include <options/window/options_window.h>

#include <set>

namespace velk {
namespace {

// The reference points into the table from buildMenuSections(), so it is good only while that
// table lives. An unknown key throws, which fails the test on the spot instead of handing back
// some other row.
const MenuOption& rowOf(std::string_view key) {
  for (const MenuSection& section : buildMenuSections())
    for (const MenuOption& row : section.rows)
      if (row.key == key) return row;
  throw std::runtime_error("no row " + std::string(key));
}

TEST(MenuSections, FiveSectionsCoverEveryOptionButTheLogAndAddTheHostingRow) {
  const std::vector<MenuSection>& sections = buildMenuSections();
  ASSERT_EQ(sections.size(), 5u);
  std::vector<std::string> titles;
  std::set<std::string> keys;
  for (const MenuSection& section : sections) {
    titles.push_back(section.title);
    for (const MenuOption& row : section.rows) {
      // insert() reports false for a key already seen, so a row listed twice fails even when the
      // two are in different sections.
      EXPECT_TRUE(keys.insert(row.key).second) << row.key;
      // Every value a row offers is one the option accepts.
      const OptionSpec* spec = findOptionSpec(row.key);
      // A row such as red_anfitrion has no entry in the option table, so there is no rule to hold
      // its choices to.
      if (!spec) continue;
      for (const MenuChoice& choice : row.choices) EXPECT_TRUE(validateOptionValue(*spec, choice.value)) << row.key;
    }
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Pantalla", "Gráficos", "Sonido", "Juego", "Juego en red"}));
  EXPECT_EQ(largestMenuSectionRows(), 8u);
  for (const OptionSpec& spec : optionTable())
    EXPECT_EQ(keys.count(spec.key), spec.key == "registro" ? 0u : 1u) << spec.key;
  EXPECT_EQ(keys.count("red_anfitrion"), 1u);
}

TEST(MenuSections, RowsStepByTheirRules) {
  struct Case {
    const char* key;
    const char* current;
    RowStep step;
    const char* next;
  };
  // Forward and Back stop at the ends, while Advance goes round: crt is the last filter, so
  // Forward keeps it and Advance gives cercano. Volume moves by 5 and is cut at the limits, so 3
  // goes back to 0. A value outside the list stands before the first listed one: 1366x768 has
  // nothing behind it and advances to 960x720.
  const Case cases[] = {
      {"volumen", "100", RowStep::Forward, "100"},  {"volumen", "3", RowStep::Back, "0"},
      {"volumen", "40", RowStep::Forward, "45"},    {"filtro", "crt", RowStep::Advance, "cercano"},
      {"filtro", "crt", RowStep::Forward, "crt"},   {"filtro", "cercano", RowStep::Back, "cercano"},
      {"filtro", "nitido", RowStep::Back, "bilineal"},
      {"tamano_ventana", "1366x768", RowStep::Back, "1366x768"},
      {"tamano_ventana", "1366x768", RowStep::Advance, "960x720"},
      {"red_puerto", "60000", RowStep::Forward, "50650"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(steppedRowValue(rowOf(c.key), c.current, c.step), c.next) << c.key << " " << c.current;
  EXPECT_EQ(steppedRowValue(rowOf("volumen"), "40", RowStep::None), "");
}

TEST(MenuSections, ASizeNotInTheListComesFirstWithItsLabel) {
  // Starting at 99 shows that the later 0 was written by rowChoices().
  size_t selected = 99;
  const std::vector<MenuChoice> choices = rowChoices(rowOf("tamano_ventana"), "1366x768", selected);
  ASSERT_EQ(choices.size(), 8u);
  EXPECT_EQ(choices[0].label, "1366 x 768");
  EXPECT_EQ(choices[1].label, "960 x 720");
  EXPECT_EQ(selected, 0u);
  // A listed value adds no entry and keeps its own place: cercano 0, bilineal 1, nitido 2, fsr 3.
  rowChoices(rowOf("filtro"), "fsr", selected);
  EXPECT_EQ(selected, 3u);
  EXPECT_EQ(windowSizeLabel("1920X1080"), "1920 x 1080");
  EXPECT_EQ(windowSizeLabel("grande"), "grande");
}

TEST(MenuSections, SectionNamesOfTheScript) {
  EXPECT_EQ(sectionForName("graficos"), 1);
  EXPECT_EQ(sectionForName("sonido"), 2);
  EXPECT_EQ(sectionForName("juego"), 3);
  EXPECT_EQ(sectionForName("red"), 4);
  EXPECT_EQ(sectionForName("pantalla"), 0);
  // Names match by exact case, and one that matches nothing falls back to section 0, the same
  // answer as pantalla.
  EXPECT_EQ(sectionForName("Red"), 0);
}

TEST(MenuWindow, TheFontFollowsTheGameWindowsHeight) {
  // The size is the height divided by 32, rounded, then held between 14 and 96: 1080 gives 33.75
  // and so 34, 400 would give 13 but is raised to 14, and 4320 would give 135 but is cut to 96.
  EXPECT_EQ(menuFontSize(720), 23);  // 22.5 rounds up
  EXPECT_EQ(menuFontSize(400), 14);
  EXPECT_EQ(menuFontSize(4320), 96);
  EXPECT_EQ(menuFontSize(1080), 34);
  EXPECT_FALSE(menuFontPath("DejaVuSans.ttf").empty());
  EXPECT_TRUE(menuFontPath("no-existe.ttf").empty());
}

}  // namespace
}  // namespace velk
