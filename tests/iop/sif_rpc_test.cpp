// SIF RPC through a translated program: a high-level service answers on the
// IOP side, an unserved SID stays unbound, an unanswered call leaves zeroes,
// and a server registered on the EE answers blocking and no-wait calls with
// its callback, the completion and the end function in that order.
#include "iop_e2e_support.h"

#include "iop/sif_ee.h"

#include <algorithm>

namespace {

TEST(IopE2eSifRpc, ServicesEeServersAndTheOrderOfACall) {
  ::testing::internal::CaptureStderr();
  const E2eRun run = runIopProgram(TRANSLATED_ELF);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const auto& r = run.results;
  ASSERT_EQ(r[36], 1) << "the program ran to its end";
  EXPECT_EQ(r[0], 0x4000'0000) << "the first HLE module id";
  EXPECT_EQ(r[1], 0);
  EXPECT_EQ(r[2], 1) << "dbcman's SID is served once its module is loaded";
  EXPECT_EQ(r[3], 0);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(r[i], 0x310) << "reply word " << i - 4;
  EXPECT_EQ(r[8], 0) << "not busy after the call";
  EXPECT_EQ(r[9], 0) << "a bind of an unserved SID answers 0";
  EXPECT_EQ(r[10], 0) << "and leaves the client unbound";
  EXPECT_EQ(r[11], 0);
  EXPECT_EQ(r[12], 0) << "an unanswered call zero-fills its receive buffer (no echo of the send data)";
  EXPECT_EQ(r[13], 0);
  EXPECT_EQ(r[14], 0);
  EXPECT_EQ(r[15], 1) << "the queue's chain starts with the server";
  EXPECT_EQ(r[16], 0);
  EXPECT_EQ(r[17], 1) << "the bind finds the EE server";
  EXPECT_EQ(r[18], 0);
  EXPECT_EQ(r[19], 5) << "a0 of the server function: the rpc number of the last call";
  EXPECT_EQ(r[20], 16) << "a2: the send size";
  EXPECT_EQ(r[21], 1) << "a1: the server's buffer";
  EXPECT_EQ(r[22], 1) << "the send data were copied into the server buffer";
  EXPECT_EQ(r[23], 1) << "the returned reply reached the receive buffer";
  EXPECT_EQ(r[24], 0);
  EXPECT_EQ(r[25], 2) << "the no-wait call: the server, then the end function";
  EXPECT_EQ(r[26], 1) << "the server callback first";
  EXPECT_EQ(r[27], 3) << "then the end function, with the completion's reply already in place";
  EXPECT_EQ(r[28], 1) << "SifCheckStatRpc answers 1 inside the end function";
  EXPECT_EQ(r[29], 0x77) << "the end function gets the end parameter";
  EXPECT_EQ(r[30], 0) << "and 0 once the call is over";
  EXPECT_EQ(r[31], 0);
  EXPECT_EQ(r[32], 1) << "an end function without code is not run; its semaphore is signalled";
  EXPECT_EQ(r[33], 1);
  EXPECT_EQ(r[34], 0);
  EXPECT_EQ(r[35], 1);
  EXPECT_EQ(r[37], -1) << "a receive range past the end of RAM is refused";
  EXPECT_EQ(r[38], 1) << "and writes nothing, there or through the mirrors";
  EXPECT_EQ(r[39], -1) << "a served call with such a range too";
  EXPECT_EQ(r[40], 1);

  // The trace ring: one "CallRpc" entry per call, with what happened to it.
  using namespace velk::iop::sif;
  uint64_t nextSeq = 0;
  std::vector<RpcTraceEntry> calls;
  for (const RpcTraceEntry& entry : sifRpcTraceSnapshot(nextSeq))
    if (std::string(entry.operation) == "CallRpc") calls.push_back(entry);
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[5].flags, uint32_t{kTraceCallbackRan});
  EXPECT_EQ(calls[6].flags, uint32_t{kTraceRefused});
  EXPECT_EQ(calls[7].flags, uint32_t{kTraceRefused});
  EXPECT_EQ(calls[0].flags, uint32_t{kTraceIopHandled}) << "dbcman answered on the IOP side";
  EXPECT_EQ(calls[1].flags, uint32_t{kTraceUnhandled | kTraceZeroFilled}) << "nobody answered: zeroes, no echo";
  EXPECT_EQ(calls[1].sid, 0u);
  EXPECT_EQ(calls[2].flags, uint32_t{kTraceCallbackRan}) << "the EE server answered";
  EXPECT_EQ(calls[3].flags, uint32_t{kTraceNoWait | kTraceCallbackRan | kTraceEndDispatched});
  EXPECT_EQ(calls[3].endParam, 0x77u);
  EXPECT_EQ(calls[4].flags, uint32_t{kTraceCallbackRan}) << "an end function without code is not dispatched";
  EXPECT_EQ(sifRpcSnapshot().unansweredCalls, 1u);
  // The library's numbering: a packet per bind and call, a server slot per
  // registration (the program binds three times, calls six and registers one).
  EXPECT_EQ(sifRpcSnapshot().packetIndex, 9u);
  EXPECT_EQ(sifRpcSnapshot().serverIndex, 1u);
  EXPECT_NE(err.find("[IOP/RPC trace:unhandled] sid=0x0 rpc=0x7 "), std::string::npos) << err;
  EXPECT_NE(err.find("[SifCallRpc] la funcion final 0x"), std::string::npos) << err;
  EXPECT_EQ(r[41], 0);
  EXPECT_NE(err.find("no se ejecuta; ningun semaforo que senalar (0x123456)"), std::string::npos) << err;
  EXPECT_EQ(err.find("se senala el semaforo 1193046"), std::string::npos) << err;
  EXPECT_NE(err.find("(+0x10000000) no cabe en la memoria del EE"), std::string::npos) << err;
}

}  // namespace

namespace {

// VEXRA_RPC_ECO=1 (read when the program starts the RPC library) puts
// the send data of an unanswered call into its receive buffer, to see what a
// caller would have made of an echo.
TEST(IopE2eSifRpc, TheEchoOfAnUnansweredCallIsAnOptInDiagnostic) {
  setenv("VEXRA_RPC_ECO", "1", 1);
  const E2eRun run = runIopProgram(TRANSLATED_ELF);
  unsetenv("VEXRA_RPC_ECO");
  ASSERT_EQ(run.results[36], 1);
  EXPECT_EQ(static_cast<uint32_t>(run.results[12]), 0x1111'1111u | 0x4444'4444u);
}

}  // namespace
