// The bundled demo's pad part, translated and run on the EE kernel: its ship
// moves with the d-pad and the left stick and cross shakes the pad as hard as
// cross is pressed. Once over fake devices with keys held (the right arrow is
// both the d-pad and the left stick in the default controls), once over the
// program's own devices: key events through the window's event pump and a
// virtual game controller through SDL, whose rumble SDL records.

#include "e2e_support.h"
#include "sdl_devices.h"

namespace velk::input::testing {
namespace {

// Where the ship starts (its top-left corner) and how far it goes per frame.
constexpr int kShipX = (640 - 24) / 2, kShipY = 448 - 3 * 24;
constexpr int kFrames = 10, kDpadStep = 4;

// What the program leaves in `results`, and what it printed.
struct DemoRun {
  std::vector<int32_t> r;
  std::string said;
};

DemoRun runDemoPad() {
  installInputHandlers();
  ::testing::internal::CaptureStdout();
  const E2eRun run = runE2eProgram(TRANSLATED_ELF);
  DemoRun demo{run.results, ::testing::internal::GetCapturedStdout()};
  EXPECT_EQ(demo.r[0], 1) << demo.said;
  EXPECT_NE(demo.said.find("demo: mando 1 listo (analogico, con presiones y vibracion)\n"), std::string::npos)
      << demo.said;
  EXPECT_EQ(demo.r[1], kShipX);
  EXPECT_EQ(demo.r[2], kShipY);
  EXPECT_EQ(demo.r[7], 0) << "the frame's packet overflowed";
  return demo;
}

class DemoPad : public InputTest {};

TEST_F(DemoPad, TheArrowMovesTheShipAndCrossShakesThePad) {
  writeControls(std::string(defaultControlsText()));
  devices->keys = {host::Key::Right, host::Key::X};
  devices->plugPad(0);
  const DemoRun demo = runDemoPad();
  EXPECT_NE(demo.said.find("demo: cruz pulsada: el mando vibra\n"), std::string::npos);
  // Per frame: the d-pad's step and (255 - 128) / 16 = 7 for the stick.
  EXPECT_EQ(demo.r[3], kShipX + kFrames * (kDpadStep + 7));
  EXPECT_EQ(demo.r[4], kShipY);
  EXPECT_EQ(demo.r[5], 1);
  EXPECT_EQ(demo.r[6], 1);
  // Cross fully pressed drives the big motor fully; sent once.
  ASSERT_EQ(devices->rumbles.size(), 1u);
  EXPECT_FLOAT_EQ(devices->rumbles[0].low, 1.0f);
  EXPECT_FLOAT_EQ(devices->rumbles[0].high, 0.0f);
}

class DemoPadOnTheHostDevices : public SdlInputTest {
 protected:
  DeviceLog log;
};

TEST_F(DemoPadOnTheHostDevices, AKeyAndAControllerMoveTheShipAndCrossRumblesTheController) {
  attachPad("Vexra virtual pad", &log);
  SDL_Joystick* device = joystick(0);
  ASSERT_NE(device, nullptr);
  SDL_JoystickSetVirtualAxis(device, SDL_CONTROLLER_AXIS_LEFTX, -32768);
  SDL_JoystickSetVirtualButton(device, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
  pushKey(SDL_KEYDOWN, SDL_SCANCODE_DOWN);
  pollKeys();
  const DemoRun demo = runDemoPad();
  EXPECT_NE(demo.said.find("demo: cruz pulsada: el mando vibra\n"), std::string::npos);
  // The stick full left gives (0 - 128) / 16 = -8 a frame; the down arrow
  // is the d-pad only.
  EXPECT_EQ(demo.r[3], kShipX - kFrames * 8);
  EXPECT_EQ(demo.r[4], kShipY + kFrames * kDpadStep);
  EXPECT_EQ(demo.r[5], 1);
  // The controller's A is cross, fully pressed: the big (low-frequency)
  // motor at full strength, once.
  EXPECT_EQ(log.rumbles, 1);
  EXPECT_EQ(log.low, 65535);
  EXPECT_EQ(log.high, 0);
}

TEST_F(DemoPadOnTheHostDevices, NothingHeldLeavesTheShipStillAndThePadQuiet) {
  attachPad("Vexra virtual pad", &log);
  const DemoRun demo = runDemoPad();
  EXPECT_EQ(demo.said.find("demo: cruz pulsada"), std::string::npos);
  EXPECT_EQ(demo.r[3], kShipX);
  EXPECT_EQ(demo.r[4], kShipY);
  EXPECT_EQ(demo.r[5], 0);
  EXPECT_EQ(demo.r[6], 0);
  // The motors stay off: the controller is never shaken.
  EXPECT_EQ(log.rumbles, 0);
}

}  // namespace
}  // namespace velk::input::testing
