// The DualSense. SDL's HIDAPI driver reads it over USB and Bluetooth and
// writes its output reports on a thread of its own; here its reading
// becomes a DualSenseInput and the game's rumble becomes the effects block
// of its output report. A new device first gets the wanted motors, then
// only changes, at most one report per 8 ms; a lost one is looked for again
// at most every 5 s. The report builders, the Bluetooth CRC-32 and the input
// report parser are the device's own formats.

#include "core/crc32.h"
#include "input/input_state.h"

#include <algorithm>
#include <cstdio>

namespace velk::input {
namespace {

constexpr double kRescanSeconds = 5.0;
constexpr double kWriteGapSeconds = 0.008;
constexpr size_t kUsbReportBytes = 48;
constexpr size_t kBluetoothReportBytes = 78;

detail::DualSenseLink& link() { return detail::state().dualSense; }

float stickValue(uint8_t byte) { return std::clamp((static_cast<float>(byte) - 128.0f) / 127.0f, -1.0f, 1.0f); }

// Opens, checks and drives the link; its mutex held.
void stepLink(detail::DualSenseLink& dualSense, InputDevices& devices, double now) {
  if (dualSense.index >= 0) {
    GamepadReading pad;
    if (!devices.readGamepad(dualSense.index, pad) || !pad.available || !pad.isDualSense) dualSense.index = -1;
  }
  if (dualSense.index < 0) {
    if (now - dualSense.lastScan < kRescanSeconds) return;
    dualSense.lastScan = now;
    uint16_t vendor = 0, product = 0;
    dualSense.index = devices.findDualSense(vendor, product);
    if (dualSense.index < 0) return;
    dualSense.sentWeak = dualSense.sentStrong = 0xFFFF;
    std::fprintf(stderr, "[pad] DualSense por SDL (HID %04x:%04x): vibracion por HID\n", vendor, product);
  }
  if (dualSense.wantedWeak == dualSense.sentWeak && dualSense.wantedStrong == dualSense.sentStrong) return;
  if (now - dualSense.lastWrite < kWriteGapSeconds) return;  // the next call sends it
  // SDL puts the report id (and over Bluetooth the CRC) around the block.
  const std::vector<uint8_t> report = buildDualSenseRumbleReport(false, dualSense.wantedWeak, dualSense.wantedStrong);
  if (!devices.sendGamepadEffect(dualSense.index, report.data() + 1, static_cast<int>(report.size() - 1))) {
    dualSense.index = -1;
    return;
  }
  dualSense.lastWrite = now;
  dualSense.sentWeak = dualSense.wantedWeak;
  dualSense.sentStrong = dualSense.wantedStrong;
}

}  // namespace

std::vector<uint8_t> buildDualSenseRumbleReport(bool bluetooth, uint8_t weak, uint8_t strong) {
  std::vector<uint8_t> report(bluetooth ? kBluetoothReportBytes : kUsbReportBytes, 0);
  if (!bluetooth) {
    report[0] = 0x02;
    report[1] = 0x03;  // motor emulation on, motors selected
    report[3] = weak;
    report[4] = strong;
    return report;
  }
  report[0] = 0x31;
  report[1] = 0x02;
  report[2] = 0x03;
  report[4] = weak;
  report[5] = strong;
  const uint32_t crc = dualSenseBluetoothCrc(report.data(), kBluetoothReportBytes - 4);
  for (int i = 0; i < 4; ++i) report[74 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
  return report;
}

uint32_t dualSenseBluetoothCrc(const uint8_t* report, size_t length) {
  // The checksum covers the Bluetooth HID header byte (0xA2: data, output) too.
  std::vector<uint8_t> bytes;
  bytes.reserve(length + 1);
  bytes.push_back(0xA2);
  bytes.insert(bytes.end(), report, report + length);
  return crc32OfBytes(bytes);
}

bool parseDualSenseReport(const uint8_t* report, size_t length, DualSenseInput& input) {
  if (!report || length == 0) return false;
  size_t sticks = 0, triggers = 0, buttons = 0;
  if (report[0] == 0x31 && length >= 13) {
    sticks = 2, triggers = 6, buttons = 9;
  } else if (report[0] == 0x01 && length >= 10) {
    sticks = 1, triggers = 8, buttons = 5;
  } else {
    return false;
  }
  DualSenseInput out;
  out.leftX = stickValue(report[sticks]);
  out.leftY = stickValue(report[sticks + 1]);
  out.rightX = stickValue(report[sticks + 2]);
  out.rightY = stickValue(report[sticks + 3]);
  out.l2 = static_cast<float>(report[triggers]) / 255.0f;
  out.r2 = static_cast<float>(report[triggers + 1]) / 255.0f;
  const uint8_t b0 = report[buttons], b1 = report[buttons + 1], b2 = report[buttons + 2];
  const uint8_t hat = b0 & 0x0F;  // 0 up, clockwise in eighths; 8 and above centred
  out.dpadUp = hat == 0 || hat == 1 || hat == 7;
  out.dpadRight = hat == 1 || hat == 2 || hat == 3;
  out.dpadDown = hat == 3 || hat == 4 || hat == 5;
  out.dpadLeft = hat == 5 || hat == 6 || hat == 7;
  out.square = b0 & 0x10;
  out.cross = b0 & 0x20;
  out.circle = b0 & 0x40;
  out.triangle = b0 & 0x80;
  out.l1 = b1 & 0x01;
  out.r1 = b1 & 0x02;
  out.l2Button = b1 & 0x04;
  out.r2Button = b1 & 0x08;
  out.create = b1 & 0x10;
  out.options = b1 & 0x20;
  out.l3 = b1 & 0x40;
  out.r3 = b1 & 0x80;
  out.ps = b2 & 0x01;
  input = out;
  return true;
}

DualSenseInput dualSenseFromGamepad(const GamepadReading& pad) {
  DualSenseInput out;
  out.leftX = pad.axis(PadAxis::LeftX);
  out.leftY = pad.axis(PadAxis::LeftY);
  out.rightX = pad.axis(PadAxis::RightX);
  out.rightY = pad.axis(PadAxis::RightY);
  out.l2 = std::clamp((pad.axis(PadAxis::LeftTrigger) + 1.0f) / 2.0f, 0.0f, 1.0f);
  out.r2 = std::clamp((pad.axis(PadAxis::RightTrigger) + 1.0f) / 2.0f, 0.0f, 1.0f);
  out.cross = pad.button(PadButton::FaceDown);
  out.circle = pad.button(PadButton::FaceRight);
  out.square = pad.button(PadButton::FaceLeft);
  out.triangle = pad.button(PadButton::FaceUp);
  out.l1 = pad.button(PadButton::L1);
  out.r1 = pad.button(PadButton::R1);
  out.l2Button = pad.button(PadButton::L2);
  out.r2Button = pad.button(PadButton::R2);
  out.l3 = pad.button(PadButton::L3);
  out.r3 = pad.button(PadButton::R3);
  out.create = pad.button(PadButton::Back);
  out.options = pad.button(PadButton::Start);
  out.ps = pad.button(PadButton::Guide);
  out.dpadUp = pad.button(PadButton::DpadUp);
  out.dpadDown = pad.button(PadButton::DpadDown);
  out.dpadLeft = pad.button(PadButton::DpadLeft);
  out.dpadRight = pad.button(PadButton::DpadRight);
  return out;
}

bool dualSenseState(DualSenseInput& input) {
  std::shared_ptr<InputDevices> devices = inputDevices();
  if (!devices) return false;
  detail::DualSenseLink& dualSense = link();
  std::lock_guard lock(dualSense.mutex);
  stepLink(dualSense, *devices, inputNow());
  GamepadReading pad;
  if (dualSense.index < 0 || !devices->readGamepad(dualSense.index, pad) || !pad.available) return false;
  input = dualSenseFromGamepad(pad);
  return true;
}

void setDualSenseRumble(int weak, int strong) {
  std::shared_ptr<InputDevices> devices = inputDevices();
  if (!devices) return;
  detail::DualSenseLink& dualSense = link();
  std::lock_guard lock(dualSense.mutex);
  dualSense.wantedWeak = static_cast<uint8_t>(weak);
  dualSense.wantedStrong = static_cast<uint8_t>(strong);
  stepLink(dualSense, *devices, inputNow());
}

}  // namespace velk::input
