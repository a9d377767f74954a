// The input unit's devices over velk::host (SDL2): game controllers in the
// order SDL lists them (opened as they appear, dropped when they go), the
// DualSense through SDL's HIDAPI driver, joysticks with SDL_Haptic for the
// wheel, and the keyboard the window's event pump publishes.

#include "input/input.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace velk::input {
namespace {

// --- the published keyboard ---------------------------------------------------------
// The window's key state, written by the main thread after each event poll
// and read by the game thread's pad reads: one bit per key, in atomics.
struct PublishedKeyboard {
  // Key code c sits in word c / 64 at bit c % 64, so code 70 is bit 6 of word 1. The size is a
  // whole division: kKeyLimit has to be a multiple of 64 for every code below it to have a word.
  std::array<std::atomic<uint64_t>, host::kKeyLimit / 64> words{};
  std::atomic<bool> ready{false};
};
PublishedKeyboard& publishedKeyboard() {
  // Created on first use and never deleted, so a thread still reading keys while the program's
  // statics are destroyed finds it alive.
  static PublishedKeyboard* keyboard = new PublishedKeyboard();
  return *keyboard;
}

// Trigger pulled past this counts as the L2 / R2 button.
constexpr float kTriggerButtonThreshold = 0.1f;

struct ButtonMap {
  host::GamepadButton host;
  PadButton pad;
};
// L2 and R2 have no row because SDL reports the triggers as axes; readGamepad sets those two bits
// itself. Face buttons go by position: SDL's A is the lower one, which is cross on a DualSense.
constexpr ButtonMap kButtonMap[] = {
    {host::GamepadButton::DpadUp, PadButton::DpadUp},     {host::GamepadButton::DpadRight, PadButton::DpadRight},
    {host::GamepadButton::DpadDown, PadButton::DpadDown}, {host::GamepadButton::DpadLeft, PadButton::DpadLeft},
    {host::GamepadButton::Y, PadButton::FaceUp},          {host::GamepadButton::B, PadButton::FaceRight},
    {host::GamepadButton::A, PadButton::FaceDown},        {host::GamepadButton::X, PadButton::FaceLeft},
    {host::GamepadButton::LeftShoulder, PadButton::L1},   {host::GamepadButton::RightShoulder, PadButton::R1},
    {host::GamepadButton::Back, PadButton::Back},         {host::GamepadButton::Guide, PadButton::Guide},
    {host::GamepadButton::Start, PadButton::Start},       {host::GamepadButton::LeftStick, PadButton::L3},
    {host::GamepadButton::RightStick, PadButton::R3},
};

bool isDualSenseIds(uint16_t vendor, uint16_t product) {
  return vendor == kDualSenseVendor && (product == kDualSenseProduct || product == kDualSenseEdgeProduct);
}

// Owns one open force-feedback handle and passes every call straight to it. It exists only around
// a handle that opened, so m_force is never null and the methods don't check it.
class HostForceDevice final : public ForceDevice {
 public:
  explicit HostForceDevice(std::unique_ptr<host::ForceFeedback> force) : m_force(std::move(force)) {}
  bool supports(host::ForceKind kind) const override { return m_force->supports(kind); }
  bool supportsGain() const override { return m_force->supportsGain(); }
  bool supportsAutocentre() const override { return m_force->supportsAutocentre(); }
  bool setGain(int percent) override { return m_force->setGain(percent); }
  bool setAutocentre(int percent) override { return m_force->setAutocentre(percent); }
  int upload(const host::ForceEffect& effect) override { return m_force->upload(effect); }
  bool update(int id, const host::ForceEffect& effect) override { return m_force->update(id, effect); }
  bool run(int id, uint32_t iterations) override { return m_force->run(id, iterations); }
  bool stop(int id) override { return m_force->stop(id); }
  void destroy(int id) override { m_force->destroy(id); }
  bool stopAll() override { return m_force->stopAll(); }
  std::string lastError() const override { return m_force->lastError(); }

 private:
  std::unique_ptr<host::ForceFeedback> m_force;
};

class HostWheelDevice final : public WheelDevice {
 public:
  explicit HostWheelDevice(std::unique_ptr<host::Joystick> joystick) : m_joystick(std::move(joystick)) {
    std::string error;
    // A wheel without force feedback still opens and reads; the error text is dropped and
    // forceFeedback() then returns null, which callers have to check.
    if (auto force = host::ForceFeedback::open(*m_joystick, error))
      m_force = std::make_unique<HostForceDevice>(std::move(force));
  }
  std::string name() const override { return m_joystick->name(); }
  // Once the wheel is detached this returns false and leaves `state` as it was. Entries beyond the
  // device's own counts also keep the caller's values: a wheel with 3 axes writes axes 0 to 2
  // only.
  bool read(WheelState& state) override {
    if (!m_joystick->isAttached()) return false;
    const int axes = std::min(m_joystick->axisCount(), 8);
    for (int i = 0; i < axes; ++i) state.axes[static_cast<size_t>(i)] = m_joystick->axis(i);
    const int buttons = std::min(m_joystick->buttonCount(), 128);
    for (int i = 0; i < buttons; ++i) state.buttons[static_cast<size_t>(i)] = m_joystick->button(i);
    // Stays -1 without a hat or with it centred. Only hat 0 is read; up and right together give
    // 4500, the diagonal in hundredths of a degree.
    state.pov = -1;
    if (m_joystick->hatCount() > 0) {
      const uint8_t hat = m_joystick->hat(0);
      state.pov =
          povFromDirections(hat & host::kHatUp, hat & host::kHatRight, hat & host::kHatDown, hat & host::kHatLeft);
    }
    return true;
  }
  // The wheel keeps ownership, so the pointer is good only as long as this object lives.
  ForceDevice* forceFeedback() override { return m_force.get(); }

 private:
  std::unique_ptr<host::Joystick> m_joystick;
  // Declared after m_joystick so that it is destroyed first: the force handle was opened from that
  // joystick and must close before it.
  std::unique_ptr<HostForceDevice> m_force;
};

// Gamepads are addressed by their position in m_pads, a list rebuilt lazily by whichever locked
// call first notices a change. Key reads bypass both the list and its mutex and use the published
// bits.
class HostInputDevices final : public InputDevices {
 public:
  explicit HostInputDevices(std::unique_ptr<host::InputDevices> devices) : m_devices(std::move(devices)) {}

  void refresh() override { m_devices->update(); }
  bool windowReady() override { return publishedKeyboard().ready.load(std::memory_order_relaxed); }
  bool keyDown(host::Key key) override {
    const auto code = static_cast<size_t>(key);
    // Code 0 counts as never pressed, and the upper bound keeps the word index below inside the
    // array.
    if (code == 0 || code >= host::kKeyLimit) return false;
    return (publishedKeyboard().words[code / 64].load(std::memory_order_relaxed) >> (code % 64)) & 1u;
  }

  bool readGamepad(int index, GamepadReading& reading) override {
    std::lock_guard lock(m_mutex);
    // Cleared before the lookup, so a failed read leaves `available` false and no buttons from an
    // earlier call.
    reading = GamepadReading{};
    host::GameController* pad = gamepad(index);
    if (!pad) return false;
    reading.available = true;
    // Must follow gamepad(): that call may rebuild m_pads, and its non-null result proves the
    // index is in range.
    reading.isDualSense = m_pads[static_cast<size_t>(index)].dualSense;
    for (const ButtonMap& map : kButtonMap)
      if (pad->button(map.host)) reading.buttons |= 1u << static_cast<int>(map.pad);
    reading.axes[0] = pad->axis(host::GamepadAxis::LeftX);
    reading.axes[1] = pad->axis(host::GamepadAxis::LeftY);
    reading.axes[2] = pad->axis(host::GamepadAxis::RightX);
    reading.axes[3] = pad->axis(host::GamepadAxis::RightY);
    // SDL's triggers rest at 0; the pad report reads them from -1 at rest.
    const float left = pad->axis(host::GamepadAxis::LeftTrigger);
    const float right = pad->axis(host::GamepadAxis::RightTrigger);
    // Maps 0..1 onto -1..1: 0 gives -1, half a pull gives 0, a full pull 1. dualSenseFromGamepad
    // reverses it with (v + 1) / 2.
    reading.axes[4] = left * 2.0f - 1.0f;
    reading.axes[5] = right * 2.0f - 1.0f;
    if (left > kTriggerButtonThreshold) reading.buttons |= 1u << static_cast<int>(PadButton::L2);
    if (right > kTriggerButtonThreshold) reading.buttons |= 1u << static_cast<int>(PadButton::R2);
    return true;
  }

  bool rumbleGamepad(int index, float low, float high, uint32_t milliseconds) override {
    std::lock_guard lock(m_mutex);
    host::GameController* pad = gamepad(index);
    return pad && pad->rumble(low, high, milliseconds);
  }

  // Returns the first match in list order and leaves `vendor` and `product` alone when there is
  // none. The index can come to mean another pad after a rescan, which is why stepLink checks
  // isDualSense again before using it.
  int findDualSense(uint16_t& vendor, uint16_t& product) override {
    std::lock_guard lock(m_mutex);
    rescanIfChanged();
    for (size_t i = 0; i < m_pads.size(); ++i) {
      if (!m_pads[i].dualSense) continue;
      vendor = m_pads[i].controller->vendor();
      product = m_pads[i].controller->product();
      return static_cast<int>(i);
    }
    return -1;
  }

  bool sendGamepadEffect(int index, const uint8_t* data, int size) override {
    std::lock_guard lock(m_mutex);
    host::GameController* pad = gamepad(index);
    return pad && pad->sendEffect(data, size);
  }

  std::vector<std::string> joystickNames() override {
    std::vector<std::string> names;
    for (const host::InputDeviceInfo& info : m_devices->list()) names.push_back(info.name);
    return names;
  }

  // `listIndex` is handed to the host as it stands and isn't a gamepad index: m_pads leaves out
  // devices that aren't game controllers.
  std::unique_ptr<WheelDevice> openJoystick(int listIndex) override {
    std::string error;
    std::unique_ptr<host::Joystick> joystick = host::Joystick::open(listIndex, error);
    if (!joystick) return nullptr;
    return std::make_unique<HostWheelDevice>(std::move(joystick));
  }

 private:
  struct Pad {
    int instanceId = -1;
    std::unique_ptr<host::GameController> controller;
    bool dualSense = false;
  };

  // The pad of an index, its list brought up to date; mutex held.
  host::GameController* gamepad(int index) {
    // Runs before the range check because it can shorten the list. The pointer returned is valid
    // only while the mutex is held, since a later rescan may close that controller.
    rescanIfChanged();
    if (index < 0 || static_cast<size_t>(index) >= m_pads.size()) return nullptr;
    return m_pads[static_cast<size_t>(index)].controller.get();
  }

  // Lists the game controllers again when a device came or went; pads
  // still attached keep their open controller.
  void rescanIfChanged() {
    const int count = m_devices->count();
    bool changed = count != m_listedCount;
    // The count alone misses a swap: one pad unplugged and another plugged in between two calls
    // leaves it equal, but the lost pad is no longer attached.
    for (const Pad& pad : m_pads) changed = changed || !pad.controller->isAttached();
    if (!changed) return;
    m_listedCount = count;
    std::vector<Pad> pads;
    for (const host::InputDeviceInfo& info : m_devices->list()) {
      if (!info.isGameController) continue;
      // Entries already moved to the new list have a null controller, so testing it keeps them
      // from being matched or dereferenced again.
      auto kept = std::find_if(m_pads.begin(), m_pads.end(),
                               [&](const Pad& pad) { return pad.instanceId == info.instanceId && pad.controller; });
      if (kept != m_pads.end() && kept->controller->isAttached()) {
        pads.push_back(std::move(*kept));
        continue;
      }
      std::string error;
      Pad pad;
      pad.instanceId = info.instanceId;
      pad.controller = host::GameController::open(info.deviceIndex, error);
      // Skipping a failed open keeps every stored controller non-null, which the attachment test
      // above and findDualSense rely on. The device is tried again only at the next detected
      // change.
      if (!pad.controller) continue;
      pad.dualSense = isDualSenseIds(pad.controller->vendor(), pad.controller->product());
      pads.push_back(std::move(pad));
    }
    // Closes the controllers that weren't carried over. Positions can shift: when pad 0 of three
    // goes, the old pad 1 becomes pad 0.
    m_pads = std::move(pads);
  }

  // Declared before m_pads so the controllers close before the host's device object goes.
  std::unique_ptr<host::InputDevices> m_devices;
  std::mutex m_mutex;  // guards the pad list (game thread and main thread read pads)
  std::vector<Pad> m_pads;
  // No real count is -1, so the first call always builds the list.
  int m_listedCount = -1;
};

}  // namespace

void publishHostKeyboard(const host::KeyboardState& keys) {
  PublishedKeyboard& keyboard = publishedKeyboard();
  for (size_t word = 0; word < keyboard.words.size(); ++word) {
    uint64_t bits = 0;
    for (size_t bit = 0; bit < 64; ++bit)
      if (keys.isDown(static_cast<host::Key>(word * 64 + bit))) bits |= uint64_t{1} << bit;
    // Each word is stored whole but separately, so a reader may see some words from this poll and
    // others from the previous one; a single key needs just one word.
    keyboard.words[word].store(bits, std::memory_order_relaxed);
  }
  keyboard.ready.store(true, std::memory_order_relaxed);
}

// Null when the host's input cannot be opened; the error text is dropped.
std::unique_ptr<InputDevices> makeHostInputDevices() {
  std::string error;
  std::unique_ptr<host::InputDevices> devices = host::InputDevices::open(error);
  if (!devices) return nullptr;
  return std::make_unique<HostInputDevices>(std::move(devices));
}

}  // namespace velk::input
