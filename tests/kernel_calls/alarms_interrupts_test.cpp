// Alarms after n x 18,875 cycles and their cancel; INTC and DMAC handler
// registration, removal, enabling and disabling; SetVSyncFlag's words and
// the vblank wait.
#include <gtest/gtest.h>

#include "calls_harness.h"

using namespace calls_test;

namespace {

// The four words from here hold the flag, a gap and the 64-bit count. The flag needs 4-byte
// alignment and the count 8-byte alignment, which is why the count starts at +0x208 and not at
// +0x204.
constexpr uint32_t kFlagWord = kData + 0x200;
constexpr uint32_t kCountWord = kData + 0x208;

// Most calls here are made directly from the test thread, so SetUp gives the kernel a thread whose
// program merely stops. A test that needs a running guest lays out its own program and resets
// again.
struct AlarmCalls : ::testing::Test {
  Harness h;
  void SetUp() override { h.reset(program({stop()})); }
  // Returns copies taken under the kernel lock, so callers can inspect them after it is released.
  // The type filter matters because the same list also holds the vblank event. List order is kept.
  std::vector<EeTimedEvent> alarmEvents() {
    std::lock_guard<std::mutex> guard(h.kernel.lock);
    std::vector<EeTimedEvent> out;
    for (const EeTimedEvent& event : h.kernel.timedEvents)
      if (event.payload.type == kEventAlarm) out.push_back(event);
    return out;
  }
};

TEST_F(AlarmCalls, SetAlarmStoresSixteenTickBitsAndSchedulesItsDeadline) {
  const uint32_t handler = program({say("alarm")});
  struct Case {
    uint32_t ticks;
    uint16_t stored;
    uint64_t cycles;
  };
  // Only the low 16 bits count: 0x12345 is stored as 0x2345, which is 9,029 ticks or 170,422,375
  // cycles. Zero is stored as 0 but still waits one full tick of 18,875 cycles.
  const Case cases[] = {{0, 0, 18'875}, {1, 1, 18'875}, {0x12345, 0x2345, 0x2345ull * 18'875}, {100, 100, 1'887'500}};
  int32_t expectedId = 1;
  for (const Case& c : cases) {
    // Read before the call, because the deadline is checked for equality: the direct call must not
    // advance the cycle clock itself.
    const uint64_t clock = h.kernel.cycleClock;
    // The call reads the game clock at some moment between these two readings, so the host
    // deadline can be checked only as a range.
    const int64_t before = eeGameClockNow();
    const int32_t id = direct(kSetAlarm, {c.ticks, handler, 0x99});
    const int64_t after = eeGameClockNow();
    ASSERT_EQ(id, expectedId++);
    const EeAlarm& alarm = h.kernel.alarms.at(id);
    EXPECT_EQ(alarm.ticks, c.stored);
    EXPECT_EQ(alarm.handler, handler);
    EXPECT_EQ(alarm.argument, 0x99u);
    // The alarm keeps the gp of its caller; direct() puts this value in the register.
    EXPECT_EQ(alarm.gp, 0x12'3450u);
    const auto events = alarmEvents();
    // Relies on new events being appended. The 100-tick alarm is due before the 9,029-tick one, so
    // in a list sorted by deadline the last entry would be the wrong alarm.
    const EeTimedEvent& event = events.back();
    EXPECT_EQ(event.payload.id, static_cast<uint32_t>(id));
    EXPECT_EQ(event.cycleDeadline, clock + c.cycles);
    // Dividing the cycles recovers the ticks really waited, so the zero case counts as 1. A tick
    // is 64,000 ns, which makes 100 ticks 6,400,000 ns.
    const int64_t ns = static_cast<int64_t>(c.cycles / 18'875) * 64'000;
    EXPECT_GE(event.hostDeadline, before + ns);
    EXPECT_LE(event.hostDeadline, after + ns);
  }
}

TEST_F(AlarmCalls, RefusalsAndCancel) {
  const uint32_t handler = program({say("alarm")});
  const uint64_t sequence = eeCopySnapshot(h.kernel).sequence;
  // Neither a null handler nor an address without a function is accepted. The refusals use up no
  // id, as the next successful call still gets 1.
  EXPECT_EQ(direct(kSetAlarm, {1, 0, 0}), -1);
  EXPECT_EQ(direct(kSetAlarm, {1, kNoFunction, 0}), -1);
  const int32_t first = direct(kSetAlarm, {5, handler, 0});
  const int32_t second = direct(kSetAlarm, {6, handler, 0});
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(eeCopySnapshot(h.kernel).sequence, sequence);  // alarms are not in the snapshot
  EXPECT_EQ(direct(kCancelAlarm, {first}), 0);
  // The first cancel removed the entry, so the same id is now unknown.
  EXPECT_EQ(direct(kCancelAlarm, {first}), -1);
  EXPECT_EQ(alarmEvents().size(), 1u);
  EXPECT_EQ(directByName(ps2_syscalls::ReleaseAlarm, {second}), 0);
  EXPECT_EQ(alarmEvents().size(), 0u);
  EXPECT_EQ(h.kernel.nextEventCycle.load() != 0, true);  // the vblank remains
  EXPECT_EQ(direct(kSetAlarm, {1, handler, 0}), 3);      // a cancelled id is not handed out again
  EXPECT_EQ(directByName(ps2_syscalls::InitAlarm), 0);
}

TEST_F(AlarmCalls, AnAlarmFiresAfterItsTicksWithItsRegisters) {
  uint64_t setAt = 0;
  // The handler receives the alarm id, the tick count and the caller's argument, in that order. It
  // then wakes thread 1, without which the driver would stay in its sleep step and never reach
  // stop().
  const uint32_t handler = program({act([this](R5900Context* ctx) {
                                      note("handler a0=" + std::to_string(ctx->gpr[kRegA0].s32[0]) +
                                           " a1=" + std::to_string(ctx->gpr[kRegA1].s32[0]) +
                                           " a2=" + std::to_string(ctx->gpr[kRegA2].s32[0]) +
                                           " gp=" + std::to_string(ctx->gpr[kRegGp].u32[0]) +
                                           " ownStack=" + std::to_string(ctx->gpr[kRegSp].u32[0] != 0));
                                      // The log values are 32 bits wide, so the clock is narrowed
                                      // here and widened again as unsigned below. The comparison
                                      // holds while the clock stays under 2^32 cycles.
                                      world().values["fired"] = static_cast<int32_t>(h.kernel.cycleClock);
                                    }),
                                    sc("iwake", kiWakeupThread, {1})});
  const uint32_t cancelled = program({say("cancelled alarm ran")});
  // The cancelled alarm takes id 1, so the live one is 2. The clock is sampled one step before
  // that alarm is set, which makes setAt a lower bound for its start.
  const uint32_t driver = program({
      sc("never", kSetAlarm, {1, cancelled, 0}),
      sc("cancel", kCancelAlarm, {V("never")}),
      act([this, &setAt](R5900Context*) { setAt = h.kernel.cycleClock; }),
      sc("alarm", kSetAlarm, {3, handler, 77}),
      sc("sleep", kSleepThread),
      stop(),
  });
  h.reset(driver);
  ASSERT_TRUE(h.run());
  const std::vector<std::string> expected = {
      "never=1", "cancel=0", "alarm=2", "handler a0=2 a1=3 a2=77 gp=1193040 ownStack=1", "iwake=0", "sleep=0"};
  EXPECT_EQ(eventLog(), expected);
  const uint64_t fired = static_cast<uint32_t>(world().values.at("fired"));
  // Three ticks are 56,625 cycles, the earliest moment at which the handler may run.
  EXPECT_GE(fired, setAt + 3 * 18'875);
  EXPECT_LT(fired, setAt + 3 * 18'875 + 2'000'000);  // a generous bound
  // An alarm fires once: its entry is gone afterwards without a cancel.
  EXPECT_TRUE(h.kernel.alarms.empty());
}

struct InterruptCalls : ::testing::Test {
  Harness h;
  // Lays out a one-step handler that logs its cause (a0) and registered argument (a1), then
  // returns to ra. The name is captured by value because the step outlives this call.
  uint32_t recorder(const std::string& name) {
    return program({act([name](R5900Context* ctx) {
      note(name + " a0=" + std::to_string(ctx->gpr[kRegA0].s32[0]) + " a1=" + std::to_string(ctx->gpr[kRegA1].s32[0]));
    })});
  }
  // Raises the cause from inside a guest step. The handlers' log lines come before those of the
  // driver's next step, so the log shows which raise each one belongs to.
  Steps raise(uint32_t list, uint32_t cause) {
    return act([this, list, cause](R5900Context*) { eeRaiseInterrupt(h.kernel, list, cause); });
  }
};

TEST_F(InterruptCalls, HandlersRunInOrderAndFollowTheirSwitches) {
  const uint32_t a = recorder("A"), b = recorder("B"), c = recorder("C"), d = recorder("D");
  // The third argument of an add places the handler: 0 puts it at the front, -1 at the end. A,
  // then B at the end, then C at the front gives C, A, B. Removing id 1 under cause 3 leaves A in
  // place, since A belongs to cause 2.
  const uint32_t driver = program({
      sc("a", kAddIntcHandler, {2, a, 0, 10}),
      sc("b", kAddIntcHandler, {2, b, static_cast<uint32_t>(-1), 20}),
      sc("c", kAddIntcHandler, {2, c, 0, 30}),
      sc("d", kAddDmacHandler, {5, d, 0, 40}),
      say("raise 2"),
      raise(kEeIntcList, 2),
      say("raise dmac 5"),
      raise(kEeDmacList, 5),
      sc("remove wrong cause", kRemoveIntcHandler, {3, 1}),
      say("raise 2"),
      raise(kEeIntcList, 2),
      sc("disable 1", kDisableIntcEntry, {0, 1}),
      say("raise 2"),
      raise(kEeIntcList, 2),
      sc("disable cause", kDisableIntc, {2}),
      say("raise 2"),
      raise(kEeIntcList, 2),
      sc("enable cause", kEnableIntc, {2}),
      say("raise 2"),
      raise(kEeIntcList, 2),
      sc("remove", kRemoveIntcHandler, {2, 3}),
      sc("enable 40", kEnableIntc, {40}),
      say("raise 2"),
      raise(kEeIntcList, 2),
      stop(),
  });
  h.reset(driver);
  ASSERT_TRUE(h.run());
  // INTC and DMAC handlers are numbered separately, so D is also 1. A raise while the cause is
  // disabled is dropped, not held: enabling adds no handler lines until the next raise. A stays
  // silent after that, because its own switch is independent of the cause's.
  const std::vector<std::string> expected = {"a=1",
                                             "b=2",
                                             "c=3",
                                             "d=1",
                                             "raise 2",
                                             "C a0=2 a1=30",
                                             "A a0=2 a1=10",
                                             "B a0=2 a1=20",
                                             "raise dmac 5",
                                             "D a0=5 a1=40",
                                             "remove wrong cause=0",
                                             "raise 2",
                                             "C a0=2 a1=30",
                                             "A a0=2 a1=10",
                                             "B a0=2 a1=20",
                                             "disable 1=0",
                                             "raise 2",
                                             "C a0=2 a1=30",
                                             "B a0=2 a1=20",
                                             "disable cause=0",
                                             "raise 2",
                                             "enable cause=0",
                                             "raise 2",
                                             "C a0=2 a1=30",
                                             "B a0=2 a1=20",
                                             "remove=0",
                                             "enable 40=0",
                                             "raise 2",
                                             "B a0=2 a1=20"};
  EXPECT_EQ(eventLog(), expected);
}

TEST_F(InterruptCalls, AddedNamesShareTheBehaviour) {
  h.reset(program({stop()}));
  const uint32_t a = recorder("A");
  // The names ending in 2 draw ids from the same lists as the numbered calls: the next INTC
  // handler gets 2, while the first DMAC handler gets 1.
  EXPECT_EQ(directByName(ps2_syscalls::AddIntcHandler2, {2, a, 0, 0}), 1);
  EXPECT_EQ(directByName(ps2_syscalls::AddDmacHandler2, {2, a, 0, 0}), 1);
  EXPECT_EQ(direct(kAddIntcHandler, {40, kNoFunction, 0, 0}), 2);  // kept, skipped when raised
  EXPECT_EQ(h.kernel.handlerLists[kEeIntcList].at(2).cause, 40);
}

TEST_F(InterruptCalls, SetVSyncFlagChecksItsAddressesAndWritesOncePerVblank) {
  h.reset(program({stop()}));
  h.store32(kFlagWord, 0x55);
  // Refused in turn: a flag address off a 4-byte boundary, a count address on a 4-byte but not an
  // 8-byte boundary, and an address beyond the 32 MB of main RAM.
  EXPECT_EQ(direct(kSetVSyncFlag, {kFlagWord + 2, 0}), -1);
  EXPECT_EQ(direct(kSetVSyncFlag, {kFlagWord, kCountWord + 4}), -1);
  EXPECT_EQ(direct(kSetVSyncFlag, {0x0400'0000, 0}), -1);
  // The last word and last doubleword of the 16 KB scratchpad are still accepted, so the range
  // check includes the very end.
  EXPECT_EQ(direct(kSetVSyncFlag, {0x7000'3FFC, 0x7000'3FF8}), 0);
  EXPECT_EQ(h.load32(kFlagWord), 0x55u);  // refusals changed nothing
  // Scratchpad words are zeroed through the same mapping.
  uint8_t* scratch = h.runtime.memory.getScratchpad();
  // Filled with a non-zero pattern so that the zeros checked below can only come from the call: 4
  // bytes for the flag and 8 for the count.
  std::memset(scratch + 0x3FF0, 0xEE, 16);
  EXPECT_EQ(direct(kSetVSyncFlag, {0x7000'3FF0, 0x7000'3FF8}), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(scratch[0x3FF0 + i], 0) << i;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(scratch[0x3FF8 + i], 0) << i;
  // Two null addresses are valid and leave no flag registered.
  EXPECT_EQ(direct(kSetVSyncFlag, {0, 0}), 0);
  EXPECT_EQ(h.kernel.vsyncFlagAddress, 0u);

  // Non-zero values in the flag and in both halves of the count show that the call clears all 12
  // bytes.
  h.storeWords(kFlagWord, {0x55, 0, 0xAA, 0xAA});
  const uint32_t driver = program({
      sc("set", kSetVSyncFlag, {kFlagWord, kCountWord}),
      act([this](R5900Context*) {
        note("zeroed " + std::to_string(h.load32(kFlagWord)) + " " + std::to_string(h.load32(kCountWord)) + " " +
             std::to_string(h.load32(kCountWord + 4)));
      }),
      act([this](R5900Context* ctx) { ps2_syscalls::eeWaitVSyncTick(h.ram, ctx, &h.runtime, 1); }),
      act([this](R5900Context* ctx) {
        note("after vblank v0=" + std::to_string(v0(ctx)) + " flag=" + std::to_string(h.load32(kFlagWord)) +
             " count matches=" + std::to_string(h.load32(kCountWord) == h.kernel.vblankCount));
        // A marker for the second wait. It is still 7 after the next vblank, so one registration
        // serves a single vblank; a repeated write would have put 1 back.
        h.store32(kFlagWord, 7);
      }),
      act([this](R5900Context* ctx) { ps2_syscalls::eeWaitVSyncTick(h.ram, ctx, &h.runtime, 1); }),
      act([this](R5900Context*) { note("next vblank flag=" + std::to_string(h.load32(kFlagWord))); }),
      stop(),
  });
  h.reset(driver);
  ASSERT_TRUE(h.run());
  const std::vector<std::string> expected = {"set=0", "zeroed 0 0 0", "after vblank v0=1 flag=1 count matches=1",
                                             "next vblank flag=7"};
  EXPECT_EQ(eventLog(), expected);
}

}  // namespace
