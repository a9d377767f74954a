// SELECT with START on player 1's pad opens and closes the options window: a
// player with only a pad has no F2. The game's input never changes for it:
// the pad's SELECT and START reach the game at once and as they are, on every
// read. The window takes the chord only when both have been held together
// for a second (kChordHoldSeconds); the game sees them all that while, as it
// would on a console, and a quick SELECT+START of the game's own (a pause
// with a restart, a menu's back) never opens the window. One hold makes one
// chord: the next needs one of the two released first. Keys take no part:
// the keyboard has F2. The menu's pass (main thread) and the pad report
// (game thread) both feed the chord, so it is seen by whichever reads the pad
// first.

#include "input/input_state.h"

#include <utility>

namespace velk::input {
namespace {

enum Phase : int32_t { kIdle, kHolding, kTaken };

constexpr double kChordHoldSeconds = 1.0;

// Under the chord's lock.
void advance(detail::PadChordState& chord, uint16_t pad, double now) {
  const bool both = (pad & kPadSelect) && (pad & kPadStart);
  if (!both) {
    chord.phase = kIdle;
    return;
  }
  if (chord.phase == kIdle) {
    chord.phase = kHolding;
    chord.since = now;
  }
  if (chord.phase == kHolding && now - chord.since >= kChordHoldSeconds) {
    chord.phase = kTaken;
    chord.pressed = true;
  }
}

}  // namespace

void notePadChordButtons(uint16_t padButtons) {
  detail::PadChordState& chord = detail::state().chord;
  std::lock_guard lock(chord.mutex);
  advance(chord, padButtons, inputNow());
}

bool takePadChordPress() {
  detail::PadChordState& chord = detail::state().chord;
  std::lock_guard lock(chord.mutex);
  return std::exchange(chord.pressed, false);
}

}  // namespace velk::input
