// Replaced-function wrappers: a named guest function that the library-name
// table answers on the host runs the host handler once bound, both through a
// JAL (the table) and through a J tail call; unbound, the guest's own code runs.
#include "translated_run.h"

#include "core/handler_names.h"
#include "core/registrar.h"
#include "kernel_run.h"

#include <gtest/gtest.h>

namespace {

// scePadRead(port, slot, data): answers 40 + port + slot and writes 0x5A to data[0].
void hostScePadRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t port = ctx->gpr[kRegA0].u32[0], slot = ctx->gpr[kRegA1].u32[0];
  rdram[ctx->gpr[kRegA2].u32[0] & 0x3FF'FFFFu] = 0x5A;
  ctx->gpr[kRegV0].u64[0] = 40 + port + slot;
}

// Binding puts wrappers in the process-wide function table, and the test's
// handler goes into the process-wide name table: each case ends with nothing
// bound and the name table's scePadRead what it was before.
struct TranslatedReplacedFunctions : ::testing::Test {
  GuestFunction padReadBefore = nullptr;
  void SetUp() override {
    installKernelRunHandlers();  // the runtime's own handlers first, so a test's one is the last word
    padReadBefore = installedHandlerImplementation(HandlerList::Library, "scePadRead");
  }
  void TearDown() override {
    unbindReplacedGuestFunctions();
    installHandlerImplementation(HandlerList::Library, "scePadRead", padReadBefore);
  }
};

TEST_F(TranslatedReplacedFunctions, GuestCodeRunsWhenNothingIsBound) {
  TranslatedRunOptions options;
  options.libraryHandlers = false;
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF, options);
  EXPECT_EQ(run.exitCode, 7);
  EXPECT_EQ(run.words(kResultBlock, 3), (std::vector<uint32_t>{0, 0, 0}));  // the kit's stub answers 0
}

TEST_F(TranslatedReplacedFunctions, BoundNameRunsTheHostHandler) {
  ASSERT_TRUE(installHandlerImplementation(HandlerList::Library, "scePadRead", &hostScePadRead));
  EXPECT_GE(bindReplacedGuestFunctions(), 1u);
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF);
  EXPECT_EQ(run.exitCode, 7);
  // 41, 42, 43 through JAL; 47 through readPad's J; data[0] written by the host.
  EXPECT_EQ(run.words(kResultBlock, 3), (std::vector<uint32_t>{(41u * 10 + 42) * 10 + 43, 47, 0x5A}));
}

}  // namespace
