// The command-queue trace hooks on synthetic guest memory: a send, its
// queue's command id, a reply, what the figures keep, and a send call with
// no active send.

#include "game_fixture.h"

#include <velkRuntime/debug/diagnostics.h>

namespace velk::game::testing {
namespace {

// Plants words in guest memory, calls the hooked addresses through callGuest, then reads back both
// the trace records and the per-queue and per-command maps. That trace store is shared by the
// tests, so SetUp empties its maps under its lock and TearDown resets it. Records are looked up
// from the end of the list and the total is compared with an earlier reading, so a test needs no
// empty list to start from.
constexpr uint32_t kQueue = 0x50'0000, kReply = 0x51'0000, kRequest = 0x52'0000;

class QueueTraces : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // These stand for the game's own functions; the hooks installed next pass the calls on to
    // them, and g_gameCalls counts them.
    placeGameFunctions({0x25'81C0, 0x25'8100, 0x25'7FC0, 0x25'8050, 0x26'1B18, 0x2E'3F28});
    installQueueTraceHooks(&runtime);
    velk::debug::GuestTraces& traces = velk::debug::guestTraces();
    std::lock_guard lock(traces.lock);
    traces.pendingCommands.clear();
    traces.queueCommands.clear();
  }
  // A command left unanswered here must not reach the watchdog of a later
  // test's runtime.
  void TearDown() override {
    velk::debug::resetGuestTraces();
    GameTest::TearDown();
  }
  uint64_t total() {
    std::lock_guard lock(velk::debug::guestTraces().lock);
    return velk::debug::guestTraces().total;
  }
};

TEST_F(QueueTraces, SendsAndRepliesAreTracedAndCountedByCommand) {
  // Distinct numbers show which word lands where in the send record: 0x3 in values[1], 0xAB in
  // values[2], 0x77 in values[3].
  putWord(kQueue + 0x250, 1);
  putWord(kQueue + 0x240, 0x77);
  putWord(kQueue + 0x144, 0x3);
  callGuest(0x25'8100, {kQueue, 0xAB});
  putWord(kRequest + 0x0C, 0xC0);
  callGuest(0x2E'3F28, {0x77, kRequest, 5});
  callGuest(0x2E'3F28, {0x99, kRequest, 5});  // never answered
  putWord(kReply + 8, 0x77);
  callGuest(0x25'7FC0, {kReply, kQueue});
  EXPECT_EQ(g_gameCalls.size(), 4u) << "the game's function every time";

  const std::vector<velk::debug::GuestTraceRecord> records = velk::debug::copyGuestTraces();
  ASSERT_GE(records.size(), 4u);
  // The calls left S, X for 0x77, X for 0x99 and R, in that order, so the send is fourth from the
  // end; the size check above keeps the unsigned subtraction from wrapping.
  const velk::debug::GuestTraceRecord& send = records[records.size() - 4];
  EXPECT_EQ(send.kind, 'S');
  EXPECT_EQ(send.value, kQueue);
  EXPECT_EQ(send.values[0], 1u);
  EXPECT_EQ(send.values[1], 3u);
  EXPECT_EQ(send.values[2], 0xABu);
  EXPECT_EQ(send.values[3], 0x77u);
  const velk::debug::GuestTraceRecord& command = records[records.size() - 3];
  EXPECT_EQ(command.kind, 'X');
  EXPECT_EQ(command.value, 0u);
  EXPECT_EQ(command.values[3], 0xC0u);
  EXPECT_EQ(records.back().kind, 'R');
  EXPECT_EQ(records.back().values[0], 0x77u);
  EXPECT_EQ(records.back().values[6], 3u) << "the queue's state word";

  velk::debug::GuestTraces& traces = velk::debug::guestTraces();
  std::lock_guard lock(traces.lock);
  EXPECT_EQ(traces.queueCommands.at(kQueue), 0x77u);
  const auto& answered = traces.pendingCommands.at(0x77);
  EXPECT_EQ(answered.sends, 1u);
  EXPECT_EQ(answered.replies, 1u);
  EXPECT_EQ(answered.queue, kQueue);
  EXPECT_GT(answered.lastReply, 0.0);
  const auto& waiting = traces.pendingCommands.at(0x99);
  EXPECT_EQ(waiting.sends, 1u);
  EXPECT_EQ(waiting.replies, 0u);
  EXPECT_EQ(waiting.lastReply, 0.0);
}

TEST_F(QueueTraces, ASendCallWithoutAnActiveSendLeavesNoTrace) {
  putWord(kQueue + 0x250, 0);
  const uint64_t before = total();
  callGuest(0x25'8100, {kQueue, 1});
  // total() takes the lock itself, so it is read before the lock_guard below.
  EXPECT_EQ(total(), before);
  std::lock_guard lock(velk::debug::guestTraces().lock);
  EXPECT_TRUE(velk::debug::guestTraces().queueCommands.empty());
  // The hook still passes the call on to the game.
  EXPECT_EQ(g_gameCalls.size(), 1u);
}

}  // namespace
}  // namespace velk::game::testing
