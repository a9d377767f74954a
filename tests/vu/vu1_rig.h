#pragma once
// VU1 on memories of its own (no guest memory behind it) under switches the
// test sets: the switches are process-wide, so the rig puts its own in place
// for its lifetime and takes them away after.

#include <velkRuntime/vu/vu_runner.h>
#include <velkRuntime/vu/vu_switches.h>

#include <cstdint>
#include <vector>

namespace vutest {

struct Vu1Rig {
  std::vector<uint8_t> micro = std::vector<uint8_t>(0x4000), data = std::vector<uint8_t>(0x4000);
  VuState vu{1};
  VuSwitches switches;
  Vu1Rig() { setVuSwitchesForTest(&switches); }
  ~Vu1Rig() { setVuSwitchesForTest(nullptr); }
  Vu1Rig(const Vu1Rig&) = delete;
  Vu1Rig& operator=(const Vu1Rig&) = delete;
  // A run from address 0 with a cycle budget.
  VuRunEnd run(uint32_t budget) {
    return vuStartProgram(vu, {micro.data(), 0x4000, data.data(), 0x4000, nullptr, nullptr}, 0, 0, 0, budget);
  }
};

}  // namespace vutest
