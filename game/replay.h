#pragma once
// The game's race replay under the player's control: pause, rewind (two
// seconds of replay per jump, one jump every quarter second while held),
// fast-forward (x2, then x4 after a second), and a camera cycle over every
// camera the game has (triangle), with the driving camera kept from the
// replay director and the replay's captions hidden in photo mode. The host
// side (keys, the overlay with its position bar) is present/; here the game's
// records are recognised and the commands become the number of replay steps
// the game advances per frame.
//
// The control is a state machine over one frame's facts with the time
// passed in (ReplayControl::step), so it runs the same under a test's clock;
// replayControlStepAt binds it to the game's records and the host.
//
// Contents (replay.cpp): the game's records, ReplayFrame, ReplayDecision,
// ReplayControl, replayControlStep(At), the four camera and caption hooks and
// their installer.

#include "core/guest_types.h"
#include "core/host_state.h"

#include <cstdint>

class PS2Runtime;

namespace velk::game {

namespace replay {
inline constexpr uint32_t kGameState = 0x3F'E3EC;  // word: game state object G
inline constexpr uint32_t kManager = 0x0C, kState = 0x20, kRaceLoaded = 0x24, kStepObject = 0x7C;
inline constexpr uint32_t kPauseWord = 0x568;
inline constexpr uint32_t kStateReplay = 4;
inline constexpr uint32_t kStepFunction = 0x134, kReplayStepFunction = 0x19'5900;
inline constexpr uint32_t kSlots = 0x08, kCapacity = 0x0C, kRecorded = 0x1C, kLength = 0x20, kCursor = 0x24;
inline constexpr uint32_t kSnapshotInterval = 0x28, kManagerState = 0x34, kManagerPlaying = 2;
inline constexpr uint32_t kStepsPerSecond = 0x3F'E594;  // float
inline constexpr uint32_t kCameraCycle = 0x1F'4118, kCameraCycleCaller = 0x1F'91F8;
inline constexpr uint32_t kCameraReset = 0x1F'9460, kDirectorUpdate = 0x21'6250, kCaptions = 0x20'4360;
inline constexpr uint32_t kTriangle = 0x1'0000;  // in the pad word the cycle's result points past
}  // namespace replay

// Status values for the host overlay.
enum ReplayStatus : int32_t { kReplayRewinding = -1, kReplayPaused = 0, kReplayPlaying = 1, kReplayFast = 2,
                              kReplayFaster = 4 };

// One replay frame as the game has it.
struct ReplayFrame {
  uint32_t cursor = 0, length = 0;
  int32_t steps = 0;  // the game's own steps for this frame (a0 of the race update)
  float rate = 50;    // replay steps per second, as the game keeps it
  ReplayCommand command;
  double now = 0;  // seconds
};
struct ReplayDecision {
  int32_t steps = 0;  // steps the game advances this frame
  int32_t status = kReplayPlaying;
  bool busy = false;  // paused, winding back or just landed
  uint32_t shown = 0;  // position shown on the bar
  double rate = 50;
  bool land = false;  // a rewind lands: cursor to length - 1, then `steps` = target + 1
  uint32_t target = 0;
};

class ReplayControl {
 public:
  // The first frame of a replay only remembers the pause count.
  ReplayDecision step(const ReplayFrame& frame);
  void reset();  // the replay ended

  bool paused() const { return m_paused; }
  bool rewinding() const { return m_rewinding; }

 private:
  bool m_toggleSeen = false;
  int32_t m_toggles = 0;
  bool m_paused = false, m_rewinding = false, m_justRewound = false;
  uint32_t m_target = 0;
  double m_lastRewindStep = 0, m_holdOffEnd = 0, m_fastStart = -1;
};
// Two seconds of replay, at least one step.
uint32_t rewindJump(float rate);

// The replay step of the race update (before the game's function): in a
// replay, writes the steps into a0 and tells the host the position and status.
void replayControlStep(uint8_t* rdram, R5900Context* ctx);
void replayControlStepAt(uint8_t* rdram, R5900Context* ctx, double now);
void resetReplayControl();  // tests

void hookReplayCameraCycle(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookReplayCameraReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookReplayDirector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookReplayCaptions(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// 0x1F4118, 0x1F9460, 0x216250, 0x204360, in that order.
void installReplayHooks(PS2Runtime* runtime);

}  // namespace velk::game
