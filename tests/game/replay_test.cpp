// The replay control: the state machine under a test's clock (frames of
// 1/60 s), and the step bound to the game's records on synthetic guest
// memory with the host's replay state.
#include "camera_layout.h"

#include <game/replay.h>

#include <velkRuntime/core/host_state.h>
#include <velkRuntime/present/overlays.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velk::game {
namespace {

using namespace replay;

constexpr double kFrame = 1.0 / 60.0;

// A replay of 3000 steps at the cursor, one frame at a time.
struct ReplayRun {
  ReplayControl control;
  ReplayFrame frame;
  ReplayRun(uint32_t cursor = 1000, float rate = 50) {
    frame.cursor = cursor;
    frame.length = 3000;
    frame.steps = 1;
    frame.rate = rate;
    frame.now = 10;
    control.step(frame);  // the first frame only remembers the pause count
  }
  ReplayDecision next(bool rewind = false, bool forward = false, int pausePresses = 0) {
    frame.now += kFrame;
    frame.command.rewindHeld = rewind;
    frame.command.forwardHeld = forward;
    frame.command.pauseToggles += pausePresses;
    return control.step(frame);
  }
};

TEST(ReplayControl, RewindJumpsTwoSecondsOnPressThenEveryQuarterSecond) {
  ReplayRun run;
  ReplayDecision d = run.next(true);
  EXPECT_EQ(d.shown, 900u);
  EXPECT_EQ(d.steps, 0);
  EXPECT_EQ(d.status, kReplayRewinding);
  EXPECT_TRUE(d.busy);
  std::vector<uint32_t> targets;
  for (int i = 0; i < 60; ++i) targets.push_back(run.next(true).shown);
  // Frames of 1/60 s: the next jumps at frames 15, 30, 45, 60 after the first.
  EXPECT_EQ(targets[13], 900u);
  EXPECT_EQ(targets[14], 800u);
  EXPECT_EQ(targets[29], 700u);
  EXPECT_EQ(targets[59], 500u);
  for (int i = 0; i < 200; ++i) d = run.next(true);
  EXPECT_EQ(d.shown, 0u);  // never below the first step
}

TEST(ReplayControl, ARateThatIsNoRateJumpsAHundredSteps) {
  for (float rate : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f, -5.0f}) {
    ReplayRun run(1000, rate);
    EXPECT_EQ(run.next(true).shown, 900u) << rate;
  }
  EXPECT_EQ(rewindJump(25), 50u);
  EXPECT_EQ(rewindJump(0.1f), 1u);
}

TEST(ReplayControl, ReleasingTheRewindLandsOnTheTargetFromTheLastStep) {
  ReplayRun run(50);
  run.next(true);  // target 0
  ReplayDecision d = run.next();
  EXPECT_TRUE(d.land);
  EXPECT_EQ(d.target, 0u);
  EXPECT_EQ(d.steps, 1);  // from the last step, one step wraps to 0
  EXPECT_EQ(d.status, kReplayRewinding);
  run.frame.steps = 3;
  d = run.next();
  EXPECT_FALSE(d.land);
  EXPECT_EQ(d.steps, 1);  // the first frame after landing advances at most one step
  EXPECT_TRUE(d.busy);
  for (int i = 0; i < 17; ++i) d = run.next();
  EXPECT_TRUE(d.busy);  // 0.3 s of hold-off
  EXPECT_EQ(d.steps, 3);
  d = run.next();
  EXPECT_FALSE(d.busy);
  EXPECT_EQ(d.status, kReplayPlaying);
}

TEST(ReplayControl, FastForwardDoublesForASecondThenQuadruples) {
  ReplayRun run;
  run.frame.steps = 2;
  EXPECT_EQ(run.next(false, true).steps, 4);
  ReplayDecision d;
  for (int i = 0; i < 58; ++i) d = run.next(false, true);
  EXPECT_EQ(d.status, kReplayFast);
  for (int i = 0; i < 2; ++i) d = run.next(false, true);
  EXPECT_EQ(d.status, kReplayFaster);
  EXPECT_EQ(d.steps, 8);
  EXPECT_EQ(run.next().status, kReplayPlaying);
  EXPECT_EQ(run.next(false, true).status, kReplayFast);  // pressed again: x2 again
}

TEST(ReplayControl, APausePressFlipsThePauseAndTwoBetweenFramesDoNot) {
  ReplayRun run;
  ReplayDecision d = run.next(false, false, 2);
  EXPECT_EQ(d.status, kReplayPlaying);
  EXPECT_FALSE(run.control.paused());
  d = run.next(false, false, 1);
  EXPECT_EQ(d.status, kReplayPaused);
  EXPECT_EQ(d.steps, 0);
  EXPECT_TRUE(d.busy);
  EXPECT_EQ(run.next().steps, 0);
  d = run.next(false, false, 3);
  EXPECT_EQ(d.status, kReplayPlaying);
  EXPECT_EQ(d.steps, 1);
}

TEST(ReplayControl, TheFirstFrameOfAReplayOnlyRemembersThePauseCount) {
  ReplayControl control;
  ReplayFrame frame;
  frame.cursor = 5, frame.length = 10, frame.steps = 1;
  frame.command.pauseToggles = 7;
  EXPECT_EQ(control.step(frame).status, kReplayPlaying);
  EXPECT_FALSE(control.paused());
}

// The game's records: game state G, its step object and replay manager M.
class ReplayRecords : public ::testing::Test {
 protected:
  static constexpr uint32_t kGame = 0x20'0000, kStep = 0x20'1000, kManagerAt = 0x20'2000;
  uint8_t* rdram = CameraMemory::sharedImage();
  R5900Context ctx{};

  void SetUp() override {
    resetReplayControl();
    resetReplayForTests();
    std::memset(rdram + 0x20'0000, 0, 0x1'0000);
    put(kGameState, kGame);
    put(kGame + kRaceLoaded, 1);
    put(kGame + kState, kStateReplay);
    put(kGame + kStepObject, kStep);
    put(kGame + kManager, kManagerAt);
    put(kStep + kStepFunction, kReplayStepFunction);
    put(kManagerAt + kManagerState, kManagerPlaying);
    put(kManagerAt + kLength, 3000);
    put(kManagerAt + kCursor, 1000);
    const float rate = 50;
    std::memcpy(rdram + kStepsPerSecond, &rate, 4);
  }
  void TearDown() override {
    resetReplayForTests();
    resetReplayControl();
    guestWrite32(rdram, kGameState, 0);
  }
  void put(uint32_t address, uint32_t value) { guestWrite32(rdram, address, value); }
  std::string frame(double now, uint32_t steps = 1) {
    ctx.gpr[kRegA0].u64[0] = steps;
    ::testing::internal::CaptureStdout();
    replayControlStepAt(rdram, &ctx, now);
    return ::testing::internal::GetCapturedStdout();
  }
  int64_t a0() const { return ctx.gpr[kRegA0].s64[0]; }
};

TEST_F(ReplayRecords, AReplayIsRecognisedAndItsStepsWrittenForTheGame) {
  std::string log = frame(10);
  EXPECT_NE(log.find("entra: juego 0x200000 gestor 0x202000 longitud 3000 pasos, cursor 1000"), std::string::npos)
      << log;
  EXPECT_TRUE(isReplayActive());
  setReplayControlState(false, true, false);
  frame(10.1, 3);
  EXPECT_EQ(a0(), 6);
  // The game's pause menu: its own steps stay.
  put(kGame + kPauseWord, 1);
  frame(10.2, 3);
  EXPECT_EQ(a0(), 3);
  put(kGame + kPauseWord, 0);
  // The race is over: the replay ends.
  put(kGame + kState, 2);
  log = frame(10.3, 3);
  EXPECT_NE(log.find("sale de la repeticion"), std::string::npos);
  EXPECT_EQ(a0(), 3);
}

TEST_F(ReplayRecords, ALandingRewindPutsTheCursorAtTheLastStepAndReportsNextFrame) {
  frame(10);
  setReplayControlState(true, false, false);
  frame(10.02);
  setReplayControlState(false, false, false);
  frame(10.04);
  EXPECT_EQ(guestRead32(rdram, kManagerAt + kCursor), 2999u);
  EXPECT_EQ(a0(), 901);
  put(kManagerAt + kCursor, 900);  // the game advanced round to the target
  const std::string log = frame(10.06);
  EXPECT_NE(log.find("atras de 1000 a 900: 901 pasos en 20"), std::string::npos) << log;
  EXPECT_NE(log.find("cursor 900 de 3000"), std::string::npos) << log;
}

TEST_F(ReplayRecords, BrokenRecordsMeanNoReplay) {
  for (uint32_t at : {kGameState, kStep + kStepFunction, kManagerAt + kManagerState, kManagerAt + kLength}) {
    SetUp();
    put(at, at == kGameState ? 0x20'0002 : 0);
    frame(10, 5);
    EXPECT_EQ(a0(), 5) << std::hex << at;
  }
  SetUp();
  put(kManagerAt + kCursor, 3000);  // past the end
  frame(10, 5);
  EXPECT_EQ(a0(), 5);
}

}  // namespace
}  // namespace velk::game
