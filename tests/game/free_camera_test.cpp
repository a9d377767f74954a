// The photo-mode free camera: its step on the rules of the leash, limits and
// rates, the take-over from the game's matrix, and the camera calls that
// drive it with an injected clock on a small guest memory.
#include <game/free_camera.h>
#include <game/game_layer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velk::game {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

PhotoModeInput axes(float forward, float side = 0, float vertical = 0) {
  PhotoModeInput input;
  input.forwardAxis = forward, input.strafeAxis = side, input.verticalAxis = vertical;
  return input;
}

// The anchor is the place of the take-over, the centre of the leash and the point a reset returns
// to.
float distanceFromAnchor(const FreeCameraState& s) {
  return std::hypot(s.x - s.anchorX, s.y - s.anchorY, s.z - s.anchorZ);
}

// The game's camera at (10, 2, -5) looking along +z, level.
const float kGameMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 2, -5, 1};

TEST(FreeCamera, TakesOverWhereTheGamesCameraIs) {
  const FreeCameraState s = initFreeCameraFromMatrix(kGameMatrix, 0.7f);
  EXPECT_EQ(s.x, 10.0f);
  EXPECT_EQ(s.y, 2.0f);
  EXPECT_EQ(s.z, -5.0f);
  EXPECT_EQ(s.anchorZ, -5.0f);
  EXPECT_FLOAT_EQ(s.yaw, 0.0f);
  EXPECT_FLOAT_EQ(s.pitch, 0.0f);
  EXPECT_FLOAT_EQ(s.roll, 0.0f);
  EXPECT_FLOAT_EQ(s.fov, 0.7f);
  float broken[16];
  std::copy(std::begin(kGameMatrix), std::end(kGameMatrix), broken);
  // Only the height is broken. Each coordinate is judged by itself, so y falls back to 0 while x
  // keeps its 10. An angle that is not a number becomes 0.5, and one that is too wide is cut to
  // 1.2.
  broken[13] = kNaN;
  const FreeCameraState b = initFreeCameraFromMatrix(broken, kNaN);
  EXPECT_EQ(b.y, 0.0f);
  EXPECT_EQ(b.x, 10.0f);
  EXPECT_FLOAT_EQ(b.fov, 0.5f);
  EXPECT_FLOAT_EQ(initFreeCameraFromMatrix(kGameMatrix, 3.0f).fov, 1.2f);
}

TEST(FreeCamera, AnglesReadBackFromTheMatrixItWrites) {
  FreeCameraState s;
  s.yaw = 0.9f, s.pitch = -0.4f, s.roll = 0.3f, s.x = 1, s.y = 2, s.z = 3;
  const std::array<float, 16> m = freeCameraMatrix(s);
  // Forward (row 2) from yaw and pitch, by hand.
  EXPECT_NEAR(m[8], std::sin(0.9f) * std::cos(0.4f), 1e-6);
  EXPECT_NEAR(m[9], std::sin(-0.4f), 1e-6);
  EXPECT_EQ(m[15], 1.0f);
  EXPECT_EQ(m[3], 0.0f);
  // Reading the angles back must undo the exact order of rotations used in writing them. With all
  // three angles nonzero, a swapped order or a wrong sign in either function shows up here.
  const FreeCameraState back = initFreeCameraFromMatrix(m.data(), 0.5f);
  EXPECT_NEAR(back.yaw, 0.9f, 1e-5);
  EXPECT_NEAR(back.pitch, -0.4f, 1e-5);
  EXPECT_NEAR(back.roll, 0.3f, 1e-5);
  EXPECT_EQ(back.z, 3.0f);
}

TEST(FreeCamera, ResetGoesBackToTheTakeOverInOneFrame) {
  FreeCameraState s = initFreeCameraFromMatrix(kGameMatrix, 0.7f);
  PhotoModeInput input = axes(1, 1, 1);
  // Every axis is pushed, so that position, angles and zoom have all left their starting values
  // before the reset has to restore them.
  input.yawAxis = input.pitchAxis = input.rollAxis = input.zoomAxis = 1;
  for (int i = 0; i < 20; ++i) stepFreeCamera(s, input, 0.05);
  ASSERT_GT(distanceFromAnchor(s), 1.0f);
  PhotoModeInput reset;
  reset.resetHeld = 1;
  stepFreeCamera(s, reset, 0.05);
  EXPECT_EQ(s.x, 10.0f);
  EXPECT_EQ(s.y, 2.0f);
  EXPECT_EQ(s.z, -5.0f);
  EXPECT_FLOAT_EQ(s.yaw, 0.0f);
  EXPECT_FLOAT_EQ(s.fov, 0.7f);
}

TEST(FreeCamera, AStallMovesAsATenthOfASecondAndTheSpeedIsBounded) {
  // dt, speed multiplier, distance moved forward (8 units per second x speed)
  const struct {
    double dt;
    float speed;
    float moved;
  } cases[] = {{0.05, 1, 0.4f}, {2.0, 1, 0.8f}, {0.1, 20, 8.0f}, {0.1, kNaN, 0.8f}, {0.1, -3, 0.0f},
               {0.0, 1, 0.0f},  {-1, 1, 0.0f},  {std::nan(""), 1, 0.0f}};
  for (const auto& c : cases) {
    FreeCameraState s = initFreeCameraFromMatrix(kGameMatrix, 0.7f);
    PhotoModeInput input = axes(1);
    input.speedFactor = c.speed;
    stepFreeCamera(s, input, c.dt);
    EXPECT_NEAR(s.z - s.anchorZ, c.moved, 1e-5) << c.dt << " " << c.speed;
    EXPECT_EQ(s.x, s.anchorX);
  }
}

TEST(FreeCamera, AnglesAndZoomStopAtTheirLimits) {
  FreeCameraState s = initFreeCameraFromMatrix(kGameMatrix, 0.7f);
  PhotoModeInput up;
  up.pitchAxis = 1, up.rollAxis = 1, up.zoomAxis = 1;
  // 400 steps of 0.1 s are 40 seconds of full input, enough to reach each limit and then keep
  // pushing against it.
  for (int i = 0; i < 400; ++i) stepFreeCamera(s, up, 0.1);
  EXPECT_FLOAT_EQ(s.pitch, 1.45f);
  EXPECT_FLOAT_EQ(s.roll, -0.8f);  // roll input turns the other way
  // Positive zoom narrows the angle of view, so zooming in ends at the lower limit.
  EXPECT_FLOAT_EQ(s.fov, 0.05f);
  PhotoModeInput down;
  down.pitchAxis = -1, down.rollAxis = -1, down.zoomAxis = -1;
  for (int i = 0; i < 400; ++i) stepFreeCamera(s, down, 0.1);
  EXPECT_FLOAT_EQ(s.pitch, -1.45f);
  EXPECT_FLOAT_EQ(s.roll, 0.8f);
  EXPECT_FLOAT_EQ(s.fov, 1.2f);
}

TEST(FreeCamera, TurningSlowsWhenZoomedInAndYawWraps) {
  FreeCameraState s = initFreeCameraFromMatrix(kGameMatrix, 0.225f);
  PhotoModeInput turn;
  turn.yawAxis = 1;
  stepFreeCamera(s, turn, 0.1);
  EXPECT_NEAR(s.yaw, 0.06f, 1e-6);  // 0.6 radians per second
  // Yaw and angle are set directly to start just below pi. The step adds 0.12, and 3.22 lies past
  // pi, so a full turn is taken off, leaving about -2.063.
  s.fov = 0.9f;
  s.yaw = 3.1f;
  stepFreeCamera(s, turn, 0.1);  // 1.2 radians per second past pi
  EXPECT_NEAR(s.yaw, 3.22f - 6.2831855f, 1e-5);
}

TEST(FreeCamera, TheLeashHoldsItWithin30UnitsAndNotBelowTheFloor) {
  FreeCameraState s = initFreeCameraFromMatrix(kGameMatrix, 0.7f);
  PhotoModeInput away = axes(1, 0.5f, 1);
  // At this speed one step covers 8 units forward, so the leash is overrun from inside within a
  // few steps. The distance is checked after each step because the state may not leave the leash
  // even for one frame.
  away.speedFactor = 10;
  // The slow turn keeps changing the direction of the push, so the camera has to slide along the
  // limit and not merely stop at it.
  away.yawAxis = 0.3f;
  for (int i = 0; i < 300; ++i) {
    stepFreeCamera(s, away, 0.1);
    ASSERT_LE(distanceFromAnchor(s), 30.0f + 1e-4f) << i;
  }
  EXPECT_NEAR(distanceFromAnchor(s), 30.0f, 1e-3);
  // From the edge of the leash the camera now sinks. The floor, 0.6 units below the anchor, and
  // the leash must both hold at the end, so correcting one may not break the other.
  PhotoModeInput downwards = axes(0, 0, -1);
  for (int i = 0; i < 50; ++i) stepFreeCamera(s, downwards, 0.1);
  EXPECT_GE(s.y, s.anchorY - 0.6f - 1e-5f);
  EXPECT_LE(distanceFromAnchor(s), 30.0f + 1e-4f);
}

// The camera calls: a0 camera object, a1 its matrix (in a small guest RAM), f12 angle.
class FreeCameraCalls : public ::testing::Test {
 protected:
  // The matrix lies inside the 0x2000 bytes of RAM, but both camera addresses lie far beyond them.
  // They serve only to tell cameras apart; a read through one would leave the buffer.
  static constexpr uint32_t kMatrix = 0x1000, kCamera = 0x21'0000, kOther = 0x21'4000;
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x2000);
  R5900Context ctx{};
  // Two readings with different starting points. The helper advances them by the same amount, and
  // they must stay in step for the elapsed times to agree.
  FreeCameraClock clock{1'000'000'000, 10.0};

  // The free camera is one object shared by the whole program, so an engaged state would carry
  // over into the next test if it were not cleared before and after.
  void SetUp() override { freeCamera() = FreeCamera{}; }
  void TearDown() override { freeCamera() = FreeCamera{}; }
  float angle() const { return floatArgument(&ctx, 12); }
  float matrix(int i) const { return guestReadFloat(ram.data(), kMatrix + 4 * i); }
  // The clock moves before the call, so the advance is the time that this call sees as passed. The
  // default of 0.05 s makes 0.4 units at full forward.
  std::string call(bool active, const PhotoModeInput& input, uint32_t camera = kCamera, double advance = 0.05) {
    clock.steadyNanoseconds += static_cast<int64_t>(advance * 1e9);
    clock.seconds += advance;
    std::memcpy(ram.data() + kMatrix, kGameMatrix, sizeof(kGameMatrix));  // the game computes its camera anew
    // The angle register is refilled as well, since the previous call may have left the free
    // camera's angle in it.
    setFloatArgument(&ctx, 12, 0.7f);
    ctx.gpr[kRegA0].u64[0] = camera;
    ctx.gpr[kRegA1].u64[0] = kMatrix;
    ::testing::internal::CaptureStdout();
    runPhotoModeCamera(ram.data(), &ctx, active, input, clock);
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(FreeCameraCalls, EngagesOnTheFirstCallAndFliesThatCameraOnly) {
  // While photo mode is off, the input must neither engage the camera nor print anything.
  EXPECT_EQ(call(false, axes(1)), "");
  EXPECT_FALSE(freeCamera().engaged);
  const std::string first = call(true, PhotoModeInput{});
  EXPECT_NE(first.find("camara 0x210000 en (10, 2, -5) mirando (0, 0, 1) angulo 0.7"), std::string::npos) << first;
  EXPECT_TRUE(freeCamera().engaged);
  call(true, axes(1));  // 50 ms forward
  EXPECT_NEAR(matrix(14), -5.0f + 0.4f, 1e-5);
  EXPECT_NEAR(angle(), 0.7f, 1e-6);
  call(true, axes(1));
  EXPECT_NEAR(matrix(14), -5.0f + 0.8f, 1e-5);  // the free camera keeps its place, not the game's

  const std::string other = call(true, axes(1), kOther);
  EXPECT_NE(other.find("otra camara 0x214000 (1) en (10, 2, -5)"), std::string::npos) << other;
  // Compared exactly: the matrix must still hold the game's own value, with no rounding from a
  // rebuilt one.
  EXPECT_EQ(matrix(14), -5.0f);  // left to the game

  EXPECT_NE(call(false, axes(1)).find("vuelve la camara del juego"), std::string::npos);
  EXPECT_FALSE(freeCamera().engaged);
  EXPECT_EQ(matrix(14), -5.0f);
}

TEST_F(FreeCameraCalls, FollowsTheGamesCameraForOneSecondAfterAChoiceUntilMoved) {
  call(true, PhotoModeInput{});
  call(true, axes(1));
  call(true, axes(1));
  ASSERT_NEAR(matrix(14), -4.2f, 1e-5);
  // The choice is stamped with the clock's seconds, and the next call comes 0.05 s later, well
  // inside the second in which the game's camera is followed.
  noteFreeCameraChoice(clock.seconds);
  call(true, PhotoModeInput{});  // within the second: the game's camera again
  EXPECT_EQ(matrix(14), -5.0f);
  // The flight starts again from the game's -5 and reaches -4.6. Had the old place of -4.2 been
  // kept, the result would be -3.8.
  call(true, axes(1));  // moved: flies from there
  EXPECT_NEAR(matrix(14), -4.6f, 1e-5);
  noteFreeCameraChoice(clock.seconds);
  // A second choice was noted, but this call comes 1.5 s later. Following has run out by then, so
  // the camera stays at -4.6 even without input.
  call(true, PhotoModeInput{}, kCamera, 1.5);  // past the second: stays free
  EXPECT_NEAR(matrix(14), -4.6f, 1e-5);
}

}  // namespace
}  // namespace velk::game
