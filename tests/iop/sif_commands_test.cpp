// SIF registers, commands and DMA through a translated program. The IOP's
// command sender is played by a host function bound in place of the
// program's iop_send_test_command, which sends through the IOP host
// interface as the IOP's SIF library does.
#include "iop_e2e_support.h"

#include "iop/host_adapter.h"

#include <cstring>

namespace {

// Follows the guest's calling convention by hand: the command id arrives in a0, the result goes to
// v0, and control returns through ra.
void sendTestCommand(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t commandId = ctx->gpr[kRegA0].u32[0];
  // Eight words make 32 bytes, the size held in word 0; word 2 repeats the command id. Words 4 and
  // 5 are the payload that the test expects back in r[7] and r[8].
  uint32_t packet[8] = {32, 0, commandId, 0x1234, 0xC0DE'0001, 0xC0DE'0002, 0, 0};
  const bool sent = runtime->iopHost->sendSifCommandToEe(commandId, packet, sizeof packet);
  std::memset(packet, 0, sizeof packet);  // the handler must see its own copy
  // Both 64-bit halves of v0 are written, so no stale upper half is left behind.
  ctx->gpr[kRegV0].s64[0] = sent ? 1 : 0;
  ctx->gpr[kRegV0].u64[1] = 0;
  // Moving ra into pc is what returns to the guest caller.
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

TEST(IopE2eSifCommands, RegistersCommandsBothWaysAndDma) {
  // The address is looked up by name in the ELF, so the binding still fits when the program is
  // rebuilt with another layout.
  const auto symbols = readElfSymbols(TRANSLATED_ELF);
  const auto sender = symbols.find("iop_send_test_command");
  ASSERT_NE(sender, symbols.end());
  ::testing::internal::CaptureStderr();
  const E2eRun run = runIopProgram(TRANSLATED_ELF, [&](PS2Runtime& runtime) {
    ASSERT_TRUE(runtime.replaceGuestFunction(sender->second.address, &sendTestCommand));
  });
  // Capturing ends before the first check on the results, since a failed ASSERT would leave the
  // test with stderr still redirected.
  const std::string err = ::testing::internal::GetCapturedStderr();
  const auto& r = run.results;
  ASSERT_EQ(r[26], 1) << "the program ran to its end";
  EXPECT_EQ(r[0], 1) << "the IOP is up at once: register 4 reads 0x20000 after reset";
  EXPECT_EQ(r[1], 0x2'0000);
  EXPECT_EQ(r[2], 0) << "sceSifSetReg answers the previous value";
  EXPECT_EQ(r[3], 7);
  EXPECT_EQ(r[4], 1) << "the command was taken";
  EXPECT_EQ(r[5], 0) << "the handler's packet copy is 16-byte aligned";
  EXPECT_EQ(r[6], 0xABC) << "a1 is the handler's argument";
  EXPECT_EQ(static_cast<uint32_t>(r[7]), 0xC0DE'0001u);
  EXPECT_EQ(static_cast<uint32_t>(r[8]), 0xC0DE'0002u);
  EXPECT_EQ(r[9], 1);
  EXPECT_EQ(r[10], 0) << "a command without an EE handler is lost";
  // The size in this message is that of the 32-byte packet built in sendTestCommand.
  EXPECT_NE(err.find("[sif:ee] comando del IOP perdido cid=0x99 tam=32 (sin manejador en el EE)"), std::string::npos)
      << err;
  EXPECT_GE(r[11], 1);
  // The unsigned cast lets the two bounds catch an error value as well: -1 becomes 0xFFFF'FFFF and
  // fails the upper one.
  EXPECT_GE(static_cast<uint32_t>(r[12]), 0xA'0000u) << "IOP heap blocks lie in the allocator's range";
  EXPECT_LT(static_cast<uint32_t>(r[12]), 0x1F'0000u);
  EXPECT_GE(r[13], 1) << "a transfer id";
  EXPECT_EQ(r[14], 1) << "the SIF0 DMAC handler ran and woke the thread";
  EXPECT_EQ(r[15], 5) << "with DMAC cause 5";
  EXPECT_EQ(r[16], 0);
  EXPECT_EQ(r[17], 1) << "IOP memory holds what SIF DMA put there";
  EXPECT_EQ(r[18], 1);
  EXPECT_EQ(r[19], 1) << "a valid packet goes to the IOP";
  EXPECT_EQ(r[20], 0) << "a 15-byte packet is not sent, and the call says so";
  EXPECT_EQ(r[21], 1) << "the command's extra data reached IOP memory";
  EXPECT_EQ(r[22], 0);
  EXPECT_EQ(r[23], -1) << "a block is freed once";
  EXPECT_EQ(r[24], 0);
  EXPECT_EQ(r[25], 0) << "a destination past IOP RAM refuses the whole list";
}

}  // namespace
