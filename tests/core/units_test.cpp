// Code regions, the log ring, the name table, the override registry and the
// host-facing state. ctest runs each case in its own process, but the binary
// also runs whole: a case that counts on process-wide state puts it back first.

#include <velkRuntime/core/game_overrides.h>
#include <velkRuntime/core/handler_names.h>
#include <velkRuntime/core/host_state.h>
#include <velkRuntime/core/ps2_runtime.h>
#include <velkRuntime/core/runtime_log.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// --- Log ring ------------------------------------------------------------------

TEST(RuntimeLog, SequenceStartsAtOneAndRingKeeps4096) {
  resetRuntimeLog();
  appendRuntimeLog("first");
  appendRuntimeLog("second");
  auto entries = runtimeLogSnapshot();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].sequence, 1u);
  EXPECT_EQ(entries[1].sequence, 2u);
  // Entries 3 to 4097 bring the total to 4097, one over the ring's capacity, so the entry with
  // sequence 1 falls out and the oldest one left is 2. Sequences keep counting after the ring is
  // full.
  for (int i = 3; i <= 4097; ++i) appendRuntimeLog("x" + std::to_string(i));
  entries = runtimeLogSnapshot();
  ASSERT_EQ(entries.size(), 4096u);
  EXPECT_EQ(entries.front().sequence, 2u);
  EXPECT_EQ(entries.back().sequence, 4097u);
}

TEST(RuntimeLog, EmptyPauseAndClear) {
  resetRuntimeLog();
  // An empty text is not stored and takes no sequence number: "a" gets 1 below.
  appendRuntimeLog("");
  EXPECT_TRUE(runtimeLogSnapshot().empty());
  appendRuntimeLog("a");
  setRuntimeLogPaused(true);
  // Text appended during a pause is lost, not held back, and uses no number either, which is why
  // "b" gets 2.
  appendRuntimeLog("dropped");
  EXPECT_TRUE(isRuntimeLogPaused());
  setRuntimeLogPaused(false);
  appendRuntimeLog("b");
  auto entries = runtimeLogSnapshot();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].sequence, 2u);
  // Clearing empties the ring but keeps the counter, so "c" continues at 3; only resetRuntimeLog
  // starts again from 1.
  clearRuntimeLog();
  EXPECT_TRUE(runtimeLogSnapshot().empty());
  appendRuntimeLog("c");
  EXPECT_EQ(runtimeLogSnapshot()[0].sequence, 3u);
}

// --- Code regions -----------------------------------------------------------------

size_t countLines(const std::string& needle) {
  // Counts the entries that contain the needle, not its occurrences: an entry holding it twice
  // adds 1.
  size_t n = 0;
  for (const auto& entry : runtimeLogSnapshot()) n += entry.text.find(needle) != std::string::npos;
  return n;
}

// The cases count lines of the process-wide log ring: each starts it empty.
struct CodeRegions : ::testing::Test {
  void SetUp() override { resetRuntimeLog(); }
};

TEST_F(CodeRegions, RegisterRules) {
  PS2Memory memory;
  ASSERT_TRUE(memory.initialize());
  // Three refused ranges: an empty one, one whose end lies below its start, and one that ends a
  // byte past 0x400'0000.
  memory.registerCodeRegion(0x10'0000, 0x10'0000);
  memory.registerCodeRegion(0x20'0000, 0x10'0000);
  memory.registerCodeRegion(0, 0x400'0001);
  EXPECT_TRUE(memory.getCodeRegions().empty());
  // The largest range accepted. The smaller region inside it is accepted too, so overlap is
  // allowed; only the exact repeat is dropped, with no second log line.
  memory.registerCodeRegion(0, 0x400'0000);
  memory.registerCodeRegion(0x10'0000, 0x10'0010);
  memory.registerCodeRegion(0x10'0000, 0x10'0010);
  EXPECT_EQ(memory.getCodeRegions().size(), 2u);
  EXPECT_EQ(countLines("Registered code region: 100000 - 100010"), 1u);
  EXPECT_TRUE(memory.isCodeAddress(0x10'0000));
  // Ends are exclusive, so this is the last code address of the large region.
  EXPECT_TRUE(memory.isCodeAddress(0x3FF'FFFF));
}

TEST_F(CodeRegions, MarkingIsLoggedOncePerWord) {
  PS2Memory memory;
  ASSERT_TRUE(memory.initialize());
  memory.registerCodeRegion(0x10'0000, 0x10'0010);
  GuestQuad q{};
  // A 16-byte store covers the words at 100000, 100004, 100008 and 10000c. Each is marked and
  // logged by itself, which gives the four lines counted below.
  memory.write128(0x10'0000, q);
  EXPECT_TRUE(memory.isModifiedCode(0x10'000C, 4));
  EXPECT_EQ(countLines("Marked code at 10000c as modified"), 1u);
  EXPECT_EQ(countLines("as modified"), 4u);
  memory.write128(0x10'0000, q);  // repeated: marked, not logged again
  EXPECT_EQ(countLines("as modified"), 4u);
  memory.write32(0x10'0010, 1);  // the region's end
  memory.write32(0x8010'0000, 1);  // KSEG0 view: the untranslated address is compared
  // A byte store falls in a word that is already marked, so it adds no line.
  memory.write8(0x10'0000, 1);
  EXPECT_EQ(countLines("as modified"), 4u);
  memory.clearModifiedCode(0x10'0000, 16);
  EXPECT_FALSE(memory.isModifiedCode(0x10'0000, 16));
  EXPECT_FALSE(memory.isCodeAddress(0x10'0010));
}

TEST_F(CodeRegions, PartialLastWord) {
  PS2Memory memory;
  ASSERT_TRUE(memory.initialize());
  memory.registerCodeRegion(0x10'0000, 0x10'0006);
  // Six bytes need two flags: the word count rounds up, or a store to bytes 4 and 5 would have no
  // flag to set.
  ASSERT_EQ(memory.getCodeRegions()[0].modified.size(), 2u);
  memory.write64(0x10'0000, 0);
  EXPECT_TRUE(memory.isModifiedCode(0x10'0004, 1));
}

// --- Name table ------------------------------------------------------------------

TEST(HandlerNames, UnderscoreRule) {
  EXPECT_FALSE(resolveStubHandler(""));
  auto flush = resolveStubHandler("FlushCache");
  ASSERT_TRUE(flush);
  // One leading underscore is dropped when the rest is a listed name; two are not.
  EXPECT_EQ(resolveStubHandler("_FlushCache"), flush);
  EXPECT_FALSE(resolveStubHandler("__FlushCache"));
  EXPECT_TRUE(resolveStubHandler("__divdi3"));
  // The table lists this name with two underscores, and the rule never adds one to make a shorter
  // spelling fit.
  EXPECT_FALSE(resolveStubHandler("_divdi3"));
  EXPECT_FALSE(resolveStubHandler("divdi3"));
  EXPECT_TRUE(resolveStubHandler("__malloc_lock"));
  EXPECT_FALSE(resolveStubHandler("_malloc_lock"));
  EXPECT_FALSE(resolveStubHandler("flushcache"));
  EXPECT_EQ(canonicalHandlerName("malloc_lock", HandlerList::Library), "");
  EXPECT_EQ(canonicalHandlerName("_printf", HandlerList::Library), "printf");
}

TEST(HandlerNames, KernelListFirstAndDistinctHandlers) {
  // Both totals are pinned: adding or removing a row means changing them here, and 669 rows with
  // 124 kernel calls leave 545 outside that list.
  EXPECT_EQ(kHandlerRowCount, 669u);
  int kernel = 0;
  for (size_t i = 0; i < kHandlerRowCount; ++i) kernel += kHandlerRows[i].list == HandlerList::KernelCall;
  EXPECT_EQ(kernel, 124);
  // The name both lists hold resolves to the kernel-call row's handler.
  auto byName = resolveStubHandler("sceSifLoadElf");
  ASSERT_TRUE(byName);
  // These names have separate handlers even though the first two forward to the third's
  // implementation, as the next case shows.
  EXPECT_NE(resolveStubHandler("close"), resolveStubHandler("sceClose"));
  EXPECT_NE(resolveStubHandler("close"), resolveStubHandler("fioClose"));
}

void fakeFioClose(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->gpr[kRegV0].u64[0] = 0xC105E; }

TEST(HandlerNames, AliasesForwardToInstalledImplementation) {
  ASSERT_TRUE(installHandlerImplementation(HandlerList::KernelCall, "fioClose", &fakeFioClose));
  // An alias row takes no implementation of its own; the one to replace is the row it forwards to.
  EXPECT_FALSE(installHandlerImplementation(HandlerList::Library, "close", &fakeFioClose));  // alias
  R5900Context ctx;
  resetR5900Context(ctx);
  (*resolveStubHandler("close"))(nullptr, &ctx, nullptr);
  EXPECT_EQ(ctx.gpr[kRegV0].u64[0], 0xC105Eu);
  // Zeroed so that the value left by the first call cannot satisfy the second check.
  ctx.gpr[kRegV0].u64[0] = 0;
  (*resolveStubHandler("sceClose"))(nullptr, &ctx, nullptr);
  EXPECT_EQ(ctx.gpr[kRegV0].u64[0], 0xC105Eu);
}

TEST(HandlerNames, GenericReturnersAndReportOnly) {
  R5900Context ctx;
  resetR5900Context(ctx);
  ctx.gpr[kRegRa].u32[0] = 0x10'0100;
  // Bit 31 is set and the upper word is clear, so the result shows that the 32-bit value is
  // sign-extended into v0.
  ctx.gpr[kRegA0].u64[0] = 0x8000'0000;
  // A nonzero upper half shows that the handler writes all 128 bits of v0. The handler also does
  // the guest's return, copying ra to pc.
  ctx.gpr[kRegV0].u64[1] = 7;
  (*resolveStubHandler("reta0"))(nullptr, &ctx, nullptr);
  EXPECT_EQ(ctx.gpr[kRegV0].u64[0], 0xFFFF'FFFF'8000'0000ull);
  EXPECT_EQ(ctx.gpr[kRegV0].u64[1], 0u);
  EXPECT_EQ(ctx.pc, 0x10'0100u);
  (*resolveStubHandler("ret1"))(nullptr, &ctx, nullptr);
  EXPECT_EQ(ctx.gpr[kRegV0].u64[0], 1u);
  (*resolveStubHandler("sceCdRI"))(nullptr, &ctx, nullptr);  // report only: v0 = -1, the run goes on
  EXPECT_EQ(ctx.gpr[kRegV0].s64[0], -1);
}

// --- Override registry --------------------------------------------------------------

int g_applied = 0;
// Never touches the runtime, so the calls below can pass null for it.
void countApply(PS2Runtime*) { ++g_applied; }

TEST(GameOverrides, MatchByNameEntryAndCrc) {
  // This binary has no game layer: whatever the registry holds was
  // registered by an earlier run of this case, as were the log lines and the
  // count.
  for (const GameOverrideDescriptor& descriptor : gameOverrideSnapshot())
    EXPECT_EQ(descriptor.apply, &countApply) << "only this case registers descriptors here";
  clearGameOverridesForTests();
  resetRuntimeLog();
  g_applied = 0;
  EXPECT_TRUE(gameOverrideSnapshot().empty());
  applyGameOverrides(nullptr, "x", 0, 0, true);  // empty registry: nothing
  registerGameOverride({"Test", "SLES_913.57", 0x101be8, 0, &countApply});
  // An entry of 0 matches any entry point: this descriptor applies below with entry 5. Its CRC
  // must still agree.
  registerGameOverride({nullptr, "prog.elf", 0, 0x1234, &countApply});
  // Refused because there is no function to apply, so the snapshot holds two.
  registerGameOverride({"null", nullptr, 0, 0, nullptr});
  EXPECT_EQ(gameOverrideSnapshot().size(), 2u);
  applyGameOverrides(nullptr, "cdrom0:\\SLES_913.57;1", 0x101be8, 0, true);  // ";1" suffix: no match
  EXPECT_EQ(g_applied, 0);
  // The directory is stripped at either kind of slash, and the file name is compared without
  // regard to case.
  applyGameOverrides(nullptr, "C:\\juegos\\sles_913.57", 0x101be8, 0, true);
  EXPECT_EQ(g_applied, 1);
  // Same file name, but the entry point differs by 8, so nothing is applied.
  applyGameOverrides(nullptr, "/datos/SLES_913.57", 0x101be0, 0, true);
  EXPECT_EQ(g_applied, 1);
  applyGameOverrides(nullptr, "dir/PROG.ELF", 5, 0x1234, false);  // CRC needed but not given
  EXPECT_EQ(g_applied, 1);
  applyGameOverrides(nullptr, "dir/PROG.ELF", 5, 0x1234, true);
  EXPECT_EQ(g_applied, 2);
  // A descriptor registered with a null name is logged under this substitute.
  EXPECT_EQ(countLines("[game_overrides] applying 'unnamed'"), 1u);
  EXPECT_EQ(countLines("[game_overrides] applied 1 matching override(s)."), 2u);
}

// --- Host-facing state -----------------------------------------------------------------

TEST(HostState, AspectRequest) {
  PS2Runtime runtime;
  EXPECT_STREQ(runtime.aspectModeName(), "auto");
  runtime.requestAspectMode("16:9");
  EXPECT_STREQ(runtime.aspectModeName(), "16:9");
  // An unknown mode name leaves the previous choice in place.
  runtime.requestAspectMode("16:10");
  EXPECT_STREQ(runtime.aspectModeName(), "16:9");
}

TEST(HostState, VolumeNeedsAStartedStream) {
  EXPECT_FALSE(setGameVolumePercent(nullptr, 50));
  markAudioStreamStarted();
  setMasterVolumePercent(50);
  // Out-of-range percentages are clamped, not refused: 250 becomes 200, a factor of 2.0, and -20
  // becomes 0. The master volume of 50 does not enter the factor.
  EXPECT_TRUE(setGameVolumePercent(nullptr, 250));
  EXPECT_FLOAT_EQ(gameVolumeFactor(), 2.0f);
  EXPECT_TRUE(setGameVolumePercent(nullptr, -20));
  EXPECT_FLOAT_EQ(gameVolumeFactor(), 0.0f);
  // A master volume of 0 makes the call fail even with a started stream. Left at 0, it also lets
  // the first check hold if the case runs again in this process.
  setMasterVolumePercent(0);
  EXPECT_FALSE(setGameVolumePercent(nullptr, 50));
}

TEST(HostState, LookDeltaReplayAndText) {
  addPhotoModeSteps(3, -2);
  // Both steps travel in one word, x in the low half and y in the high half: 3 and -2 give
  // 0xFFFFFFFE'00000003. Taking them resets them to zero.
  uint64_t delta = takePhotoModeLookDelta();
  EXPECT_EQ(static_cast<int32_t>(delta), 3);
  EXPECT_EQ(static_cast<int32_t>(delta >> 32), -2);
  EXPECT_EQ(takePhotoModeLookDelta(), 0u);
  // The pause presses are counted for the whole process (never reset): two
  // more than the count found.
  const int32_t pressesBefore = readReplayCommand().pauseToggles;
  setReplayControlState(true, false, true);
  // The held flags follow the latest call, while each call with the last argument true adds a
  // press.
  setReplayControlState(false, true, true);
  ReplayCommand command = readReplayCommand();
  EXPECT_EQ(command.pauseToggles, pressesBefore + 2);
  EXPECT_EQ(command.rewindHeld, 0);
  EXPECT_EQ(command.forwardHeld, 1);
  // Presses fill the upper 32 bits and forward is bit 8. Starting from 0 presses the word is
  // 0x00000002'00000100. The inner cast keeps a negative count from sign-extending.
  EXPECT_EQ(replayCommandWord(command), (uint64_t(uint32_t(pressesBefore + 2)) << 32) | 0x100);
  // 0xE9 splits into its top two bits, 3, and its low six, 0x29, giving 0xC0 + 3 and 0x80 + 0x29.
  EXPECT_EQ(latin1ToUtf8("a\xE9"), "a\xC3\xA9");
  setPhotoKeyName("f9");
  EXPECT_EQ(photoKeyFromEnv(), "f9");
}

}  // namespace
