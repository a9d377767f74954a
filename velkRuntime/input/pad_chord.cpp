// SELECT with START on player 1's pad opens and closes the options window: a
// player with only a pad has no F2. The game must not see the chord, so the
// pad's SELECT is kept from it while it may still begin one: START pressed
// within half a second makes the chord, and both buttons stay away from the
// game until both are released. SELECT released sooner reaches the game as a
// press of a tenth of a second; held longer it reaches the game as it is, and
// START is then the game's as usual (so is START held before SELECT); the
// short press lasts for two of the game's reads at least, however slowly its
// frames come. Keys
// take no part: the keyboard has F2, and its SELECT and START go to the game
// untouched. The menu's pass (main thread) and the pad report (game thread)
// both feed the chord, so it is seen by whichever reads the pad first.

#include "input/input_state.h"

#include <utility>

namespace velk::input {
namespace {

enum Phase : int32_t { kIdle, kWaiting, kChord, kPassed, kTapped };

constexpr double kChordWindowSeconds = 0.5;
constexpr double kTapSeconds = 0.1;
constexpr int32_t kTapReads = 2;
constexpr uint16_t kChordButtons = kPadSelect | kPadStart;

// Under the chord's lock.
void advance(detail::PadChordState& chord, uint16_t pad, double now) {
  const bool select = (pad & kPadSelect) != 0, start = (pad & kPadStart) != 0;
  const bool startPressed = start && !chord.startWasDown;
  if (chord.phase == kTapped && (select || (now >= chord.since && chord.tapReads >= kTapReads))) chord.phase = kIdle;
  if (chord.phase == kIdle && select) {
    if (start && !startPressed) {
      chord.phase = kPassed;
    } else {
      chord.phase = kWaiting;
      chord.since = now;
    }
  }
  if (chord.phase == kWaiting) {
    if (startPressed) {
      chord.phase = kChord;
      chord.pressed = true;
    } else if (!select) {
      chord.phase = kTapped;
      chord.since = now + kTapSeconds;
      chord.tapReads = 0;
    } else if (now - chord.since >= kChordWindowSeconds) {
      chord.phase = kPassed;
    }
  } else if (chord.phase == kChord) {
    // START again with SELECT still held is the next chord (open, then close).
    if (select && startPressed) chord.pressed = true;
    if (!select && !start) chord.phase = kIdle;
  } else if (chord.phase == kPassed && !select) {
    chord.phase = kIdle;
  }
  chord.startWasDown = start;
}

}  // namespace

void notePadChordButtons(uint16_t padButtons) {
  detail::PadChordState& chord = detail::state().chord;
  std::lock_guard lock(chord.mutex);
  advance(chord, padButtons, inputNow());
}

uint16_t applyPadChord(uint16_t reported, uint16_t padButtons) {
  detail::PadChordState& chord = detail::state().chord;
  std::lock_guard lock(chord.mutex);
  advance(chord, padButtons, inputNow());
  if (chord.phase == kWaiting || chord.phase == kChord) reported &= static_cast<uint16_t>(~kChordButtons);
  if (chord.phase == kTapped) {
    reported |= kPadSelect;
    ++chord.tapReads;
  }
  return reported;
}

bool takePadChordPress() {
  detail::PadChordState& chord = detail::state().chord;
  std::lock_guard lock(chord.mutex);
  return std::exchange(chord.pressed, false);
}

}  // namespace velk::input
