// The IOP kernel libraries seen from an IRX module: tests/iop/irx/
// kernel_probe.c, built with tools/iop-cc, runs on the IOP machine behind a
// facade over a fake host that serves its file, and reports through its RPC
// server what the libraries answered and when (thread priorities, delays,
// semaphores, event flags, alarms, timers, vblank, interrupts held in a
// CpuSuspendIntr section, sysclib); and a module whose entry never returns.
// Run once more with VEXRA_IOP_VERIFICAR=1: the reference step finds no
// difference.
#include "irx_probe_host.h"

namespace {

TEST(IopIrxKernel, LibrariesAnswerAsTheKernelDoes) {
  Probe p("kernel_probe.irx", KERNEL_PROBE_IRX, 0x7A00);
  ::testing::internal::CaptureStderr();
  const auto loaded = p.iop->loadModule("host0:kernel_probe.irx", nullptr, 0);
  ASSERT_EQ(loaded.moduleId, 1) << (p.host.logs.empty() ? "" : p.host.logs.back().second);
  // Five frames of EE time is far more than the probe needs.
  for (int frame = 0; frame < 5 * 8 && !(p.ask() && p.report[0] == 0x9A0B'E000u + 48); ++frame)
    p.iop->advance(velk::iop::kIopFrameCycles);  // an eighth of a frame of IOP time each
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(p.report[0], 0x9A0B'E000u + 48) << "the probe finished";
  // Under VEXRA_IOP_VERIFICAR every instruction also ran on the reference
  // step; a difference would have been reported.
  EXPECT_EQ(err.find("[iop:verificar] DISTINTA"), std::string::npos) << err;
  const auto& r = p.report;

  EXPECT_EQ(r[1], 20u) << "the highest priority first";
  EXPECT_EQ(r[2], 40u);
  EXPECT_EQ(r[3], 60u);
  // One microsecond is 36.864 cycles, rounded up; the calls around it take
  // a few instructions.
  EXPECT_GE(r[4], 37u);
  EXPECT_LE(r[4], 37u + 40);
  EXPECT_EQ(r[5], 36'864u);
  EXPECT_EQ(r[6], 0u);
  EXPECT_EQ(static_cast<int32_t>(r[7]), -420) << "SignalSema at its maximum overflows";
  EXPECT_EQ(static_cast<int32_t>(r[8]), -425) << "DeleteSema releases its waiter with an error";
  EXPECT_EQ(static_cast<int32_t>(r[9]), -418) << "a released wait is not an acquisition";
  EXPECT_EQ(r[10], 0u);
  EXPECT_EQ(r[11], 0xDu) << "the bits when the wait ended";
  EXPECT_EQ(static_cast<int32_t>(r[12]), -418) << "the waiter's clear emptied the whole flag";
  EXPECT_EQ(r[13], 0u);
  EXPECT_GE(r[14], 5000u);
  EXPECT_LE(r[14], 5000u + 200);
  // Timers go 2, 5, 4, 3, 0, 1: 16-bit ones 2, 0, 1 and 32-bit ones 5, 4, 3
  // (the index is the id's top nibble minus one).
  const unsigned order[6] = {2, 0, 1, 5, 4, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ((r[15 + i] >> 28) - 1, order[i]) << i << " " << std::hex << r[15 + i];
  EXPECT_LT(static_cast<int32_t>(r[21]), 0) << "no seventh timer";
  EXPECT_LT(r[22] % velk::iop::kIopFrameCycles, 64u) << "a vblank start is a frame boundary (and the call after it)";
  EXPECT_EQ(r[23] - r[22], velk::iop::kIopFrameCycles);
  EXPECT_LT(r[24] - (r[23] - r[23] % velk::iop::kIopFrameCycles) - velk::iop::kIopBlankingCycles, 64u)
      << "the blanking ends 38,438 cycles into the frame";
  EXPECT_GE(r[25], 2u) << "the vblank handler ran at the frame boundaries";
  EXPECT_EQ(static_cast<int32_t>(r[26]), -414) << "StartThread of a running thread";
  char text[17] = {};
  std::memcpy(text, &r[28], 16);
  EXPECT_STREQ(text, "-12|   ab|beef|Z");
  EXPECT_EQ(r[27], 16u);
  EXPECT_EQ(r[32], 77u) << "longjmp returned through setjmp";
  const uint32_t turns[6] = {1, 2, 1, 2, 1, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r[34 + i], turns[i]) << "rotation lets the peer run, step " << i;
  EXPECT_EQ(r[40], 0u) << "no handler runs inside a CpuSuspendIntr section";
  EXPECT_EQ(r[41], 1u) << "the held completion is delivered once interrupts are on again";
  EXPECT_EQ(r[42], 0u) << "the channel's start bit is clear after the transfer";
  EXPECT_EQ(r[43], 1u) << "CpuSuspendIntr stored that interrupts were on";
  EXPECT_EQ(r[44], 0u) << "no alarm handler runs inside a CpuSuspendIntr section";
  EXPECT_EQ(r[45], 0u) << "nor a vblank handler";
  EXPECT_EQ(r[46], 1u) << "the held alarm runs once interrupts are on again";
  EXPECT_EQ(r[47], 0x5A5Au) << "a wait made inside a nested call, once released, leaves the thread's own v0 alone";
}

// tests/iop/irx/timer_probe.c: a compare handler's timing and answers, the
// line clock, a 16-bit counter's wrap, the prescale and timrman's errors.
TEST(IopIrxKernel, HardwareTimersCountCompareAndRefuse) {
  Probe p("timer_probe.irx", TIMER_PROBE_IRX, 0x7A01);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(p.iop->loadModule("host0:timer_probe.irx", nullptr, 0).moduleId, 1)
      << (p.host.logs.empty() ? "" : p.host.logs.back().second);
  for (int step = 0; step < 5 * 8 && !(p.ask() && p.report[0] == 0x71E7'0000u + 43); ++step)
    p.iop->advance(velk::iop::kIopFrameCycles);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(p.report[0], 0x71E7'0000u + 43) << "the probe finished";
  EXPECT_EQ(err.find("[iop:verificar] DISTINTA"), std::string::npos) << err;
  const auto& r = p.report;
  const auto answer = [&](int i) { return static_cast<int32_t>(r[i]); };
  // The few instructions between reading the clock and the timer call, and
  // at the handler's start.
  constexpr uint32_t kCallSlack = 32;

  EXPECT_EQ(r[1], 0x3BF8'0112u) << "timer 2 first";
  EXPECT_EQ(answer(2), 0);
  EXPECT_EQ(answer(3), 0);
  EXPECT_EQ(answer(5), 0);
  EXPECT_GE(r[6] - r[4], 1000u) << "compare 1000 on the system clock";
  EXPECT_LE(r[6] - r[4], 1000u + kCallSlack);
  EXPECT_EQ(r[7] - r[6], 500u) << "the handler's 500 is the next compare, counted from 0 at its call";
  EXPECT_EQ(r[8], 2u) << "its second answer, 0, stopped the timer";
  EXPECT_EQ(r[9], 1u) << "the handler got its common argument";
  EXPECT_EQ(answer(10), -156) << "StopHardTimer of a stopped timer";
  EXPECT_EQ(answer(11), 0);
  EXPECT_EQ(answer(12), -154) << "StartHardTimer of a running timer";
  EXPECT_EQ(answer(13), -156) << "SetTimerHandler of a running timer";
  EXPECT_EQ(answer(14), 0);

  EXPECT_EQ(r[15], 0x4BF8'0148u) << "timer 3, the 32-bit one with the line clock";
  EXPECT_EQ(answer(16), 0);
  EXPECT_GE(r[18] - r[17], 2343u) << "one line is 2,343 cycles";
  EXPECT_LE(r[18] - r[17], 2343u + kCallSlack);

  EXPECT_EQ(r[19], 0x1BF8'0110u) << "timer 0 next";
  const uint32_t elapsed = r[22] - r[20];
  EXPECT_GT(elapsed, 0x1'0000u) << "2 ms is more than a 16-bit count";
  EXPECT_LT(r[21], 0x1'0000u);
  EXPECT_LT((elapsed - r[21]) % 0x1'0000u, kCallSlack) << "the count wrapped at 65,536: " << r[21] << " after "
                                                         << elapsed << " cycles";

  EXPECT_EQ(answer(23), 0) << "timer 2 allows a prescale of 8";
  EXPECT_GE(r[25] - r[24], 800u) << "100 counts of 8 cycles";
  EXPECT_LE(r[25] - r[24], 800u + kCallSlack);
  EXPECT_EQ(r[26], 1u);

  for (int i = 27; i <= 30; ++i) EXPECT_EQ(answer(i), -151) << "bad id " << i;
  EXPECT_EQ(answer(31), 0);
  for (int i = 32; i <= 34; ++i) EXPECT_EQ(answer(i), -151) << "a freed timer's id " << i;
  EXPECT_EQ(answer(35), -405) << "mode 2";
  EXPECT_EQ(answer(36), -152) << "timer 2 has no pixel clock";
  EXPECT_EQ(answer(37), -153) << "prescale 9";
  EXPECT_EQ(answer(38), -153) << "prescale 0";
  EXPECT_EQ(answer(39), -155) << "never set up";
  EXPECT_EQ(answer(40), 0);
  EXPECT_EQ(r[41], 0x1BF8'0110u) << "timer 0 is the only 16-bit one with the pixel clock";
  EXPECT_EQ(answer(42), -150) << "no 16-bit timer allows a prescale of 16";
}

TEST(IopIrxKernel, AnEntryThatNeverReturnsFailsTheLoad) {
  FileHost host;
  host.files["host0:spin.irx"] = readHostFile(SPIN_IRX);
  IopFacade iop(host);
  EXPECT_EQ(iop.loadModule("host0:spin.irx", nullptr, 0).moduleId, -1);
  std::string text;
  for (const auto& [level, line] : host.logs) text += line + "\n";
  EXPECT_NE(text.find("[IOP] guest call 0x10000 cut at its budget of 2000000 cycles"), std::string::npos) << text;
  EXPECT_NE(text.find("[IOP] IRX 'host0:spin.irx' entry=0x10000 did not return; the load fails"), std::string::npos)
      << text;
  EXPECT_NE(text.find("[IOP:load-failed] module='host0:spin.irx'"), std::string::npos) << text;
}
}  // namespace
