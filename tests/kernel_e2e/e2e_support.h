// What every end-to-end test does: run its translated program on the kernel
// and read the program's `results` array.
#pragma once

#include "elf_symbols.h"
#include "kernel_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct E2eRun {
  std::unique_ptr<PS2Runtime> runtime;
  KernelRunResult result;
  std::vector<int32_t> results;
};

// `prepare` runs on the loaded runtime before the kernel starts; the run is
// given up after `limitSeconds` of host time.
inline E2eRun runE2eProgram(const std::string& elf, size_t resultWords = 64,
                            const std::function<void(PS2Runtime&)>& prepare = {}, double limitSeconds = 30.0) {
  E2eRun run;
  const auto symbols = readElfSymbols(elf);
  const auto found = symbols.find("results");
  EXPECT_NE(found, symbols.end()) << "no results array in " << elf;
  run.runtime = loadKernelRunElf(elf);
  if (prepare) prepare(*run.runtime);
  run.result = runOnKernel(*run.runtime, limitSeconds);
  EXPECT_EQ(run.result.stop, KernelRunStop::GuestExit)
      << kernelRunStopName(run.result.stop) << " after " << run.result.seconds << " s " << run.result.error;
  if (found != symbols.end()) {
    EXPECT_GE(found->second.size, 4 * resultWords);
    for (uint32_t word : guestWords(*run.runtime, found->second.address, resultWords))
      run.results.push_back(static_cast<int32_t>(word));
  } else {
    run.results.assign(resultWords, 0);
  }
  return run;
}
