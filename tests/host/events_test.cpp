// The event pump and keyboard state, fed with injected SDL events on SDL's
// dummy video driver (no window, no display).
#include "host/host.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace velk::host {
namespace {

// Fixture that gives each test its own pump with a drained queue. Tests push raw SDL events, call
// poll(), then check both the translated list and the keyboard state that the same poll updated.
class EventPumpTest : public testing::Test {
 protected:
  void SetUp() override {
    // Must come before the pump opens, because SDL picks its video driver when the video subsystem
    // starts.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string error;
    m_pump = EventPump::open(error);
    ASSERT_NE(m_pump, nullptr) << error;
    m_pump->poll();  // whatever start-up left in the queue
  }

  // Pushing an event leaves SDL's own key state alone, so what keyboard() reports must come from
  // the pump's handling of the event. A failed ASSERT here ends only this helper, not the test
  // that called it.
  static void pushKey(Uint32 type, SDL_Scancode code, bool repeat = false) {
    SDL_Event event;
    SDL_zero(event);
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.scancode = code;
    // SDL_PushEvent returns 1 when the event is queued, 0 when a filter drops it and a negative
    // number on error, so only 1 will do.
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }

  static void pushWindowEvent(Uint8 what) {
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_WINDOWEVENT;
    event.window.event = what;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }

  std::unique_ptr<EventPump> m_pump;
};

TEST_F(EventPumpTest, KeyDownAndUpFollowThePhysicalKey) {
  pushKey(SDL_KEYDOWN, SDL_SCANCODE_F11);
  std::vector<Event> events = m_pump->poll();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, EventKind::KeyDown);
  EXPECT_EQ(events[0].key, Key::F11);
  EXPECT_FALSE(events[0].repeat);
  EXPECT_TRUE(m_pump->keyboard().isDown(Key::F11));
  EXPECT_TRUE(m_pump->keyboard().wasPressed(Key::F11));
  EXPECT_FALSE(m_pump->keyboard().isDown(Key::F10));

  // Next poll: still held, no longer "pressed this poll".
  EXPECT_TRUE(m_pump->poll().empty());
  EXPECT_TRUE(m_pump->keyboard().isDown(Key::F11));
  EXPECT_FALSE(m_pump->keyboard().wasPressed(Key::F11));

  // Auto-repeat does not count as a new press.
  pushKey(SDL_KEYDOWN, SDL_SCANCODE_F11, true);
  events = m_pump->poll();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].repeat);
  EXPECT_FALSE(m_pump->keyboard().wasPressed(Key::F11));

  pushKey(SDL_KEYUP, SDL_SCANCODE_F11);
  events = m_pump->poll();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, EventKind::KeyUp);
  EXPECT_FALSE(m_pump->keyboard().isDown(Key::F11));
}

// The key is already up when the poll ends, so the press has to be remembered apart from the held
// state; otherwise a tap shorter than one poll would be lost.
TEST_F(EventPumpTest, PressAndReleaseInOnePollStillCountsAsPressed) {
  pushKey(SDL_KEYDOWN, SDL_SCANCODE_F10);
  pushKey(SDL_KEYUP, SDL_SCANCODE_F10);
  EXPECT_EQ(m_pump->poll().size(), 2u);
  EXPECT_TRUE(m_pump->keyboard().wasPressed(Key::F10));
  EXPECT_FALSE(m_pump->keyboard().isDown(Key::F10));
}

TEST_F(EventPumpTest, LosingFocusReleasesEveryKey) {
  pushKey(SDL_KEYDOWN, SDL_SCANCODE_LEFT);
  pushKey(SDL_KEYDOWN, SDL_SCANCODE_Z);
  m_pump->poll();
  EXPECT_TRUE(m_pump->keyboard().isDown(Key::Left));
  EXPECT_TRUE(m_pump->keyboard().isDown(Key::Z));
  pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  const std::vector<Event> events = m_pump->poll();
  // One event for two held keys: they are released in the state without a KeyUp each, so code that
  // follows events alone must act on FocusLost.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, EventKind::FocusLost);
  EXPECT_FALSE(m_pump->keyboard().isDown(Key::Left));
  EXPECT_FALSE(m_pump->keyboard().isDown(Key::Z));
}

TEST_F(EventPumpTest, QuitCloseDropAndUnknownEvents) {
  SDL_Event quit;
  SDL_zero(quit);
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  pushWindowEvent(SDL_WINDOWEVENT_MOVED);  // not ours: dropped
  SDL_Event drop;
  SDL_zero(drop);
  drop.type = SDL_DROPFILE;
  // Allocated by SDL because the receiver of a drop event frees the path with SDL_free.
  drop.drop.file = SDL_strdup("/tmp/disco de prueba.iso");
  ASSERT_EQ(SDL_PushEvent(&drop), 1);

  int rawSeen = 0;
  // The hook holds rawSeen by reference, so the pump may be polled only while this test body is
  // running.
  m_pump->setRawEventHook([&](const void* raw) {
    EXPECT_NE(raw, nullptr);
    ++rawSeen;
  });
  const std::vector<Event> events = m_pump->poll();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, EventKind::Quit);
  EXPECT_EQ(events[1].kind, EventKind::Quit);
  EXPECT_EQ(events[2].kind, EventKind::FileDropped);
  EXPECT_EQ(events[2].path, "/tmp/disco de prueba.iso");
  // All four pushed events reach the hook, even the move that poll() leaves out of its list. SDL
  // may add events of its own, hence "at least".
  EXPECT_GE(rawSeen, 4);
}

TEST(KeyboardState, OutOfRangeKeysAreIgnored) {
  KeyboardState keyboard;
  // kKeyLimit is the first value past the valid range, so this catches an off-by-one in the bounds
  // check.
  keyboard.press(static_cast<Key>(kKeyLimit), false);
  keyboard.press(static_cast<Key>(0xFFFF), false);
  keyboard.press(Key::Unknown, false);
  EXPECT_FALSE(keyboard.isDown(static_cast<Key>(kKeyLimit)));
  EXPECT_FALSE(keyboard.isDown(static_cast<Key>(0xFFFF)));
  EXPECT_FALSE(keyboard.wasPressed(Key::Unknown));
}

TEST(KeyNames, NamesComeFromTheScancodeTable) {
  EXPECT_EQ(keyName(Key::F11), "F11");
  EXPECT_EQ(keyName(Key::A), "A");
  EXPECT_EQ(keyName(Key::Left), "Left");
  EXPECT_EQ(keyName(Key::Unknown), "");
  EXPECT_EQ(keyName(static_cast<Key>(9999)), "");
}

}  // namespace
}  // namespace velk::host
