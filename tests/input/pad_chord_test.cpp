// SELECT with START on player 1's pad, the options window's chord, over a
// fake gamepad and a clock the test moves: the chord is reported once, and
// the game's report never holds its buttons; SELECT alone still reaches the
// game (late, as a short press, or held); keys and START held first are
// never a chord.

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
  const std::vector<Case> cases = {
      {"SELECT, then START in time",
       {{kSelect}, {kSelect, false, 0.3}, {kSelect | kStart, false, 0.1, 0, true}, {kStart}, {0}, {0, false, 0.05}}},
      {"both at once", {{kSelect | kStart, false, 0.05, 0, true}, {kSelect | kStart}, {0}}},
      {"the menu's pass sees it first",
       {{kSelect, false, 0.05, 0, false, true}, {kSelect | kStart, false, 0.05, 0, true, true}, {kSelect | kStart}}},
      {"START again with SELECT held",
       {{kSelect}, {kSelect | kStart, false, 0.05, 0, true}, {kSelect}, {kSelect | kStart, false, 0.05, 0, true}, {0}}},
      {"SELECT tapped reaches the game as a short press",
       {{kSelect}, {kSelect, false, 0.2}, {0, false, 0.05, kSelect}, {0, false, 0.05, kSelect}, {0, false, 0.06}}},
      {"a short press lasts for two of the game's reads, however late they come",
       {{kSelect}, {0, false, 0.05, kSelect}, {0, false, 0.3, 0, false, true}, {0, false, 0.3, kSelect}, {0}}},
      {"SELECT held reaches the game late, and START after it is the game's",
       {{kSelect},
        {kSelect, false, 0.3},
        {kSelect, false, 0.25, kSelect},
        {kSelect | kStart, false, 0.05, kSelect | kStart},
        {0}}},
      {"START held before SELECT", {{kStart, false, 0.05, kStart}, {kSelect | kStart, false, 0.05, kSelect | kStart}}},
      {"the keyboard's SELECT and START", {{0, true, 0.05, kSelect | kStart}, {0, true, 0.05, kSelect | kStart}}},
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
