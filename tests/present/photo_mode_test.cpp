// Photo mode, the replay controls and the contents of their help, driven by
// a fake host clock, a fake pad and a keyboard state the test presses keys
// on: the race-camera gate and watchdog, the pause-menu request, keys and
// pad into the camera record, R3 and L3 clicks, the replay keys and command
// word, the status notices and replayStatusText.
#include <core/host_state.h>
#include <present/present.h>

#include <gtest/gtest.h>

namespace velk {
namespace {

using host::Key;

class Controls : public testing::Test {
 protected:
  void SetUp() override {
    resetPhotoModeForTests();
    resetReplayForTests();
    resetHostNoticesForTests();
    resetInputHelpForTests();
    resetGameLanguage();
    setPhotoKeyName("f12");
    setPhotoModeKeyName("f8");
    OverlayInputServices services;
    services.hostSeconds = [this] { return now; };
    services.readHostPadState = [this] { return pad; };
    services.padConnected = [] { return false; };
    setOverlayInputServices(services);
    notice();
    takePhotoRequest();
    takePhotoModeLookDelta();
  }
  void TearDown() override { setOverlayInputServices({}); }

  std::string notice() {
    std::string text;
    return takeNotice(text) ? text : "";
  }
  // One pass of the run loop's controls with `down` held and `pressed` newly pressed.
  void pass(std::initializer_list<Key> down = {}, std::initializer_list<Key> pressed = {}, bool blocked = false) {
    keys.beginPoll();
    for (Key k : held)
      if (std::find(down.begin(), down.end(), k) == down.end()) keys.release(k);
    held.assign(down.begin(), down.end());
    for (Key k : down) keys.press(k, true);
    for (Key k : pressed) keys.press(k, false);
    handlePhotoR3(blocked);
    handlePhotoModeKeys(&keys, blocked);
    handleReplayKeys(&keys, blocked);
    for (Key k : pressed)
      if (std::find(down.begin(), down.end(), k) == down.end()) keys.release(k);
  }
  void inRace() { markRaceCameraDrawn(); }

  double now = 100;
  HostPadState pad;
  host::KeyboardState keys;
  std::vector<Key> held;
};

TEST_F(Controls, EntryNeedsTheRaceCamera) {
  testing::internal::CaptureStdout();
  EXPECT_FALSE(togglePhotoMode());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[modo-foto] solo en carrera"), std::string::npos);
  EXPECT_EQ(notice(), "Modo foto: solo en carrera o en la repetición.");
  EXPECT_EQ(readPhotoModeInput(), PhotoModeInput{});
  setGameLanguage(1);
  togglePhotoMode();
  EXPECT_EQ(notice(), "Photo mode: only in a race or a replay.");
  resetGameLanguage();

  inRace();
  now += 0.5;
  EXPECT_FALSE(raceCameraActive() && !isPhotoModeActive() ? false : true);
  EXPECT_TRUE(togglePhotoMode());
  EXPECT_TRUE(isPhotoModeActive());
  EXPECT_EQ(takeHelpEvent(), HelpEvent::PhotoModeEntered);
  EXPECT_FALSE(togglePhotoMode());
  EXPECT_EQ(notice(), "Modo foto: fuera.");
  now += 0.01;  // 0.51 s after the race camera: refused
  EXPECT_FALSE(togglePhotoMode());
}

TEST_F(Controls, TheKeyTogglesAndTheWatchdogEnds) {
  inRace();
  pass({}, {Key::F8});
  EXPECT_TRUE(isPhotoModeActive());
  now += 1.9;
  pass();
  EXPECT_TRUE(isPhotoModeActive());
  now += 0.2;  // more than 2 s since the race camera drew
  testing::internal::CaptureStdout();
  pass();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[modo-foto] sale (la camara de carrera ya no dibuja)"),
            std::string::npos);
  EXPECT_FALSE(isPhotoModeActive());
  EXPECT_EQ(notice(), "");  // no notice from the watchdog

  // The photo-mode key equal to the photo key: a warning once, no key.
  setPhotoKeyName("f8");
  inRace();
  testing::internal::CaptureStderr();
  pass({}, {Key::F8});
  pass({}, {Key::F8});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[modo-foto] tecla_modo_foto es la tecla de foto: el modo foto no tiene tecla\n");
  EXPECT_FALSE(isPhotoModeActive());
  EXPECT_EQ(photoModeKeyCode("F8"), Key::Unknown);
  EXPECT_EQ(photoModeKeyCode("p"), Key::P);
  EXPECT_EQ(photoModeKeyCode("no"), Key::Unknown);
}

TEST_F(Controls, KeysAndPadMakeTheCameraRecord) {
  inRace();
  togglePhotoMode();
  pad.leftY = 0.5f;
  pad.rightX = 0.25f;
  pad.r2 = 0.75f;
  pass({Key::W, Key::D, Key::F, Key::Up, Key::E, Key::Z, Key::LeftShift});
  PhotoModeInput input = readPhotoModeInput();
  EXPECT_FLOAT_EQ(input.forwardAxis, 0.5f);
  EXPECT_FLOAT_EQ(input.strafeAxis, 1.0f);
  EXPECT_FLOAT_EQ(input.verticalAxis, -0.25f);
  EXPECT_FLOAT_EQ(input.yawAxis, 0.25f);
  EXPECT_FLOAT_EQ(input.pitchAxis, 1.0f);
  EXPECT_FLOAT_EQ(input.rollAxis, 1.0f);
  EXPECT_FLOAT_EQ(input.zoomAxis, 1.0f);
  EXPECT_FLOAT_EQ(input.speedFactor, 4.0f);
  pad = {};
  pad.leftX = std::numeric_limits<float>::quiet_NaN();
  pass({Key::LeftShift, Key::RightCtrl, Key::Backspace});
  input = readPhotoModeInput();
  EXPECT_FLOAT_EQ(input.strafeAxis, 0.0f);
  EXPECT_FLOAT_EQ(input.speedFactor, 1.0f);  // fast and slow together
  EXPECT_EQ(input.resetHeld, 1u);
  // Blocked by the options menu: an all-zero record.
  pass({Key::W}, {}, true);
  EXPECT_EQ(readPhotoModeInput(), PhotoModeInput{});
}

TEST_F(Controls, StepsPhotosAndExitFromThePad) {
  inRace();
  pad.buttons = kPadCircle | kPadStart;  // held as photo mode starts: no press
  togglePhotoMode();
  pass();
  pass();
  EXPECT_FALSE(takePhotoRequest());
  EXPECT_TRUE(isPhotoModeActive());
  pad.buttons = 0;
  pass();
  pad.buttons = kPadCircle | kPadRight | kPadTriangle;
  pass({Key::LeftShift}, {Key::Tab, Key::V});
  EXPECT_TRUE(takePhotoRequest());
  const uint64_t steps = takePhotoModeLookDelta();
  EXPECT_EQ(int32_t(uint32_t(steps)), 0);  // Shift+Tab back one, right forward one
  EXPECT_EQ(int32_t(steps >> 32), 2);      // V and triangle
  pad.buttons = 0;
  pass({}, {Key::Tab});
  EXPECT_EQ(int32_t(uint32_t(takePhotoModeLookDelta())), 1);
  pad.buttons = kPadStart;
  pass();
  EXPECT_FALSE(isPhotoModeActive());
  EXPECT_EQ(notice(), "Modo foto: fuera.");
}

TEST_F(Controls, StickClicks) {
  inRace();
  pad.buttons = kPadR3;
  pass();
  pad.buttons = 0;
  testing::internal::CaptureStdout();
  pass();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[modo-foto] R3"), std::string::npos);
  EXPECT_TRUE(isPhotoModeActive());
  EXPECT_FALSE(helpShowsKeyboard());  // a pad click recorded the pad

  // A second click within 0.25 s of the release is ignored.
  now += 0.1;
  pad.buttons = kPadR3;
  pass();
  pad.buttons = 0;
  pass();
  EXPECT_TRUE(isPhotoModeActive());

  // L3 pressed while R3 is held, then both released: neither clicks.
  now += 1;
  inRace();
  pad.buttons = kPadR3;
  pass();
  pad.buttons = kPadR3 | kPadL3;
  pass();
  pad.buttons = 0;
  pass();
  EXPECT_TRUE(isPhotoModeActive());
  EXPECT_FALSE(helpToggleRequested.load());

  // L3 alone asks the help to pin or hide.
  now += 0.5;
  inRace();
  pad.buttons = kPadL3;
  pass();
  pad.buttons = 0;
  pass();
  EXPECT_TRUE(helpToggleRequested.exchange(false));
}

TEST_F(Controls, ThePauseMenuRequest) {
  inRace();
  requestPhotoModeFromPause();
  enterPhotoModeFromPause(true);  // still paused: waits
  EXPECT_FALSE(isPhotoModeActive());
  now += 0.2;
  inRace();
  testing::internal::CaptureStdout();
  enterPhotoModeFromPause(false);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[modo-foto] entra (desde la pausa del juego)"),
            std::string::npos);
  EXPECT_TRUE(isPhotoModeActive());
  togglePhotoMode();

  // Staying 6 s in the pause menu: the request expires.
  requestPhotoModeFromPause();
  now += 6;
  inRace();
  testing::internal::CaptureStdout();
  enterPhotoModeFromPause(true);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("caduca"), std::string::npos);
  enterPhotoModeFromPause(false);
  EXPECT_FALSE(isPhotoModeActive());
}

TEST_F(Controls, ReplayKeysAndCommandWord) {
  setReplayActive(true);
  testing::internal::CaptureStdout();
  pass({Key::J, Key::L});
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[repeticion] controles: J atras"), std::string::npos);
  EXPECT_EQ(takeHelpEvent(), HelpEvent::ReplayViewEntered);
  ReplayCommand command = readReplayCommand();
  EXPECT_EQ(command.rewindHeld, 1);
  EXPECT_EQ(command.forwardHeld, 0);  // back wins
  pad.buttons = kPadR2 | kPadSelect;
  pass({}, {Key::K});  // K and a new SELECT press: one pause press
  command = readReplayCommand();
  EXPECT_EQ(command.forwardHeld, 1);
  EXPECT_EQ(command.pauseToggles, 1);
  EXPECT_EQ(replayCommandWord(command), (uint64_t(1) << 32) | 0x100);
  pass();  // SELECT still down: no new press
  EXPECT_EQ(readReplayCommand().pauseToggles, 1);
  pad.buttons = 0;
  EXPECT_EQ(notice(), "");  // the view starts in status 1 without a notice

  // Entering photo mode clears back and forward, and held reads false.
  pass({Key::J});
  setReplayStatus(-1, true);
  EXPECT_TRUE(isReplayOrPausedShown());
  inRace();
  togglePhotoMode();
  pass();
  command = readReplayCommand();
  EXPECT_EQ(command.rewindHeld, 0);
  EXPECT_EQ(command.pauseToggles, 1);
  setReplayActive(false);
  EXPECT_FALSE(isReplayOrPausedShown());
}

TEST_F(Controls, ReplayStatusNotices) {
  setReplayActive(true);
  pass();
  setReplayStatus(0, true);
  setReplayPosition(754 | (uint64_t(4750) << 32), 50);
  pass();
  EXPECT_EQ(notice(), "Repetición: pausa  15,1 / 95,0 s");
  pass();
  EXPECT_EQ(notice(), "");
  setReplayStatus(-1, true);
  setReplayPosition(700 | (uint64_t(4750) << 32), 0);  // 0 frames a second reads as 50
  pass();
  EXPECT_EQ(notice(), "Repetición: atrás, hasta  14,0 / 95,0 s");
  setReplayPosition(650 | (uint64_t(4750) << 32), 50);
  pass();
  EXPECT_EQ(notice(), "Repetición: atrás, hasta  13,0 / 95,0 s");
  setReplayStatus(1, false);
  pass();
  EXPECT_EQ(notice(), "Repetición: normal  13,0 / 95,0 s");
  EXPECT_EQ(replayStatusText(true, 0, 15.08, 95), "Replay: paused  15.1 / 95.0 s");
  EXPECT_EQ(replayStatusText(true, 4, 1, 2), "Replay: fast-forward x4  1.0 / 2.0 s");
  EXPECT_EQ(replayStatusText(false, 2, 1, 2), "Repetición: adelante x2  1,0 / 2,0 s");
  EXPECT_EQ(replayStatusText(false, 7, 1, 2), "Repetición: normal  1,0 / 2,0 s");
}

TEST_F(Controls, TheReplayOutlivesItsFlagByOneSecond) {
  setReplayActive(true);
  now += 5;
  setReplayActive(false);
  EXPECT_TRUE(isReplayActive());
  now += 1.0;
  EXPECT_TRUE(isReplayActive());
  now += 0.01;
  EXPECT_FALSE(isReplayActive());
  setReplayPosition(1, 50);
  EXPECT_TRUE(isReplayActive());
}

std::vector<std::string> texts(const std::vector<HelpGroup>& groups) {
  std::vector<std::string> out;
  for (const HelpGroup& g : groups) {
    std::string s;
    for (const HelpKey& k : g.keys) s += (k.text.empty() ? "#" + std::to_string(int(k.icon)) : k.text) + " ";
    out.push_back(s + g.label);
  }
  return out;
}

TEST(InputHelp, PhotoModeBar) {
  const HelpBar keyboard = photoModeHelpBar(false, true, "no", "p");
  EXPECT_EQ(keyboard.title, "Modo foto");
  ASSERT_EQ(keyboard.left.size(), 10u);
  EXPECT_EQ(texts(keyboard.left)[2], "F R bajar/subir");
  EXPECT_EQ(texts(keyboard.left)[5], "MAYÚS rápido");
  EXPECT_EQ(texts(keyboard.right), (std::vector<std::string>{"#1 foto", "P salir"}));
  const HelpBar same = photoModeHelpBar(true, true, "f8", "f8");
  EXPECT_EQ(texts(same.right), (std::vector<std::string>{"F8 photo", "#12 exit"}));
  const HelpBar pad = photoModeHelpBar(true, false, "f12", "f8");
  EXPECT_EQ(texts(pad.left)[0], "#14 move");
  EXPECT_EQ(texts(pad.left)[8], "#10 #11 car");
  EXPECT_EQ(texts(pad.right), (std::vector<std::string>{"#16 help", "#1 photo", "#12 #17 exit"}));
}

TEST(InputHelp, ReplayBar) {
  const HelpBar keyboard = replayHelpBar(false, true, "f12", "f8");
  EXPECT_EQ(keyboard.title, "Repetición");
  EXPECT_EQ(texts(keyboard.left)[1], "L adelante (x2, x4)");
  EXPECT_EQ(texts(keyboard.right), (std::vector<std::string>{"F8 modo foto"}));
  EXPECT_TRUE(replayHelpBar(false, true, "f8", "f8").right.empty());
  EXPECT_EQ(texts(replayHelpBar(true, false, "f12", "f8").right),
            (std::vector<std::string>{"#16 help", "#17 photo mode"}));
}

TEST(InputHelp, CaptionLabels) {
  const CaptionLabels english = photoCaptionLabels({"", "", 0}, true);
  EXPECT_EQ(english.number, "");
  EXPECT_EQ(english.title, "Car");
  const CaptionLabels spanish = photoCaptionLabels({"Se\xF1or", "Equipo", 7}, false);
  EXPECT_EQ(spanish.number, "7");
  EXPECT_EQ(spanish.title, "Se\xC3\xB1or");
  EXPECT_EQ(spanish.subtitle, "Equipo");
  EXPECT_EQ(photoCaptionLabels({"", "", 0}, false).title, "Coche");
}

}  // namespace
}  // namespace velk
