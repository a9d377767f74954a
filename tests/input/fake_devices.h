/*
 * Stands in for the real devices: a test sets public fields, the input code reads them through the
 * device interfaces, and what that code sends back is recorded for the test to compare.
 * FakeInputDevices is the root and holds the pads, the keys, one wheel state and one force device.
 * Wheels it opens only point back at that state and force device, so a test can turn the wheel
 * after it is opened, and the FakeInputDevices object must outlive the wheels. Output to an absent
 * pad fails and is not recorded.
 */
#pragma once
// Devices for the input unit's tests: keys, gamepads and joysticks set by
// the test, and a force-feedback device that records every call made on it.

#include <velkRuntime/input/input.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace velk::input::testing {

// One call on the recording force device, for comparison in tests.
struct ForceCall {
  // The name decides which other fields count: `effect` is filled for "upload" and "update",
  // `value` holds the percentage for "gain" and "autocentre" or the iterations for "run", and `id`
  // stays -1 for calls on the whole device.
  std::string what;  // "upload", "update", "run", "stop", "destroy", "gain", "autocentre", "stopAll"
  int id = -1;
  host::ForceEffect effect;
  int value = 0;
};

// Calls succeed and are logged in order, except an upload while `refuseUploads` is set. Ids are
// not checked, so an update or run on an id that was never uploaded is logged like any other.
class RecordingForceDevice final : public ForceDevice {
 public:
  bool supports(host::ForceKind) const override { return true; }
  bool supportsGain() const override { return hasGain; }
  bool supportsAutocentre() const override { return true; }
  bool setGain(int percent) override { return log({"gain", -1, {}, percent}); }
  bool setAutocentre(int percent) override { return log({"autocentre", -1, {}, percent}); }
  int upload(const host::ForceEffect& effect) override {
    // A refused upload leaves no log entry and uses up no id, so the next accepted one continues
    // the numbering.
    if (refuseUploads) return -1;
    const int id = nextId++;
    log({"upload", id, effect, 0});
    return id;
  }
  bool update(int id, const host::ForceEffect& effect) override { return log({"update", id, effect, 0}); }
  bool run(int id, uint32_t iterations) override { return log({"run", id, {}, static_cast<int>(iterations)}); }
  bool stop(int id) override { return log({"stop", id, {}, 0}); }
  void destroy(int id) override { log({"destroy", id, {}, 0}); }
  bool stopAll() override { return log({"stopAll", -1, {}, 0}); }
  std::string lastError() const override { return "refused"; }

  // Gives the order of calls as short text, such as "upload 0", "run 0", "gain"; calls on the
  // whole device carry no number.
  std::vector<std::string> callNames() const {
    std::vector<std::string> names;
    for (const ForceCall& call : calls) names.push_back(call.what + (call.id >= 0 ? " " + std::to_string(call.id) : ""));
    return names;
  }

  std::vector<ForceCall> calls;
  bool hasGain = true;
  bool refuseUploads = false;
  int nextId = 0;

 private:
  bool log(ForceCall call) {
    calls.push_back(std::move(call));
    return true;
  }
};

// Owns neither pointer; a null `force` is how a wheel without force feedback is shown.
class FakeWheel final : public WheelDevice {
 public:
  FakeWheel(std::string name, WheelState* state, RecordingForceDevice* force)
      : m_name(std::move(name)), m_state(state), m_force(force) {}
  std::string name() const override { return m_name; }
  // The state is copied even when the wheel is gone, so callers must go by the return value.
  bool read(WheelState& state) override {
    state = *m_state;
    return !gone;
  }
  ForceDevice* forceFeedback() override { return m_force; }
  bool gone = false;

 private:
  std::string m_name;
  WheelState* m_state;
  RecordingForceDevice* m_force;
};

class FakeInputDevices final : public InputDevices {
 public:
  void refresh() override { ++refreshes; }
  bool windowReady() override { return window; }
  bool keyDown(host::Key key) override { return keys.count(key) != 0; }
  bool readGamepad(int index, GamepadReading& reading) override {
    const auto found = pads.find(index);
    if (found == pads.end()) {
      // Clears the caller's reading, so buttons from a pad that has since been removed cannot
      // linger in it.
      reading = GamepadReading{};
      return false;
    }
    reading = found->second;
    reading.available = true;
    return true;
  }
  bool rumbleGamepad(int index, float low, float high, uint32_t milliseconds) override {
    if (!pads.count(index)) return false;
    rumbles.push_back({index, low, high, milliseconds});
    return true;
  }
  // The map is ordered by index, so with several DualSenses the lowest index wins. With none,
  // `vendor` and `product` are left as they were, and the search is still counted.
  int findDualSense(uint16_t& vendor, uint16_t& product) override {
    ++dualSenseSearches;
    for (const auto& [index, pad] : pads) {
      if (!pad.isDualSense) continue;
      vendor = kDualSenseVendor;
      product = kDualSenseProduct;
      return index;
    }
    return -1;
  }
  // `refuseEffects` makes the write fail while the pad stays plugged in, which is a different case
  // from an absent pad.
  bool sendGamepadEffect(int index, const uint8_t* data, int size) override {
    if (!pads.count(index) || refuseEffects) return false;
    effects.emplace_back(data, data + size);
    return true;
  }
  std::vector<std::string> joystickNames() override { return joysticks; }
  std::unique_ptr<WheelDevice> openJoystick(int listIndex) override {
    // Recorded before the check, so attempts that open nothing are listed as well.
    opened.push_back(listIndex);
    if (listIndex != wheelIndex) return nullptr;
    return std::make_unique<FakeWheel>(joysticks.at(static_cast<size_t>(listIndex)), &wheelState,
                                       wheelHasForce ? &force : nullptr);
  }

  // A pad with every axis at rest.
  void plugPad(int index, bool dualSense = false) {
    GamepadReading reading;
    reading.isDualSense = dualSense;
    // Plugging in an index again replaces the pad and drops its pressed buttons and moved axes.
    pads[index] = reading;
  }
  // The enum value is the bit position. Indexing the map creates a missing pad, so pressing a
  // button on an absent index also plugs it in.
  void press(int index, PadButton button) { pads[index].buttons |= 1u << static_cast<int>(button); }
  void axis(int index, PadAxis axis, float value) { pads[index].axes[static_cast<size_t>(axis)] = value; }

  struct Rumble {
    int index;
    float low, high;
    uint32_t milliseconds;
  };

  bool window = true;
  std::set<host::Key> keys;
  std::map<int, GamepadReading> pads;
  std::vector<Rumble> rumbles;
  std::vector<std::vector<uint8_t>> effects;
  bool refuseEffects = false;
  int dualSenseSearches = 0;
  int refreshes = 0;
  std::vector<std::string> joysticks;
  int wheelIndex = -1;  // the joystick that opens as a wheel
  bool wheelHasForce = true;
  std::vector<int> opened;
  WheelState wheelState;
  // Lives here and not in the wheel, so its log can still be read after the wheel is destroyed.
  RecordingForceDevice force;
};

}  // namespace velk::input::testing
