#pragma once
// A runtime with guest memory and a kernel, and guest threads written as
// step programs in translated form: every step is a guest function at its
// own pc that names the next pc first (as translated code does before a
// SYSCALL), so a call that blocks or yields resumes the thread at the next
// step. A step that issues a call records its v0 in the step after it.
//
// Offers: Harness (runtime, kernel, guest words), the step builders (sc,
// byName, act, say, stop, createThread, chain), program() to lay steps out,
// direct calls from the test thread and a table check of their results.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/function_table.h"
#include "core/ps2_runtime.h"
#include "kernel/ee_kernel.h"
#include "../kernel/dispatch_run.h"
#include "../kernel/kernel_harness.h"

namespace calls_test {

inline constexpr uint32_t kStepBase = 0x10'0000;
inline constexpr uint32_t kStepSlots = 0x4000;
inline constexpr uint32_t kNoFunction = 0x3E'0000;  // inside the table, never filled
inline constexpr uint32_t kData = 0x100'0000;       // test records in guest RAM
inline constexpr uint32_t kThreadRecord = kData;    // the record createThread() writes

using Step = std::function<void(R5900Context*)>;

// The PS2 kernel's syscall numbers (negative: the interrupt-context forms).
enum Sys : int32_t {
  kAddIntcHandler = 16,
  kRemoveIntcHandler = 17,
  kAddDmacHandler = 18,
  kEnableIntc = 20,
  kDisableIntc = 21,
  kSetAlarm = 24,
  kCancelAlarm = 25,
  kCreateThread = 32,
  kDeleteThread = 33,
  kStartThread = 34,
  kExitThread = 35,
  kExitDeleteThread = 36,
  kTerminateThread = 37,
  kChangeThreadPriority = 41,
  kRotateThreadReadyQueue = 43,
  kReleaseWaitThread = 45,
  kGetThreadId = 47,
  kReferThreadStatus = 48,
  kSleepThread = 50,
  kWakeupThread = 51,
  kiWakeupThread = -52,
  kCancelWakeupThread = 53,
  kiCancelWakeupThread = -54,
  kSuspendThread = 55,
  kResumeThread = 57,
  kCreateSema = 64,
  kDeleteSema = 65,
  kSignalSema = 66,
  kiSignalSema = -67,
  kWaitSema = 68,
  kPollSema = 69,
  kReferSemaStatus = 71,
  kCreateEventFlag = 80,
  kDeleteEventFlag = 81,
  kSetEventFlag = 82,
  kClearEventFlag = 84,
  kWaitEventFlag = 86,
  kPollEventFlag = 87,
  kReferEventFlagStatus = 89,
  kCopy = 90,
  kDisableIntcEntry = 93,
  kSetVSyncFlag = 115,
};

struct World {
  std::unordered_map<uint32_t, Step> steps;
  uint32_t nextPc = kStepBase;
  std::vector<std::string> log;
  std::map<std::string, int32_t> values;
};
inline World& world() {
  static World instance;
  return instance;
}
inline std::vector<std::string>& eventLog() { return world().log; }

struct Harness;
inline Harness*& current() {
  static Harness* instance = nullptr;
  return instance;
}

inline void runStep(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  auto it = world().steps.find(ctx->pc);
  if (it == world().steps.end()) {
    ctx->pc = 0;
    return;
  }
  Step step = it->second;  // a step may add steps
  step(ctx);
}

// The kernel tests' harness with every step slot in the function table and
// the calls' once-read switches as a fresh process has them.
struct Harness : kernel_test::Harness {
  Harness() {
    for (const char* name : {"VELK_SEMA_ESTRICTA", "VELK_EE_IWAKEUP_PROPIO"}) ::unsetenv(name);
    world() = World{};
    current() = this;
    std::vector<GuestFunctionEntry> entries;
    for (uint32_t i = 0; i < kStepSlots; ++i) entries.push_back({kStepBase + 4 * i, runStep});
    addFunctions(entries);
  }
  ~Harness() { current() = nullptr; }

  // Thread 1 at entryPc, with a gp of its own.
  void reset(uint32_t entryPc) { kernel_test::Harness::reset(entryPc, 0x12'3450); }

  uint32_t load32(uint32_t address) const {
    uint32_t value;
    std::memcpy(&value, ram + address, 4);
    return value;
  }
  uint32_t loadScratch32(uint32_t offset) const {
    uint32_t value;
    std::memcpy(&value, runtime.memory.getScratchpad() + offset, 4);
    return value;
  }
  void store32(uint32_t address, uint32_t value) { std::memcpy(ram + address, &value, 4); }
  void storeWords(uint32_t address, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      store32(address, w);
      address += 4;
    }
  }
};

// An argument: a constant, or the v0 recorded under a label (V("t")).
struct Arg {
  uint32_t value = 0;
  std::string ref;
  Arg(uint32_t v) : value(v) {}                    // NOLINT: implicit by design
  Arg(int v) : value(static_cast<uint32_t>(v)) {}  // NOLINT
  Arg(std::string name, int) : ref(std::move(name)) {}
  uint32_t resolve() const { return ref.empty() ? value : static_cast<uint32_t>(world().values.at(ref)); }
};
inline Arg V(const std::string& label) { return Arg(label, 0); }

inline void setArgs(R5900Context* ctx, const std::vector<Arg>& args) {
  for (size_t i = 0; i < args.size() && i < 4; ++i)
    ctx->gpr[kRegA0 + i].s64[0] = static_cast<int32_t>(args[i].resolve());
}

inline void note(const std::string& text) { world().log.push_back(text); }
inline int32_t v0(const R5900Context* ctx) { return ctx->gpr[kRegV0].s32[0]; }

// A step list; sc() gives two steps (the call, then the record of its v0).
using Steps = std::vector<Step>;

inline Steps sc(const std::string& label, int32_t number, std::vector<Arg> args = {}) {
  Steps steps;
  steps.push_back([number, args](R5900Context* ctx) {
    setArgs(ctx, args);
    ctx->gpr[kRegV1].s64[0] = number;
    current()->runtime.executeSyscall(current()->ram, ctx, number);
  });
  steps.push_back([label](R5900Context* ctx) {
    world().values[label] = v0(ctx);
    note(label + "=" + std::to_string(v0(ctx)));
  });
  return steps;
}

// A call by library name (a function call returning to ra).
inline Steps byName(const std::string& label, GuestFunction handler, std::vector<Arg> args = {}) {
  Steps steps;
  steps.push_back([handler, args](R5900Context* ctx) {
    setArgs(ctx, args);
    handler(current()->ram, ctx, &current()->runtime);
  });
  steps.push_back([label](R5900Context* ctx) {
    world().values[label] = v0(ctx);
    note(label + "=" + std::to_string(v0(ctx)));
  });
  return steps;
}

inline Steps act(Step step) { return Steps{std::move(step)}; }
inline Steps say(const std::string& text) {
  return Steps{[text](R5900Context*) { note(text); }};
}
inline Steps stop() {
  return Steps{[](R5900Context*) { eeWakeDispatcher(current()->kernel); }};
}

// The parts one after the other, as one step list.
inline Steps chain(std::initializer_list<Steps> parts) {
  Steps flat;
  for (const Steps& part : parts) flat.insert(flat.end(), part.begin(), part.end());
  return flat;
}

// Lays the steps out at fresh pcs and returns the first; after the last step
// the program returns to ra (0 for a thread: the thread ends).
inline uint32_t program(std::initializer_list<Steps> parts) {
  const Steps flat = chain(parts);
  World& w = world();
  const uint32_t first = w.nextPc;
  w.nextPc += 4 * static_cast<uint32_t>(flat.size() + 1);
  for (size_t i = 0; i < flat.size(); ++i) {
    const uint32_t pc = first + 4 * static_cast<uint32_t>(i);
    const uint32_t next = i + 1 < flat.size() ? pc + 4 : 0;
    Step step = flat[i];
    w.steps[pc] = [step, next](R5900Context* ctx) {
      ctx->pc = next != 0 ? next : ctx->gpr[kRegRa].u32[0];
      step(ctx);
    };
  }
  return first;
}

// A direct call from the test thread (no guest thread runs): v0 of the call.
inline int32_t direct(int32_t number, std::vector<Arg> args = {}) {
  R5900Context ctx = eeFreshContext();
  ctx.gpr[kRegSp].u64[0] = 0x1E0'0000;
  ctx.gpr[kRegGp].u64[0] = 0x12'3450;
  setArgs(&ctx, args);
  ctx.gpr[kRegV1].s64[0] = number;
  current()->runtime.executeSyscall(current()->ram, &ctx, number);
  return v0(&ctx);
}
inline int32_t directByName(GuestFunction handler, std::vector<Arg> args = {}) {
  R5900Context ctx = eeFreshContext();
  setArgs(&ctx, args);
  handler(current()->ram, &ctx, &current()->runtime);
  return v0(&ctx);
}

// Writes a thread parameter record (36 bytes) at address.
inline void threadParam(Harness& h, uint32_t address, uint32_t entry, uint32_t stack, int32_t stackSize,
                        int32_t priority, uint32_t gp = 0, uint32_t attr = 0, uint32_t option = 0) {
  h.storeWords(address, {0, entry, stack, static_cast<uint32_t>(stackSize), gp, static_cast<uint32_t>(priority), 0,
                         attr, option});
}

// CreateThread of a thread at `entry`: a step writes its record at
// kThreadRecord just before the call (no own stack unless stackSize).
inline Steps createThread(const std::string& label, uint32_t entry, int32_t priority, int32_t stackSize = 0) {
  return chain({act([entry, priority, stackSize](R5900Context*) {
                  threadParam(*current(), kThreadRecord, entry, 0, stackSize, priority);
                }),
                sc(label, kCreateThread, {kThreadRecord})});
}

// A direct call and the v0 it must give; expectDirectResults makes each one
// and names the failing ones by `what`.
struct DirectCase {
  const char* what;
  int32_t number;
  std::vector<Arg> args;
  int32_t expected;
};
inline void expectDirectResults(const std::vector<DirectCase>& cases) {
  for (const DirectCase& c : cases) EXPECT_EQ(direct(c.number, c.args), c.expected) << c.what;
}

}  // namespace calls_test
