// The game's command queues to its IOP-side services, traced: sends,
// replies, completions and their callbacks each push one event into the
// debugger's event ring, and sends and replies keep per-command figures, so
// that the queue dump can name a command whose answer never came. The hooks
// change nothing in the game and always call its function afterwards.
//
// Queue record Q: +0x144 state word (bit 0), +0x1CC a word, +0x240 the
// queue's command id, +0x250 non-zero while a send is active.

#include "game/game_layer.h"

#include "debug/diagnostics.h"

#include <mutex>

namespace velk::game {
namespace {

// One slot for each hook, passed to hookGuestFunction by installQueueTraceHooks. The hooks call
// through their slot without testing it, so it has to be filled before the hook can run.
GuestFunction g_slotEvent2581c0 = nullptr, g_slotSend258100 = nullptr, g_slotPoll258050 = nullptr,
              g_slotReply257fc0 = nullptr, g_slotCallback261b18 = nullptr, g_slotCommand2e3f28 = nullptr;

constexpr uint32_t kState = 0x144, kWord1cc = 0x1CC, kCommandId = 0x240, kSendActive = 0x250;

uint32_t a(const R5900Context* ctx, int i) { return argument(ctx, i); }

// The second to fourth arguments are game addresses, so the words they point at are traced, not
// the addresses themselves. They are read before the game's function runs, since it may change
// them.
void hookEventTrace2581c0(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t q = a(ctx, 0);
  velk::debug::pushGuestTrace(
      'E', q,
      {guestRead32(rdram, a(ctx, 1)), guestRead32(rdram, a(ctx, 2)), guestRead32(rdram, a(ctx, 3)),
       guestRead32(rdram, q + kSendActive), guestRead32(rdram, q + kState)});
  g_slotEvent2581c0(rdram, ctx, runtime);
}

// With no send active this leaves neither an event nor a table entry and only passes the call on.
// Otherwise the queue's current command id replaces the one an earlier send stored under the same
// queue.
void hookEventTrace258100(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t q = a(ctx, 0);
  const uint32_t active = guestRead32(rdram, q + kSendActive);
  if (active != 0) {
    const uint32_t id = guestRead32(rdram, q + kCommandId);
    velk::debug::pushGuestTrace('S', q, {active, guestRead32(rdram, q + kState), a(ctx, 1), id});
    velk::debug::GuestTraces& traces = velk::debug::guestTraces();
    // The lock ends with this block, so it is not held while the game's function runs.
    std::lock_guard lock(traces.lock);
    traces.queueCommands[q] = id;
  }
  g_slotSend258100(rdram, ctx, runtime);
}

void hookEventTrace258050(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t q = a(ctx, 0);
  // The second value is bit 0 of the state word turned round: state 4 is traced as 1, state 5 as
  // 0.
  velk::debug::pushGuestTrace('P', q,
                              {guestRead32(rdram, q + kWord1cc), (guestRead32(rdram, q + kState) & 1u) == 0 ? 1u : 0u});
  g_slotPoll258050(rdram, ctx, runtime);
}

void hookEventTrace257fc0(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // The reply record comes first and the queue second here, while the three hooks above take the
  // queue from the first argument.
  const uint32_t reply = a(ctx, 0), q = a(ctx, 1);
  velk::debug::pushGuestTrace(
      'R', q,
      {guestRead32(rdram, reply + 0x08), guestRead32(rdram, reply + 0x0C), guestRead32(rdram, reply + 0x10),
       guestRead32(rdram, reply + 0x14), guestRead32(rdram, reply + 0x18), guestRead32(rdram, reply + 0x1C),
       guestRead32(rdram, q + kState)});
  {
    velk::debug::GuestTraces& traces = velk::debug::guestTraces();
    const double now = velk::debug::secondsSinceStart();
    std::lock_guard lock(traces.lock);
    // The reply's word at +0x08 is the key under which hookEventTrace2e3f28 counts sends, so both
    // sides of a command meet in one record. Clearing the reported mark lets a command that has
    // answered be reported afresh.
    velk::debug::GuestTraces::PendingCommand& command = traces.pendingCommands[guestRead32(rdram, reply + 0x08)];
    ++command.replies;
    command.lastReply = now;
    command.queue = q;
    command.reported = false;
  }
  g_slotReply257fc0(rdram, ctx, runtime);
}

void hookEventTrace261b18(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t block = a(ctx, 0), q = a(ctx, 1);
  // Four words from the start of the block and one from the queue, all fetched before the callback
  // can alter them.
  velk::debug::pushGuestTrace('C', q,
                              {guestRead32(rdram, block), guestRead32(rdram, block + 4), guestRead32(rdram, block + 8),
                               guestRead32(rdram, block + 12), guestRead32(rdram, q + 8)});
  g_slotCallback261b18(rdram, ctx, runtime);
}

void hookEventTrace2e3f28(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t id = a(ctx, 0), request = a(ctx, 1);
  // This call brings no queue, so 0 stands in its place in the event; the command id is the first
  // value instead.
  velk::debug::pushGuestTrace(
      'X', 0,
      {id, request, a(ctx, 2), guestRead32(rdram, request + 0x0C), guestRead32(rdram, request + 0x10),
       guestRead32(rdram, request + 0x14), guestRead32(rdram, request + 0x18), guestRead32(rdram, request + 0x1C)});
  {
    velk::debug::GuestTraces& traces = velk::debug::guestTraces();
    const double now = velk::debug::secondsSinceStart();
    std::lock_guard lock(traces.lock);
    // Only the send side is touched here: the reply count, last reply time and queue are filled in
    // by hookEventTrace257fc0.
    velk::debug::GuestTraces::PendingCommand& command = traces.pendingCommands[id];
    ++command.sends;
    command.lastSend = now;
  }
  g_slotCommand2e3f28(rdram, ctx, runtime);
}

}  // namespace

// Each address must keep its own hook and slot together, because a hook forwards to whatever its
// slot holds.
void installQueueTraceHooks(PS2Runtime* runtime) {
  hookGuestFunction(runtime, 0x25'81C0, hookEventTrace2581c0, g_slotEvent2581c0, "hookEventTrace2581c0");
  hookGuestFunction(runtime, 0x25'8100, hookEventTrace258100, g_slotSend258100, "hookEventTrace258100");
  hookGuestFunction(runtime, 0x25'7FC0, hookEventTrace257fc0, g_slotReply257fc0, "hookEventTrace257fc0");
  hookGuestFunction(runtime, 0x25'8050, hookEventTrace258050, g_slotPoll258050, "hookEventTrace258050");
  hookGuestFunction(runtime, 0x26'1B18, hookEventTrace261b18, g_slotCallback261b18, "hookEventTrace261b18");
  hookGuestFunction(runtime, 0x2E'3F28, hookEventTrace2e3f28, g_slotCommand2e3f28, "hookEventTrace2e3f28");
}

}  // namespace velk::game
