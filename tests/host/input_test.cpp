// Controllers and joysticks through SDL virtual joysticks, with the dummy video
// driver: hot-plug events, buttons, axes, hats and the rumble, LED and effect
// requests that reach the device.
#include "host/host.h"
#include "../support/virtual_pad.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace velk::host {
namespace {

// What the virtual device received (written on the thread that calls SDL).
struct VirtualDeviceLog {
  // Starting at zero, the values change only when a callback runs, so a request that did not reach
  // the device fails the comparison.
  Uint16 low = 0, high = 0;
  Uint8 red = 0, green = 0, blue = 0;
  std::vector<Uint8> effect;
};

// Attaches one virtual pad for each test, whose callbacks write into m_log. Input goes in through
// SDL's virtual setters and is read back through the host classes; output goes the other way, from
// the host classes to the log.
class VirtualPad : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string error;
    m_pump = EventPump::open(error);
    ASSERT_NE(m_pump, nullptr) << error;
    m_devices = InputDevices::open(error);
    ASSERT_NE(m_devices, nullptr) << error;
    // Empties the queue before the pad is attached, so that the pad's own DeviceAdded event is
    // still waiting when a test first polls.
    m_pump->poll();

    SDL_VirtualJoystickDesc desc = test_support::virtualPadDescription("Vexra virtual pad");
    desc.nhats = 1;
    // SDL hands this pointer back to each callback. The lambdas must capture nothing to convert to
    // C function pointers, so this is their only way to the log.
    desc.userdata = &m_log;
    desc.Rumble = [](void* user, Uint16 low, Uint16 high) {
      auto* log = static_cast<VirtualDeviceLog*>(user);
      log->low = low;
      log->high = high;
      // Zero tells SDL that the device accepted the request; the other two callbacks do the same.
      return 0;
    };
    desc.SetLED = [](void* user, Uint8 r, Uint8 g, Uint8 b) {
      auto* log = static_cast<VirtualDeviceLog*>(user);
      log->red = r;
      log->green = g;
      log->blue = b;
      return 0;
    };
    desc.SendEffect = [](void* user, const void* data, int size) {
      auto* log = static_cast<VirtualDeviceLog*>(user);
      const auto* bytes = static_cast<const Uint8*>(data);
      // Copies the bytes, so the log does not depend on the sender's buffer once the call has
      // returned.
      log->effect.assign(bytes, bytes + size);
      return 0;
    };
    // Returns a device index, or a negative value on failure. An index can shift as devices come
    // and go, unlike the instance id.
    m_index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(m_index, 0) << SDL_GetError();
  }

  void TearDown() override {
    // googletest runs TearDown even after SetUp has failed, so the index may still be -1 here. It
    // is also -1 when the test detached the pad itself.
    if (m_index >= 0) SDL_JoystickDetachVirtual(m_index);
  }

  // Looks the pad up by name because the machine may have real devices too, which would make a
  // fixed index wrong. Gives -1 when the pad is not listed.
  int findOurs() const {
    for (const InputDeviceInfo& info : m_devices->list()) {
      if (info.name == "Vexra virtual pad") return info.deviceIndex;
    }
    return -1;
  }

  // Declared first and so destroyed last: the log the callbacks write to outlives both the pump
  // and the devices.
  VirtualDeviceLog m_log;
  std::unique_ptr<EventPump> m_pump;
  std::unique_ptr<InputDevices> m_devices;
  int m_index = -1;
};

TEST_F(VirtualPad, AttachAndDetachArriveAsEvents) {
  std::vector<Event> events = m_pump->poll();
  const auto added = std::find_if(events.begin(), events.end(), [](const Event& e) {
    return e.kind == EventKind::DeviceAdded;
  });
  ASSERT_NE(added, events.end());
  EXPECT_EQ(added->deviceIndex, m_index);
  EXPECT_TRUE(added->isGameController);
  // Copied out now, because `added` points into `events`, which the second poll replaces.
  const int instance = added->instanceId;
  EXPECT_GE(instance, 0);

  ASSERT_EQ(SDL_JoystickDetachVirtual(m_index), 0);
  // Keeps TearDown from detaching the same index a second time.
  m_index = -1;
  events = m_pump->poll();
  const auto removed = std::find_if(events.begin(), events.end(), [](const Event& e) {
    return e.kind == EventKind::DeviceRemoved;
  });
  ASSERT_NE(removed, events.end());
  // Removal is matched by instance id, since the device index has no meaning once the device is
  // gone.
  EXPECT_EQ(removed->instanceId, instance);
}

TEST_F(VirtualPad, ListedAsAGameController) {
  const std::vector<InputDeviceInfo> devices = m_devices->list();
  const auto ours = std::find_if(devices.begin(), devices.end(), [](const InputDeviceInfo& info) {
    return info.name == "Vexra virtual pad";
  });
  ASSERT_NE(ours, devices.end());
  EXPECT_TRUE(ours->isGameController);
  // A joystick GUID is 16 bytes, written as 32 hexadecimal digits.
  EXPECT_EQ(ours->guid.size(), 32u);
  EXPECT_GE(ours->instanceId, 0);
}

TEST_F(VirtualPad, ButtonsAndAxesReadBack) {
  const int index = findOurs();
  ASSERT_GE(index, 0);
  std::string error;
  auto pad = GameController::open(index, error);
  ASSERT_NE(pad, nullptr) << error;
  EXPECT_TRUE(pad->isAttached());
  EXPECT_EQ(pad->name(), "Vexra virtual pad");
  EXPECT_EQ(pad->type(), GamepadType::Virtual);

  // Finds the joystick that GameController::open() already opened; SDL returns null for one that
  // is not open.
  SDL_Joystick* joystick = SDL_JoystickFromInstanceID(pad->instanceId());
  ASSERT_NE(joystick, nullptr);
  ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_PRESSED),
            0);
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 32767), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767), 0);
  // SDL holds the virtual values back until the next joystick update, so without this call the pad
  // would still read as at rest.
  m_devices->update();

  EXPECT_TRUE(pad->button(GamepadButton::A));
  EXPECT_TRUE(pad->button(GamepadButton::DpadLeft));
  EXPECT_FALSE(pad->button(GamepadButton::B));
  // Count is one past the last button and must read as not pressed.
  EXPECT_FALSE(pad->button(GamepadButton::Count));
  EXPECT_EQ(pad->axis(GamepadAxis::LeftX), 1.0f);
  // The raw range is lopsided: -32768 divided by 32767 would give about -1.00003, so the negative
  // end needs its own divisor or a clamp to reach exactly -1.
  EXPECT_EQ(pad->axis(GamepadAxis::LeftY), -1.0f);
  EXPECT_EQ(pad->axis(GamepadAxis::RightX), 0.0f);
  EXPECT_EQ(pad->axis(GamepadAxis::RightTrigger), 1.0f);
  EXPECT_EQ(pad->axis(GamepadAxis::LeftTrigger), 0.0f);

  ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, SDL_RELEASED), 0);
  m_devices->update();
  EXPECT_FALSE(pad->button(GamepadButton::A));
}

TEST_F(VirtualPad, RumbleLedAndEffectsReachTheDevice) {
  const int index = findOurs();
  ASSERT_GE(index, 0);
  std::string error;
  auto pad = GameController::open(index, error);
  ASSERT_NE(pad, nullptr) << error;
  EXPECT_TRUE(pad->hasRumble());
  ASSERT_TRUE(pad->rumble(1.0f, 0.5f, 100));
  EXPECT_EQ(m_log.low, 65535);
  EXPECT_EQ(m_log.high, 32767);  // trunc(0.5 * 65535)
  ASSERT_TRUE(pad->rumble(-3.0f, 7.0f, 100));  // clamped to 0..1
  EXPECT_EQ(m_log.low, 0);
  EXPECT_EQ(m_log.high, 65535);
  ASSERT_TRUE(pad->setLed(1, 2, 3));
  EXPECT_EQ(m_log.red, 1);
  EXPECT_EQ(m_log.green, 2);
  EXPECT_EQ(m_log.blue, 3);
  const Uint8 packet[] = {0x21, 0x02, 0x7F};
  ASSERT_TRUE(pad->sendEffect(packet, sizeof packet));
  EXPECT_EQ(m_log.effect, std::vector<Uint8>(packet, packet + sizeof packet));
  // A null packet is refused even though its size is not zero.
  EXPECT_FALSE(pad->sendEffect(nullptr, 3));
}

TEST_F(VirtualPad, JoystickViewHasAxesButtonsAndHat) {
  const int index = findOurs();
  ASSERT_GE(index, 0);
  std::string error;
  auto stick = Joystick::open(index, error);
  ASSERT_NE(stick, nullptr) << error;
  EXPECT_EQ(stick->axisCount(), SDL_CONTROLLER_AXIS_MAX);
  EXPECT_EQ(stick->buttonCount(), SDL_CONTROLLER_BUTTON_MAX);
  EXPECT_EQ(stick->hatCount(), 1);

  SDL_Joystick* joystick = SDL_JoystickFromInstanceID(stick->instanceId());
  ASSERT_NE(joystick, nullptr);
  // Plain joystick access uses raw indices, so button 3 and axis 2 are positions on the device,
  // not named controls.
  ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, 3, SDL_PRESSED), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick, 2, -32768), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_RIGHTUP), 0);
  m_devices->update();
  EXPECT_TRUE(stick->button(3));
  EXPECT_FALSE(stick->button(2));
  EXPECT_FALSE(stick->button(999));
  EXPECT_EQ(stick->axis(2), -1.0f);
  EXPECT_EQ(stick->axis(-1), 0.0f);
  // SDL_HAT_RIGHTUP is the right and up bits together, and a diagonal must arrive as both host
  // flags.
  EXPECT_EQ(stick->hat(0), kHatUp | kHatRight);
  // Only hat 0 exists. A missing hat reads as centred, just as a missing button reads as up and a
  // missing axis as 0.
  EXPECT_EQ(stick->hat(5), 0);
}

TEST_F(VirtualPad, ForceFeedbackIsRefusedWithAMessageWhenAbsent) {
  const int index = findOurs();
  ASSERT_GE(index, 0);
  std::string error;
  auto stick = Joystick::open(index, error);
  ASSERT_NE(stick, nullptr) << error;
  EXPECT_EQ(ForceFeedback::open(*stick, error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST(InputDevicesTest, BadIndicesAreRefusedWithAMessage) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  std::string error;
  auto devices = InputDevices::open(error);
  ASSERT_NE(devices, nullptr) << error;
  EXPECT_EQ(GameController::open(-1, error), nullptr);
  EXPECT_FALSE(error.empty());
  // Without this the next check could pass on the message left by the first refusal.
  error.clear();
  EXPECT_EQ(Joystick::open(1000, error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace velk::host
