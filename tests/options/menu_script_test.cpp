/*
 * Checks the two text parsers behind the menu's script: one splits a comma-separated list into
 * timed commands, the other turns button names joined by plus signs, with an optional duration,
 * into a bit mask and seconds. Both are called directly on literals, with no menu state.
 */
#include "options_fixture.h"

namespace velk {
namespace {

TEST(MenuScript, StepsKeepTheirOrderAndMalformedItemsAreSkipped) {
  const auto steps = parseMenuScript("1.5:abrir, 3:cerrar");
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].seconds, 1.5);
  EXPECT_EQ(steps[0].command, "abrir");
  EXPECT_EQ(steps[1].seconds, 3);
  EXPECT_EQ(steps[1].command, "cerrar");
  const auto trailing = parseMenuScript("1.5:abrir, 3:cerrar,");
  ASSERT_EQ(trailing.size(), 2u);
  EXPECT_EQ(trailing[1].command, "cerrar");

  // A bad item is dropped whole: no time, a time that is not entirely a number (2s), or an empty
  // command.
  EXPECT_TRUE(parseMenuScript("abrir, x:abrir, 2:, 2s:abrir, :abrir, ,").empty());
  // Only the first colon separates time from command, so the chord keeps its own duration.
  const auto nested = parseMenuScript(" 4 : mando=cruz:0.5 ,1:abrir");
  ASSERT_EQ(nested.size(), 2u);
  EXPECT_EQ(nested[0].seconds, 4);
  EXPECT_EQ(nested[0].command, "mando=cruz:0.5");
  EXPECT_EQ(nested[1].seconds, 1);  // not sorted
  EXPECT_EQ(parseMenuScript("-2:abrir").at(0).seconds, -2);
}

TEST(MenuScript, PadChordsNameButtonsByBitAndRefuseAnythingElse) {
  struct Case {
    const char* text;
    bool accepted;
    uint16_t mask;
    double seconds;
  };
  // Buttons are combined by OR: l1 (0x0400) with r1 (0x0800) gives 0x0C00, and a repeated name
  // changes nothing. Without a duration the result is 0.2 seconds.
  const Case cases[] = {
      {"cruz", true, 0x4000, 0.2},
      {"l1 + r1:1", true, 0x0C00, 1},
      {"arriba:0", true, 0x0010, 0},
      {"select+cuadrado", true, 0x8001, 0.2},
      {"cruz+cruz", true, 0x4000, 0.2},
      {"Cruz", false, 0, 0},
      {"cruz+", false, 0, 0},
      {"+cruz", false, 0, 0},
      {"cruz:-1", false, 0, 0},
      {"cruz:abc", false, 0, 0},
      {"cruz:", false, 0, 0},
      {":0.5", false, 0, 0},
      {"cruz:inf", false, 0, 0},
      {"cruz:nan", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    // Start values that no accepted case expects, so a refused text that wrote to the mask would
    // show.
    uint16_t mask = 0xFFFF;
    double seconds = -5;
    EXPECT_EQ(parsePadChord(c.text, mask, seconds), c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_EQ(mask, c.mask) << c.text;
      EXPECT_EQ(seconds, c.seconds) << c.text;
    } else {
      EXPECT_EQ(mask, 0xFFFF) << c.text;
    }
  }
}

}  // namespace
}  // namespace velk
