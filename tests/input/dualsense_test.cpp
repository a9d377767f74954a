// The DualSense's report formats (the rumble report over USB and Bluetooth
// with its CRC-32, the input report parser) and player 1's link to it: one
// report per change, at most one per 8 ms, a search at most every 5 s.
// The Bluetooth checksum is checked against zlib's CRC-32 of the same bytes.

#include "input_fixture.h"

namespace velk::input::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// The whole vector is compared, so a wrong length or a stray non-zero byte fails too. The report
// is 48 bytes: id, flags, a zero, then the two motor strengths in argument order.
TEST(DualSenseReports, UsbRumbleReport) {
  const Bytes report = buildDualSenseRumbleReport(false, 0x40, 0x80);
  Bytes expected(48, 0);
  expected[0] = 0x02;
  expected[1] = 0x03;
  expected[3] = 0x40;
  expected[4] = 0x80;
  EXPECT_EQ(report, expected);
}

// Over Bluetooth one more byte follows the id 0x31, so flags and motors sit one place later than
// over USB: the first motor is at byte 4, not 3. The 78 bytes are 74 of content and 4 of checksum.
TEST(DualSenseReports, BluetoothRumbleReportCarriesItsCrc) {
  const Bytes report = buildDualSenseRumbleReport(true, 0x40, 0x80);
  ASSERT_EQ(report.size(), 78u);
  EXPECT_EQ(report[0], 0x31);
  EXPECT_EQ(report[1], 0x02);
  EXPECT_EQ(report[2], 0x03);
  EXPECT_EQ(report[4], 0x40);
  EXPECT_EQ(report[5], 0x80);
  for (size_t i : {3u, 6u, 40u, 73u}) EXPECT_EQ(report[i], 0) << i;
  // zlib.crc32(b"\xa2" + report[0:74]) == 0xd954c0d5
  EXPECT_EQ(Bytes(report.begin() + 74, report.end()), (Bytes{0xD5, 0xC0, 0x54, 0xD9}));
  // The checksum covers a leading 0xA2 that is not stored in the report, so the function has to
  // add it itself. The value 0xD954C0D5 is stored low byte first, as D5 C0 54 D9.
  EXPECT_EQ(dualSenseBluetoothCrc(report.data(), 74), 0xD954'C0D5u);
}

struct ParseCase {
  Bytes report;
  bool accepted;
};

// Builds the shortest Bluetooth report the parser accepts, 13 bytes. Bytes 2 to 5 are the sticks,
// 6 and 7 the triggers. The low half of byte 9 is the hat and its high half the face buttons, so a
// caller passes both in `hat`.
Bytes bluetoothInput(uint8_t hat, uint8_t buttons1, uint8_t buttons2) {
  Bytes r(13, 0);
  r[0] = 0x31;
  r[2] = 0x00, r[3] = 0xFF, r[4] = 0x80, r[5] = 0x40;
  r[6] = 255, r[7] = 51;
  r[9] = hat;
  r[10] = buttons1;
  r[11] = buttons2;
  return r;
}

TEST(DualSenseReports, TheParserTakesBluetoothAndUsbInputReports) {
  DualSenseInput input;
  EXPECT_FALSE(parseDualSenseReport(Bytes(12, 0x31).data(), 12, input)) << "0x31 needs 13 bytes";
  // The length is enough here, so it is the unknown id 0x05 that gets the report refused.
  EXPECT_FALSE(parseDualSenseReport(Bytes{0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}.data(), 13, input));
  // The USB layout is not the Bluetooth one shifted: here the buttons at byte 5 come before the
  // triggers at bytes 8 and 9, while over Bluetooth the triggers come first.
  Bytes usb(10, 0);
  usb[0] = 0x01;
  usb[1] = 0x80, usb[2] = 0x80, usb[3] = 0xFF, usb[4] = 0x00;
  usb[5] = 0x28;  // hat 8 (centred), cross
  usb[8] = 0, usb[9] = 255;
  ASSERT_TRUE(parseDualSenseReport(usb.data(), usb.size(), input));
  // Stick bytes are centred on 0x80: 0x80 gives 0 and 0xFF gives 127 / 127 = 1. Byte 0 would give
  // -128 / 127, a little under -1, hence the clamp.
  EXPECT_FLOAT_EQ(input.leftX, 0.0f);
  EXPECT_FLOAT_EQ(input.rightX, 1.0f);
  EXPECT_FLOAT_EQ(input.rightY, -1.0f) << "byte 0 clamps to -1";
  EXPECT_FLOAT_EQ(input.r2, 1.0f);
  EXPECT_TRUE(input.cross);
  EXPECT_FALSE(input.dpadUp || input.dpadDown || input.dpadLeft || input.dpadRight);

  // 0x91 splits into hat 1 and face bits 0x9, which are triangle (0x80) and square (0x10). `input`
  // still holds cross from the USB report, so the check that cross is false also shows that a
  // parse overwrites the old state.
  const Bytes bt = bluetoothInput(0x91, 0xFF, 0x01);  // hat 1 (up-right), triangle, square, every shoulder bit, PS
  ASSERT_TRUE(parseDualSenseReport(bt.data(), bt.size(), input));
  EXPECT_FLOAT_EQ(input.leftX, -1.0f);
  EXPECT_FLOAT_EQ(input.leftY, 1.0f);
  EXPECT_FLOAT_EQ(input.rightX, 0.0f);
  EXPECT_FLOAT_EQ(input.l2, 1.0f);
  // Triggers run from 0 to 1: 51 / 255 = 0.2.
  EXPECT_FLOAT_EQ(input.r2, 0.2f);
  EXPECT_TRUE(input.dpadUp && input.dpadRight);
  EXPECT_FALSE(input.dpadDown || input.dpadLeft);
  EXPECT_TRUE(input.triangle && input.square);
  EXPECT_FALSE(input.cross || input.circle);
  EXPECT_TRUE(input.l1 && input.r1 && input.l2Button && input.r2Button && input.create && input.options &&
              input.l3 && input.r3 && input.ps);
  // Each hat direction.
  const std::tuple<uint8_t, bool, bool, bool, bool> hats[] = {
      {0, true, false, false, false}, {2, false, true, false, false}, {3, false, true, true, false},
      {4, false, false, true, false}, {5, false, false, true, true},  {6, false, false, false, true},
      {7, true, false, false, true},  {15, false, false, false, false}};
  // The hat counts clockwise from up in steps of 45 degrees, so odd values set two directions.
  // Values 1 and 8 are checked above; 15 shows that a value past 8 means no direction. `input` is
  // reused, so each pass must also clear the direction before it.
  for (const auto& [hat, up, right, down, left] : hats) {
    const Bytes r = bluetoothInput(hat, 0, 0);
    ASSERT_TRUE(parseDualSenseReport(r.data(), r.size(), input));
    EXPECT_EQ(input.dpadUp, up) << int(hat);
    EXPECT_EQ(input.dpadRight, right) << int(hat);
    EXPECT_EQ(input.dpadDown, down) << int(hat);
    EXPECT_EQ(input.dpadLeft, left) << int(hat);
  }
}

using DualSenseLinkTest = InputTest;

TEST_F(DualSenseLinkTest, OneReportPerChangeAtMostEvery8Milliseconds) {
  devices->plugPad(0);
  // The DualSense is the second pad, so the link has to pick it by its kind and not by taking
  // index 0.
  devices->plugPad(1, true);
  ::testing::internal::CaptureStderr();
  setDualSenseRumble(0x20, 0x30);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[pad] DualSense por SDL (HID 054c:0ce6): vibracion por HID\n");
  ASSERT_EQ(devices->effects.size(), 1u);
  // With the id gone every offset drops by one from the 48-byte USB report: flags at 0, motors at
  // 2 and 3.
  Bytes expected(47, 0);
  expected[0] = 0x03, expected[2] = 0x20, expected[3] = 0x30;
  EXPECT_EQ(devices->effects[0], expected) << "the USB report without its id";
  setDualSenseRumble(0x20, 0x30);
  EXPECT_EQ(devices->effects.size(), 1u) << "no change";
  g_testNow += 0.004;
  setDualSenseRumble(0x21, 0x30);
  EXPECT_EQ(devices->effects.size(), 1u) << "within 8 ms";
  // Now 9 ms have passed since the last report was sent, so the held change may go out. Reading
  // the state is enough to send it; no further rumble call is needed.
  g_testNow += 0.005;
  DualSenseInput input;
  EXPECT_TRUE(dualSenseState(input)) << "the next call sends what waited";
  ASSERT_EQ(devices->effects.size(), 2u);
  EXPECT_EQ(devices->effects[1][2], 0x21);
}

TEST_F(DualSenseLinkTest, ALostDeviceIsLookedForAgainAfterFiveSeconds) {
  DualSenseInput input;
  // A failed search also starts the 5 second wait, which is why the pad plugged in next stays
  // unseen at 4.9 s and is found at 5.1 s.
  EXPECT_FALSE(dualSenseState(input));
  EXPECT_EQ(devices->dualSenseSearches, 1);
  devices->plugPad(0, true);
  devices->press(0, PadButton::FaceRight);
  g_testNow += 4.9;
  EXPECT_FALSE(dualSenseState(input));
  EXPECT_EQ(devices->dualSenseSearches, 1);
  g_testNow += 0.2;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(dualSenseState(input));
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(input.circle);
  EXPECT_FALSE(input.cross);
  EXPECT_FLOAT_EQ(input.l2, 0.0f);
  // The new device gets the wanted motors first, even when they are 0.
  setDualSenseRumble(0, 0);
  ASSERT_EQ(devices->effects.size(), 1u);
  // A refused write closes it until the next search.
  devices->refuseEffects = true;
  // Moves past the 8 ms limit, so the write is really tried and refused instead of being held
  // back.
  g_testNow += 0.1;
  setDualSenseRumble(9, 9);
  EXPECT_FALSE(dualSenseState(input));
  devices->refuseEffects = false;
  g_testNow += 5.0;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(dualSenseState(input));
  ::testing::internal::GetCapturedStderr();
  // No rumble call was made after the refusal: the wanted strength 9 outlived the closed device
  // and was sent when the link opened it again.
  ASSERT_EQ(devices->effects.size(), 2u);
  EXPECT_EQ(devices->effects[1][2], 9);
  // Unplugged: no reading.
  devices->pads.erase(0);
  EXPECT_FALSE(dualSenseState(input));
}

TEST(DualSenseReports, AGamepadReadingAsADualSense) {
  GamepadReading pad;
  pad.available = true;
  for (PadButton b : {PadButton::FaceDown, PadButton::Guide, PadButton::Start, PadButton::DpadLeft, PadButton::R2})
    pad.buttons |= 1u << static_cast<int>(b);
  // Gamepad triggers rest at -1 while DualSense triggers rest at 0, so they are rescaled: (0 + 1)
  // / 2 = 0.5 for L2. The L2 button stays false at half pull because the button flags come from
  // the button bits, not from the axes.
  pad.axes = {0.5f, -0.25f, 1.0f, -1.0f, 0.0f, 1.0f};
  const DualSenseInput input = dualSenseFromGamepad(pad);
  EXPECT_TRUE(input.cross && input.ps && input.options && input.dpadLeft && input.r2Button);
  EXPECT_FALSE(input.circle || input.create || input.l2Button);
  EXPECT_FLOAT_EQ(input.leftX, 0.5f);
  EXPECT_FLOAT_EQ(input.leftY, -0.25f);
  EXPECT_FLOAT_EQ(input.l2, 0.5f);
  EXPECT_FLOAT_EQ(input.r2, 1.0f);
}

}  // namespace
}  // namespace velk::input::testing
