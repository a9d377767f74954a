// SELECT with START on player 1's pad, the options window's chord, over a
// fake gamepad and a clock the test moves: the game's report always holds
// the pad's SELECT and START as they are, at once; the chord is reported once
// per hold, and only when both have been held together for a second; keys
// are never a chord.

#include "input_fixture.h"

#include <string>
#include <vector>

namespace velk::input::testing {
namespace {

constexpr uint16_t kSelect = kPadSelect, kStart = kPadStart;

// One read of the pad: what is held on the gamepad (SELECT is its BACK) and
// the keyboard, after `seconds` more; what the game's report holds of SELECT
// and START, and whether the menu then takes a chord. `menu`: the menu's
// pass reads the pad instead of the game.
struct Read {
  uint16_t pad = 0;
  bool keys = false;
  double seconds = 0.05;
  uint16_t reported = 0;
  bool chord = false;
  bool menu = false;
};

struct Case {
  const char* name;
  std::vector<Read> reads;
};

class PadChordTest : public InputTest {};

TEST_F(PadChordTest, SelectWithStartIsTheMenusAndNeverTheGames) {
  constexpr uint16_t kBoth = kSelect | kStart;
  const std::vector<Case> cases = {
      {"SELECT alone reaches the game at once, however short",
       {{kSelect, false, 0.05, kSelect}, {0, false, 0.05, 0}, {kSelect, false, 0.05, kSelect}, {0}}},
      {"SELECT and START together reach the game at once",
       {{kBoth, false, 0.05, kBoth}, {kBoth, false, 0.5, kBoth}, {kStart, false, 0.05, kStart}, {0}}},
      {"held together for a second, the window's chord; the game still sees them",
       {{kBoth, false, 0.05, kBoth}, {kBoth, false, 0.5, kBoth}, {kBoth, false, 0.5, kBoth, true}, {kBoth, false, 0.05, kBoth},
        {kBoth, false, 2.0, kBoth}, {0}}},
      {"SELECT first, START later: the second counts from START",
       {{kSelect, false, 0.05, kSelect}, {kSelect, false, 2.0, kSelect}, {kBoth, false, 0.05, kBoth},
        {kBoth, false, 0.9, kBoth}, {kBoth, false, 0.1, kBoth, true}, {0}}},
      {"released in between: the second starts again",
       {{kBoth, false, 0.05, kBoth}, {kBoth, false, 0.8, kBoth}, {kSelect, false, 0.05, kSelect}, {kBoth, false, 0.05, kBoth},
        {kBoth, false, 0.8, kBoth}, {kBoth, false, 0.2, kBoth, true}, {0}}},
      {"the menu's pass sees the hold first",
       {{kBoth, false, 0.05, 0, false, true}, {kBoth, false, 1.0, 0, true, true}, {kBoth, false, 0.05, kBoth}}},
      {"the keyboard's SELECT and START", {{0, true, 0.05, kBoth}, {0, true, 2.0, kBoth}}},
  };
  writeControls("select = tecla:TAB, mando:BACK\nstart = tecla:INTRO, mando:START\n");
  devices->plugPad(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < c.reads.size(); ++i) {
      const Read& read = c.reads[i];
      SCOPED_TRACE("read " + std::to_string(i));
      devices->pads[0].buttons = 0;
      if (read.pad & kSelect) devices->press(0, PadButton::Back);
      if (read.pad & kStart) devices->press(0, PadButton::Start);
      devices->keys.clear();
      if (read.keys) devices->keys = {host::Key::Tab, host::Key::Enter};
      g_testNow += read.seconds;
      if (read.menu) {
        EXPECT_EQ(readMenuPadState().buttons & (kSelect | kStart), read.pad) << "the menu sees the pad as it is";
      } else {
        PadReport out{};
        ASSERT_TRUE(buildPadReport(0, 0, out.data(), out.size()));
        EXPECT_EQ(static_cast<uint16_t>(~(out[2] | (out[3] << 8))) & (kSelect | kStart), read.reported);
      }
      EXPECT_EQ(takePadChordPress(), read.chord);
    }
    // Everything released, and long enough for any short press to end.
    devices->pads[0].buttons = 0;
    devices->keys.clear();
    g_testNow += 1.0;
    PadReport out{};
    ASSERT_TRUE(buildPadReport(0, 0, out.data(), out.size()));
    EXPECT_FALSE(takePadChordPress());
  }
}

}  // namespace
}  // namespace velk::input::testing
