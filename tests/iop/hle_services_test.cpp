// The high-level services against a fake host: what each call writes back,
// which card operation it runs with which arguments, and what is logged.
#include "fake_host.h"

#include "iop/hle_services.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using velk::iop::IopRpcRequest;
using velk::iop::IopRpcResult;
using namespace velk::iop::detail;

// The tests also put tables, data buffers and parameter blocks between these two addresses, at
// kSend + 0x400, + 0x800 and + 0x1000. Whatever is added there has to end before kReceive, or a
// reply overwrites it.
constexpr uint32_t kSend = FakeIopHost::kBase;
constexpr uint32_t kReceive = FakeIopHost::kBase + 0x2000;

// A size of zero also makes the address zero, which is how a test sends a call without a buffer.
IopRpcRequest request(uint32_t sid, uint32_t rpc, uint32_t sendSize, uint32_t receiveSize) {
  IopRpcRequest r;
  r.sid = sid;
  r.rpcNumber = rpc;
  r.sendAddress = sendSize ? kSend : 0;
  r.sendSize = sendSize;
  r.receiveAddress = receiveSize ? kReceive : 0;
  r.receiveSize = receiveSize;
  return r;
}

TEST(DbcmanService, VersionReplyFollowsTheReceiveSize) {
  struct Case {
    uint32_t receiveSize;
    uint32_t wordsWritten;
  };
  // The words expected are the whole words that fit, at most four: 20 bytes hold five words but
  // get 4, and 3 bytes hold none.
  for (const Case c : {Case{8, 2}, Case{20, 4}, Case{16, 4}, Case{3, 0}}) {
    FakeIopHost host;
    auto service = makeDbcmanService(host);
    // The marker shows which words the service left alone. The check below reads five words, one
    // more than the longest reply, so an overrun in the 20-byte case would be caught.
    for (int i = 0; i < 8; ++i) host.setWord(kReceive + 4 * i, 0xDEAD);
    const IopRpcResult answer = service->handleRpc(request(0x8000'1300, 0x8000'1363, 0, c.receiveSize));
    EXPECT_TRUE(answer.handled);
    EXPECT_EQ(answer.replyAddress, kReceive);
    for (uint32_t i = 0; i < 5; ++i)
      EXPECT_EQ(host.word(kReceive + 4 * i), i < c.wordsWritten ? 0x310u : 0xDEADu) << c.receiveSize << " " << i;
    // The counters are checked by position, so their order in the service matters here. Each case
    // has a new service, so the count of 1 is this case's own call.
    std::vector<velk::iop::ServiceDiagnostic> counters;
    service->diagnostics(counters);
    ASSERT_EQ(counters.size(), 4u);
    EXPECT_EQ(counters[0].value, 0x310u);
    EXPECT_TRUE(counters[0].hex);
    EXPECT_EQ(counters[1].value, 1u);
    EXPECT_EQ(counters[2].value, c.wordsWritten == 0 ? 1u : 0u) << "a reply that wrote nothing is counted";
  }
}

TEST(DbcmanService, LogsTheFirstVersionQueryAndBoundedUnknownCalls) {
  FakeIopHost host;
  auto service = makeDbcmanService(host);
  service->handleRpc(request(0x8000'1300, 0x8000'1363, 0, 16));
  service->handleRpc(request(0x8000'1300, 0x8000'1363, 0, 16));
  ASSERT_EQ(host.logs.size(), 1u);
  EXPECT_EQ(host.logs[0].second, "[DBCMAN:HLE] check-version reply=0x310");
  service->reset();
  service->handleRpc(request(0x8000'1300, 0x8000'1363, 0, 16));
  EXPECT_EQ(host.logs.size(), 2u) << "the next query after a reset logs again";

  host.logs.clear();
  EXPECT_TRUE(service->handleRpc(request(0x8000'1300, 5, 0, 0)).handled) << "no receive buffer: answered silently";
  EXPECT_TRUE(host.logs.empty());
  // The silent call above must not use up the limit: if it did, only 31 of these 33 calls would be
  // logged.
  for (int i = 0; i < 33; ++i) EXPECT_TRUE(service->handleRpc(request(0x8000'1300, 5, 4, 4)).handled);
  ASSERT_EQ(host.logs.size(), 32u) << "the 33rd unrecognised call is answered but not logged";
  // The addresses in this text are kSend and kReceive written out, so moving FakeIopHost::kBase
  // changes the expected line.
  EXPECT_EQ(host.logs[0].second,
            "[DBCMAN:stub] sid=0x80001300 rpc=0x5 send=0x100000 sendSize=0x4 recv=0x102000 recvSize=0x4");
  EXPECT_FALSE(service->handleRpc(request(0x8000'0400, 0x8000'1363, 0, 16)).handled) << "another SID";
}

TEST(LibSdService, HandsEveryCallToTheSoundPlayer) {
  FakeIopHost host;
  auto service = makeLibSdService(host);
  const IopRpcResult answer = service->handleRpc(request(0x8000'0701, 0x8010, 64, 16));
  EXPECT_TRUE(answer.handled);
  EXPECT_EQ(answer.replyAddress, kReceive);
  ASSERT_EQ(host.soundCalls.size(), 1u);
  EXPECT_EQ(host.soundCalls[0].rpc, 0x8010u);
  EXPECT_EQ(host.soundCalls[0].send.address, kSend);
  EXPECT_EQ(host.soundCalls[0].send.size, 64u);
  EXPECT_EQ(host.soundCalls[0].receive.size, 16u);
  // The service names the receive buffer as the reply but writes nothing to EE memory itself.
  EXPECT_EQ(host.eeWrites, 0u);
  EXPECT_FALSE(service->handleRpc(request(0x8000'0700, 1, 0, 0)).handled);
}

// The host is declared before the service because members are initialised in that order and the
// service is built from the host. GoogleTest makes a new fixture for each test, so requests,
// results and logs don't carry over between tests.
struct McservFixture : ::testing::Test {
  FakeIopHost host;
  std::unique_ptr<velk::iop::detail::IopService> service = makeMcservService(host);
  // A name request: port, slot, flags, maximum entries, table, name.
  void nameRequest(int32_t port, int32_t slot, int32_t flags, int32_t maxEntries, uint32_t table) {
    host.setWord(kSend, port);
    host.setWord(kSend + 4, slot);
    host.setWord(kSend + 8, flags);
    host.setWord(kSend + 12, maxEntries);
    host.setWord(kSend + 16, table);
    // Eight bytes are the seven characters and the closing zero.
    std::memcpy(host.at(kSend + 20, 8), "/SAVE01", 8);
  }
  // Only words 0, 3, 5 and 6 are set. The others keep what the test's memory already held, so a
  // test that depends on them must write them itself.
  void descriptor(int32_t fd, int32_t size, int32_t origin, uint32_t buffer) {
    host.setWord(kSend, fd);
    host.setWord(kSend + 12, size);
    host.setWord(kSend + 20, origin);
    host.setWord(kSend + 24, buffer);
  }
  int32_t call(uint32_t rpc, uint32_t sendSize, uint32_t receiveSize = 4) {
    // Without the marker, a call that wrote no reply would return the previous call's answer and
    // could pass unnoticed.
    host.setWord(kReceive, 0xDEAD);
    EXPECT_TRUE(service->handleRpc(request(0x8000'0400, rpc, sendSize, receiveSize)).handled);
    return static_cast<int32_t>(host.word(kReceive));
  }
};

TEST_F(McservFixture, InitRepliesByNumbering) {
  host.cardResults = {0, 0};
  call(0xFE, 0, 12);
  EXPECT_EQ(host.word(kReceive + 4), 0x205u);
  EXPECT_EQ(host.word(kReceive + 8), 0x206u);
  // The first call left 0x205 here and call() marks only the first reply word, so this one has to
  // be marked again by hand.
  host.setWord(kReceive + 4, 0xDEAD);
  EXPECT_EQ(call(0x70, 0, 12), 0);
  EXPECT_EQ(host.word(kReceive + 4), 0xDEADu) << "the old numbering replies one word";
  ASSERT_EQ(host.cardRequests.size(), 2u);
  EXPECT_EQ(host.cardRequests[0].operation, 0);
}

TEST_F(McservFixture, NameCommandsRunTheirCardOperation) {
  struct Case {
    uint32_t rpc;
    int32_t flags;
    int32_t operation;
  };
  for (const Case c : {Case{0x02, 1, 2}, Case{0x71, 0x40, 14}, Case{0x0C, 0, 8}, Case{0x0D, 0, 9}, Case{0x76, 0, 9},
                       Case{0x0F, 0, 11}, Case{0x12, 0, 15}}) {
    // The cases share one host, so the list is emptied to make entry 0 the request of the current
    // case.
    host.cardRequests.clear();
    host.cardResults = {7};
    // The table starts 2048 bytes in, clear of the 1044-byte request.
    nameRequest(0, 0, c.flags, 18, kSend + 0x800);
    EXPECT_EQ(call(c.rpc, 1044), 7) << std::hex << c.rpc;
    ASSERT_EQ(host.cardRequests.size(), 1u);
    const auto& r = host.cardRequests[0];
    EXPECT_EQ(r.operation, c.operation) << std::hex << c.rpc;
    EXPECT_EQ(static_cast<uint32_t>(r.arguments[2]), kSend + 20) << "the name passed by its EE address";
    if (c.operation == 9) {
      EXPECT_EQ(r.arguments[4], 18) << "GetDir: the maximum entries";
      EXPECT_EQ(static_cast<uint32_t>(r.arguments[5]), kSend + 0x800) << "and the table";
    }
  }
  host.cardRequests.clear();
  // A complete request from the last case is still in memory, so the size of 100 alone causes the
  // refusal.
  EXPECT_EQ(call(0x0D, 100), -5) << "a short name request is refused";
  EXPECT_TRUE(host.cardRequests.empty());
}

TEST_F(McservFixture, WriteSendsTheHeadBytesFromTheRequestFirst) {
  // The third argument, the origin field, serves as the head count in a write. Five bytes come
  // from offset 32 of the request and 100 from the buffer, and the reply is the sum of both
  // results, 105.
  descriptor(3, 100, 5, kSend + 0x400);
  host.cardResults = {5, 100};
  EXPECT_EQ(call(0x06, 48), 105);
  ASSERT_EQ(host.cardRequests.size(), 2u);
  EXPECT_EQ(static_cast<uint32_t>(host.cardRequests[0].arguments[1]), kSend + 32);
  EXPECT_EQ(host.cardRequests[0].arguments[2], 5);
  EXPECT_EQ(static_cast<uint32_t>(host.cardRequests[1].arguments[1]), kSend + 0x400);
  EXPECT_EQ(host.cardRequests[1].arguments[2], 100);

  host.cardRequests.clear();
  host.cardResults = {-4};
  EXPECT_EQ(call(0x06, 48), -4) << "a failing head write is the reply";
  // The single request shows that the 100 bytes from the buffer are not tried after the head
  // fails.
  EXPECT_EQ(host.cardRequests.size(), 1u);

  host.cardRequests.clear();
  // With a head count of zero there is no head write, so the one request is the main write, its
  // size raised from -8 to 0.
  descriptor(3, -8, 0, kSend + 0x400);
  EXPECT_EQ(call(0x74, 48), 0);
  ASSERT_EQ(host.cardRequests.size(), 1u);
  EXPECT_EQ(host.cardRequests[0].arguments[2], 0) << "a negative size writes nothing";
}

TEST_F(McservFixture, UnknownNumbersAndRenameAreRefused) {
  for (uint32_t rpc : {0x7Du, 0x13u, 0u}) EXPECT_EQ(call(rpc, 48), -5) << std::hex << rpc;
  // Each unknown number logs one line, counted before the rename call so that only these three are
  // included.
  ASSERT_EQ(host.logs.size(), 3u);
  EXPECT_EQ(host.logs[0].first, velk::iop::IopLogLevel::Warning);
  EXPECT_EQ(host.logs[0].second, "MCSERV unknown RPC sid=0x80000400 function=0x7d send=0x100000 size=0x30");
  descriptor(0, 0, 0, 0);
  EXPECT_EQ(call(0x14, 48), -5) << "rename is refused, not answered as done";
  EXPECT_TRUE(host.cardRequests.empty());
}

TEST_F(McservFixture, GetInfoClearsTheParameterBlock) {
  const uint32_t param = kSend + 0x1000;
  // The fill covers 256 bytes, more than the 192 to be cleared, so both sides of the limit can be
  // checked: the word at 188 is the last cleared and the one at 192 must survive.
  for (uint32_t i = 0; i < 64; ++i) host.setWord(param + 4 * i, 0xFFFF'FFFF);
  // The port and the parameter address are written directly because descriptor() sets neither.
  host.setWord(kSend + 4, 1);
  host.setWord(kSend + 28, param);
  call(0x01, 48);
  ASSERT_EQ(host.cardRequests.size(), 1u);
  const auto& r = host.cardRequests[0];
  EXPECT_EQ(r.operation, 1);
  EXPECT_EQ(r.arguments[0], 1);
  // The card operation gets three addresses inside the cleared block, at offsets 0, 4 and 144.
  EXPECT_EQ(static_cast<uint32_t>(r.arguments[2]), param);
  EXPECT_EQ(static_cast<uint32_t>(r.arguments[3]), param + 4);
  EXPECT_EQ(static_cast<uint32_t>(r.arguments[4]), param + 144);
  EXPECT_EQ(host.word(param + 188), 0u) << "192 bytes cleared under the new numbering";
  EXPECT_EQ(host.word(param + 192), 0xFFFF'FFFFu);
}

}  // namespace
