// The input unit's process-wide state, its devices and its clock.

#include "input/input_state.h"

#include "host/host.h"
#include "host/process_clock.h"

#include <cstdlib>

namespace velk::input {
namespace detail {
namespace {

// Allocated on first use and never freed: the game thread may read a pad
// while the process's static objects are being destroyed.
std::atomic<InputUnitState*> currentState{nullptr};
std::mutex stateCreationMutex;

// The devices, under their own mutex; readers take a counted copy so that a
// replacement never frees a device in use.
struct DeviceHolder {
  std::mutex mutex;
  std::shared_ptr<InputDevices> devices;
  bool chosen = false;
};
DeviceHolder& deviceHolder() {
  static DeviceHolder* holder = new DeviceHolder();
  return *holder;
}

std::atomic<double (*)()> clockOverride{nullptr};

}  // namespace

InputUnitState& state() {
  InputUnitState* current = currentState.load(std::memory_order_acquire);
  if (current) return *current;
  std::lock_guard lock(stateCreationMutex);
  current = currentState.load(std::memory_order_relaxed);
  if (!current) {
    current = new InputUnitState();
    currentState.store(current, std::memory_order_release);
  }
  return *current;
}

bool switchOn(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] != '\0' && value[0] != '0';
}

int environmentInteger(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : 0;
}

}  // namespace detail

void setInputDevices(std::shared_ptr<InputDevices> devices) {
  detail::DeviceHolder& holder = detail::deviceHolder();
  std::lock_guard lock(holder.mutex);
  holder.devices = std::move(devices);
  holder.chosen = true;
}

std::shared_ptr<InputDevices> inputDevices() {
  detail::DeviceHolder& holder = detail::deviceHolder();
  std::lock_guard lock(holder.mutex);
  if (!holder.chosen) {
    holder.devices = makeHostInputDevices();
    holder.chosen = true;
  }
  return holder.devices;
}

void setInputClock(double (*now)()) { detail::clockOverride.store(now); }

double inputNow() {
  if (double (*now)() = detail::clockOverride.load()) return now();
  return velk::host::steadySeconds();
}

double secondsSinceStart() { return velk::host::secondsSinceStart(); }

void resetInputState() {
  std::lock_guard lock(detail::stateCreationMutex);
  delete detail::currentState.exchange(new detail::InputUnitState());
}

}  // namespace velk::input
