// The input unit's devices through velk::host and SDL, with SDL's virtual
// joysticks and injected key events on the dummy video driver: a virtual
// game controller read as a gamepad and rumbled through the game's
// vibration command, a virtual DualSense that gets the rumble report's
// effects block, a virtual wheel, and the keyboard of the event pump.

#include "sdl_devices.h"

#include <algorithm>
#include <cstdlib>

namespace velk::input::testing {
namespace {

class HostDevices : public SdlInputTest {
 protected:
  // Separate logs, so a test with two controllers can tell which one a command reached.
  DeviceLog log, dualSenseLog;
};

TEST_F(HostDevices, AVirtualControllerReadsAsAGamepad) {
  attachPad("Vexra virtual pad", &log);
  GamepadReading pad;
  ASSERT_TRUE(hostDevices->readGamepad(0, pad));
  EXPECT_TRUE(pad.available);
  EXPECT_FALSE(pad.isDualSense);
  EXPECT_FLOAT_EQ(pad.axis(PadAxis::LeftTrigger), -1.0f) << "a trigger at rest reads -1";
  SDL_Joystick* device = joystick(0);
  ASSERT_NE(device, nullptr);
  SDL_JoystickSetVirtualButton(device, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(device, SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(device, SDL_CONTROLLER_BUTTON_BACK, SDL_PRESSED);
  SDL_JoystickSetVirtualAxis(device, SDL_CONTROLLER_AXIS_LEFTX, 32767);
  SDL_JoystickSetVirtualAxis(device, SDL_CONTROLLER_AXIS_LEFTY, -32768);
  SDL_JoystickSetVirtualAxis(device, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  // A virtual trigger spans the whole axis: -32768 is at rest, 32767 fully pulled.
  SDL_JoystickSetVirtualAxis(device, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768 + 2 * 2000);
  // SDL applies values set on a virtual joystick at its next joystick update, so without this
  // refresh the reading would still show the pad at rest.
  hostDevices->refresh();
  ASSERT_TRUE(hostDevices->readGamepad(0, pad));
  EXPECT_TRUE(pad.button(PadButton::FaceDown));
  EXPECT_TRUE(pad.button(PadButton::DpadLeft));
  EXPECT_TRUE(pad.button(PadButton::Back));
  EXPECT_FALSE(pad.button(PadButton::FaceRight));
  EXPECT_TRUE(pad.button(PadButton::R2)) << "the right trigger pulled";
  EXPECT_FALSE(pad.button(PadButton::L2)) << "a little of the left one is not a press";
  EXPECT_FLOAT_EQ(pad.axis(PadAxis::LeftX), 1.0f);
  EXPECT_FLOAT_EQ(pad.axis(PadAxis::LeftY), -1.0f);
  EXPECT_FLOAT_EQ(pad.axis(PadAxis::RightTrigger), 1.0f);
  // SDL's controller layer maps the trigger's full axis to 0..32767, so 4000 steps above rest
  // become 2000. Rescaled to -1..1 that is about -0.88, close enough to rest for L2 to stay
  // unpressed.
  EXPECT_NEAR(pad.axis(PadAxis::LeftTrigger), 2000.0f / 32767.0f * 2.0f - 1.0f, 1e-3f);
  EXPECT_FALSE(hostDevices->readGamepad(1, pad)) << "no second pad";

  // The same pad through controles.ini: cross on mando:A, the left stick;
  // SELECT (BACK) reaches the game at once.
  PadReport report{};
  ASSERT_TRUE(buildPadReport(0, 0, report.data(), report.size()));
  // Bytes 2 and 3 are the low and high half of the button mask, and a held button is a 0 bit. The
  // inversion happens in int, so the cast is needed to drop the upper bits before comparing.
  const auto held = [&] { return static_cast<uint16_t>(~(report[2] | (report[3] << 8))); };
  // Left comes from the d-pad button: the left stick is pushed fully right at the same time, as
  // byte 6 = 255 shows. Byte 7 = 0 is that stick fully up.
  EXPECT_EQ(held(), kPadCross | kPadLeft | kPadSelect | kPadR2);
  EXPECT_EQ(report[6], 255);
  EXPECT_EQ(report[7], 0);
}

TEST_F(HostDevices, TheGamesVibrationRumblesTheControllerOncePerChange) {
  attachPad("Vexra virtual pad", &log);
  ASSERT_EQ(call(scePadPortOpen, {0, 0, 0}), 1);
  // The alignment says which command byte drives which motor: byte 0 the small one, byte 1 the big
  // one, with 0xFF for unused places. It has to be set before the direct command below, whose {1,
  // 128} then means small motor on, big motor at 128 of 255.
  putBytes(0x30'0000, {0, 1, 0xFF, 0xFF, 0xFF, 0xFF});
  ASSERT_EQ(call(scePadSetActAlign, {0, 0, 0x30'0000}), 1);
  putBytes(0x30'0010, {1, 128, 0, 0, 0, 0});
  ASSERT_EQ(call(scePadSetActDirect, {0, 0, 0x30'0010}), 1);
  EXPECT_EQ(log.rumbles, 1);
  EXPECT_EQ(log.low, static_cast<Uint16>(128.0f / 255.0f * 65535.0f)) << "the big motor";
  // The small motor's command is just on or off, so its 1 becomes the fixed strength 0.6, while
  // the big motor's byte is scaled: 128 / 255 is about half.
  EXPECT_EQ(log.high, static_cast<Uint16>(0.6f * 65535.0f)) << "the small motor at 0.6";
  ASSERT_EQ(call(scePadSetActDirect, {0, 0, 0x30'0010}), 1);
  // Sending the same command again does not reach the controller, so the count stays at 1.
  EXPECT_EQ(log.rumbles, 1);
  // The refresh of a running rumble only renews its time in SDL.
  g_testNow += 0.6;
  keepPadRumbleAlive();
  EXPECT_EQ(log.rumbles, 1);
  putBytes(0x30'0010, {0, 0, 0, 0, 0, 0});
  ASSERT_EQ(call(scePadSetActDirect, {0, 0, 0x30'0010}), 1);
  // Stopping is a change like any other: the zeros have to reach the controller, or it would keep
  // shaking until the rumble's time ran out.
  EXPECT_EQ(log.rumbles, 2);
  EXPECT_EQ(log.low, 0);
  EXPECT_EQ(log.high, 0);
}

TEST_F(HostDevices, AVirtualDualSenseGetsTheRumbleReportsEffectsBlock) {
  attachPad("Vexra virtual pad", &log);
  // Attached second, so the DualSense has index 1 and the plain pad index 0; the checks below rely
  // on this order.
  attachPad("DualSense Wireless Controller", &dualSenseLog, kDualSenseVendor, kDualSenseProduct);
  GamepadReading pad;
  ASSERT_TRUE(hostDevices->readGamepad(1, pad));
  EXPECT_TRUE(pad.isDualSense);
  uint16_t vendor = 0, product = 0;
  EXPECT_EQ(hostDevices->findDualSense(vendor, product), 1);
  EXPECT_EQ(vendor, kDualSenseVendor);
  EXPECT_EQ(product, kDualSenseProduct);

  ::testing::internal::CaptureStderr();
  setPadRumble(0.5f, 1.0f);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(dualSenseLog.effects.size(), 1u);
  std::vector<Uint8> expected(47, 0);
  // Strengths are scaled to bytes and cut, not rounded: 0.5 * 255 = 127.5 becomes 127. The block
  // is the USB report without its id, so the motors are at 2 and 3.
  expected[0] = 0x03, expected[2] = 127, expected[3] = 255;
  EXPECT_EQ(dualSenseLog.effects[0], expected);
  EXPECT_EQ(dualSenseLog.rumbles, 0) << "the DualSense does not also get SDL's plain rumble";
  EXPECT_EQ(log.rumbles, 1) << "player 1's gamepad (mando = 0) rumbles too";

  // Input takes the same link as the rumble: SDL's B button on the DualSense at index 1 is read
  // back as circle.
  SDL_JoystickSetVirtualButton(joystick(1), SDL_CONTROLLER_BUTTON_B, SDL_PRESSED);
  hostDevices->refresh();
  DualSenseInput input;
  ASSERT_TRUE(dualSenseState(input));
  EXPECT_TRUE(input.circle);
}

TEST_F(HostDevices, AVirtualWheel) {
  attachWheel();
  const std::vector<std::string> names = hostDevices->joystickNames();
  const auto found = std::find(names.begin(), names.end(), "Vexra Racing Wheel");
  ASSERT_NE(found, names.end());
  EXPECT_TRUE(isWheelName(*found));
  // openJoystick takes a position in the list of names, so the index is worked out from where the
  // name was found and not assumed to be 0.
  std::unique_ptr<WheelDevice> wheel = hostDevices->openJoystick(static_cast<int>(found - names.begin()));
  ASSERT_NE(wheel, nullptr);
  EXPECT_EQ(wheel->forceFeedback(), nullptr) << "a virtual joystick has no force feedback";
  SDL_Joystick* device = joystick(0);
  SDL_JoystickSetVirtualAxis(device, 0, -32768);
  SDL_JoystickSetVirtualAxis(device, 5, 32767);
  SDL_JoystickSetVirtualAxis(device, 7, 16384);
  SDL_JoystickSetVirtualButton(device, 9, SDL_PRESSED);
  SDL_JoystickSetVirtualHat(device, 0, SDL_HAT_RIGHTUP);
  hostDevices->refresh();
  WheelState state;
  ASSERT_TRUE(wheel->read(state));
  EXPECT_FLOAT_EQ(state.axes[0], -1.0f);
  EXPECT_FLOAT_EQ(state.axes[5], 1.0f);
  // 16384 is half the axis only to within rounding, hence the tolerance.
  EXPECT_NEAR(state.axes[7], 0.5f, 1e-4f);
  EXPECT_TRUE(state.buttons[9]);
  EXPECT_FALSE(state.buttons[8]);
  // The hat is given in hundredths of a degree clockwise from up, so up-right is 45 * 100 = 4500.
  // Centred has to be -1 because 0 already means up.
  EXPECT_EQ(state.pov, 4500);
  SDL_JoystickSetVirtualHat(device, 0, SDL_HAT_CENTERED);
  hostDevices->refresh();
  ASSERT_TRUE(wheel->read(state));
  EXPECT_EQ(state.pov, -1);

  ::testing::internal::CaptureStderr();
  // Missing force feedback does not make the start fail: the wheel is accepted and the lack is
  // only reported on stderr.
  EXPECT_TRUE(initWheel("racing"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[pad] volante: fuerza de respuesta no (no la tiene)\n");
}

// No controller is attached, so whatever the report shows as held can only come from the keyboard.
TEST_F(HostDevices, KeysOfTheEventPumpReachThePadReport) {
  PadReport report{};
  ASSERT_TRUE(buildPadReport(0, 0, report.data(), report.size()));
  // With nothing held the bits are all 1, which gives the starting point for the presses below.
  EXPECT_EQ(report[3], 0xFF);
  pushKey(SDL_KEYDOWN, SDL_SCANCODE_X);
  pushKey(SDL_KEYDOWN, SDL_SCANCODE_LEFT);
  // pushKey only queues the events; the keyboard state changes when the pump handles them, so this
  // must come before the report is built.
  pollKeys();
  EXPECT_TRUE(hostDevices->windowReady());
  ASSERT_TRUE(buildPadReport(0, 0, report.data(), report.size()));
  EXPECT_EQ(static_cast<uint16_t>(~(report[2] | (report[3] << 8))), kPadCross | kPadLeft);
  EXPECT_EQ(report[6], 0) << "the left arrow is also the left stick";
  pushKey(SDL_KEYUP, SDL_SCANCODE_X);
  pollKeys();
  ASSERT_TRUE(buildPadReport(0, 0, report.data(), report.size()));
  // The left arrow had no key-up event, so it stays held when X is released: a key lasts until its
  // own release and need not be sent again for each report.
  EXPECT_EQ(static_cast<uint16_t>(~(report[2] | (report[3] << 8))), kPadLeft);
}

}  // namespace
}  // namespace velk::input::testing
