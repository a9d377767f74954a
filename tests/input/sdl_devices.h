#pragma once
// The input unit over its real devices (velk::host, SDL) with SDL's virtual
// joysticks and key events pushed into the event pump on the dummy video
// driver: what a virtual device received, and helpers that attach devices
// and press keys.

#include "input_fixture.h"
#include "../support/virtual_pad.h"

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

namespace velk::input::testing {

// What a virtual device received (on the thread that calls SDL).
struct DeviceLog {
  int rumbles = 0;
  Uint16 low = 0, high = 0;
  std::vector<std::vector<Uint8>> effects;
};

class SdlInputTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string error;
    pump = host::EventPump::open(error);
    ASSERT_NE(pump, nullptr) << error;
    hostDevices = makeHostInputDevices();
    ASSERT_NE(hostDevices, nullptr);
    setInputDevices(hostDevices);
    pollKeys();
  }
  void TearDown() override {
    setInputDevices(nullptr);
    for (int index : attached) SDL_JoystickDetachVirtual(findVirtual(index));
    hostDevices.reset();
    pump.reset();
    InputTest::TearDown();
  }

  // A virtual game controller with every button and axis.
  void attachPad(const char* name, DeviceLog* record, Uint16 vendor = 0, Uint16 product = 0) {
    SDL_VirtualJoystickDesc desc = test_support::virtualPadDescription(name);
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.userdata = record;
    desc.Rumble = [](void* user, Uint16 low, Uint16 high) {
      auto* log = static_cast<DeviceLog*>(user);
      ++log->rumbles;
      log->low = low;
      log->high = high;
      return 0;
    };
    desc.SendEffect = [](void* user, const void* data, int size) {
      const auto* bytes = static_cast<const Uint8*>(data);
      static_cast<DeviceLog*>(user)->effects.emplace_back(bytes, bytes + size);
      return 0;
    };
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    attached.push_back(SDL_JoystickGetDeviceInstanceID(index));
    hostDevices->refresh();
  }

  void attachWheel() {
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_WHEEL;
    desc.naxes = 8;
    desc.nbuttons = 16;
    desc.nhats = 1;
    desc.name = "Vexra Racing Wheel";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    attached.push_back(SDL_JoystickGetDeviceInstanceID(index));
  }

  static int findVirtual(int instance) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == instance) return i;
    return -1;
  }
  SDL_Joystick* joystick(size_t which) {
    SDL_Joystick* opened = SDL_JoystickFromInstanceID(attached.at(which));
    if (!opened) opened = SDL_JoystickOpen(findVirtual(attached.at(which)));
    return opened;
  }

  static void pushKey(Uint32 type, SDL_Scancode code) {
    SDL_Event event;
    SDL_zero(event);
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = code;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }
  // What the run loop does after each poll of the window's events.
  void pollKeys() {
    pump->poll();
    publishHostKeyboard(pump->keyboard());
  }

  std::unique_ptr<host::EventPump> pump;
  std::shared_ptr<InputDevices> hostDevices;
  std::vector<int> attached;
};

}  // namespace velk::input::testing
