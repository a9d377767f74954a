// The pad report from controles.ini over injected keys, fake gamepads and a
// fake wheel: thresholds and dead zones, sticks, the wheel's inputs, the
// input block, the host's own buttons, port 2, vibration and the trace.

#include "input_fixture.h"

#include <cmath>
#include <sstream>
#include <tuple>

namespace velk::input::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Each report() is a real read with side effects: it can end the wait after a menu block, use up
// one read of a scripted press and refresh a running rumble. The number of calls in a test is
// therefore part of what it checks.
class PadReportTest : public InputTest {
 protected:
  PadReport report(int port = 0) {
    PadReport out{};
    EXPECT_TRUE(buildPadReport(port, 0, out.data(), out.size()));
    return out;
  }
  // The report's buttons are active low with the low byte first. FF BF is 0xBFFF, inverted 0x4000,
  // which is cross; the cast drops the upper bits that ~ sets after promotion to int.
  static uint16_t held(const PadReport& r) { return static_cast<uint16_t>(~(r[2] | (r[3] << 8))); }
  // The wheel sits second in the list, behind a joystick that is not one, so index 0 would be the
  // wrong device.
  void wheel(const char* name = "Logitech G29 Driving Force Racing Wheel") {
    devices->joysticks = {"Virtual Gamepad", name};
    devices->wheelIndex = 1;
  }
};

TEST_F(PadReportTest, AButtonAtTheThresholdIsPressedWithPressure26) {
  // With no dead zone the axis value reaches the threshold unchanged. The comparison is inclusive:
  // 0.1 presses the button and 0.09 gives neither button nor pressure.
  writeControls("zona_muerta = 0\numbral_boton = 0.1\ncruz = mando:LX+\n");
  devices->plugPad(0);
  devices->axis(0, PadAxis::LeftX, 0.1f);
  PadReport r = report();
  EXPECT_EQ(held(r), kPadCross);
  EXPECT_EQ(r[14], 26) << "lroundf(0.1 x 255)";
  devices->axis(0, PadAxis::LeftX, 0.09f);
  r = report();
  EXPECT_EQ(held(r), 0);
  EXPECT_EQ(r[14], 0);
  EXPECT_EQ(r[20], 1);
}

TEST_F(PadReportTest, SticksThroughTheDeadZone) {
  writeControls("stick_izq_izquierda = mando:LX-, tecla:A\nstick_izq_derecha = mando:LX+, tecla:A\n"
                "stick_der_abajo = mando:RT\n");
  devices->plugPad(0);
  // The file sets no dead zone, and 0.15 still reads as centre. Beyond it the range is stretched:
  // 0.575 becomes (0.575 - 0.15) / 0.85 = 0.5, half way from the centre to 255, which is 191.
  const std::pair<float, uint8_t> cases[] = {{0.15f, 0x80}, {1.0f, 255}, {-1.0f, 0}, {0.575f, 191}};
  for (const auto& [axis, byte] : cases) {
    devices->axis(0, PadAxis::LeftX, axis);
    EXPECT_EQ(report()[6], byte) << axis;
  }
  devices->axis(0, PadAxis::LeftX, 0.0f);
  // Both halves get a full 1 from the same key and cancel out to the centre.
  devices->keys = {host::Key::A};
  EXPECT_EQ(report()[6], 0x80) << "one key on both halves";
  // A trigger (-1 at rest) as a half-axis.
  devices->axis(0, PadAxis::RightTrigger, 1.0f);
  EXPECT_EQ(report()[5], 255);
  // At rest the trigger reads -1, which has to count as 0; taken as a signed axis it would push
  // the stick the other way.
  devices->axis(0, PadAxis::RightTrigger, -1.0f);
  EXPECT_EQ(report()[5], 0x80);
}

TEST_F(PadReportTest, WheelAxesButtonsAndHat) {
  writeControls(
      "sensibilidad_volante = 2\nzona_muerta_volante = 0\n"
      "stick_izq_derecha = volante:X+\ncruz = volante:Y~\ncirculo = volante:B3\n"
      "arriba = volante:POV_ARRIBA\nderecha = volante:POV_DERECHA\nabajo = volante:POV_ABAJO\n");
  wheel();
  devices->wheelState.axes[1] = 1.0f;  // the pedals at rest
  // The file does not bind cuadrado, so its default, the pedal on axis 5, is still active. Left at
  // 0 that pedal would count as half pressed and square would show up in the results.
  devices->wheelState.axes[5] = 1.0f;
  devices->wheelState.axes[0] = 0.5f;  // half a turn is a full stick with sensitivity 2
  // Wheel buttons are numbered from 1 in the file and from 0 in the array, so B3 is buttons[2].
  devices->wheelState.buttons[2] = true;
  // The hat is in hundredths of a degree, clockwise from up: 4500 is up-right and holds both
  // directions, 31500 is up-left. Left is not in the file and comes from its default binding. -1
  // is a centred hat.
  devices->wheelState.pov = 4500;
  PadReport r = report();
  EXPECT_EQ(r[6], 255);
  EXPECT_EQ(held(r), kPadCircle | kPadUp | kPadRight);
  devices->wheelState.axes[1] = -1.0f;  // fully pressed
  devices->wheelState.pov = 31500;
  r = report();
  EXPECT_EQ(held(r), kPadCircle | kPadCross | kPadUp | kPadLeft) << "up-left is up and left";
  EXPECT_EQ(r[14], 255);
  devices->wheelState.pov = -1;
  devices->wheelState.buttons[2] = false;
  // Y~ is an inverted pedal: 1 is released and -1 fully down, so the axis has to go back to 1 for
  // cross to be let go.
  devices->wheelState.axes[1] = 1.0f;
  EXPECT_EQ(held(report()), 0);
}

// No controls file is written here, so the default bindings apply. Unblocking does not hand a held
// button to the game, which would otherwise act on the press that closed the menu.
TEST_F(PadReportTest, TheMenuBlockThenWaitsForEveryButtonToBeReleased) {
  devices->keys = {host::Key::X};  // cross
  setPadInputBlocked(true);
  EXPECT_TRUE(isPadInputBlocked());
  EXPECT_EQ(held(report()), 0);
  EXPECT_EQ(report()[14], 0);
  setPadInputBlocked(false);
  EXPECT_EQ(held(report()), 0) << "cross is still held from the menu";
  devices->keys.clear();
  // This read is needed: it is the one that finds everything released and ends the wait. Without
  // it the key pressed next could not be told from the one held since the menu.
  EXPECT_EQ(held(report()), 0);
  devices->keys = {host::Key::X};
  EXPECT_EQ(held(report()), kPadCross);
}

// Plain functions that always answer yes, to be plugged in as the neighbours' state queries.
bool replayOn() { return true; }
bool photoOn() { return true; }
bool raceCameraOn() { return true; }

TEST_F(PadReportTest, TheHostKeepsItsButtonsDuringAReplayAndTheRaceCamera) {
  writeControls("l3 = tecla:G\nr3 = tecla:H\nselect = tecla:TAB\nl2 = tecla:MAYUS_IZQ\nr2 = tecla:MAYUS_DER\n"
                "cruz = tecla:X\n");
  devices->keys = {host::Key::G, host::Key::H, host::Key::Tab, host::Key::LeftShift, host::Key::RightShift,
                   host::Key::X};
  EXPECT_EQ(held(report()), kPadL3 | kPadR3 | kPadSelect | kPadL2 | kPadR2 | kPadCross);
  // During a replay L3, SELECT, L2 and R2 are withheld from the game, pressures included, while R3
  // and cross still pass.
  setPadNeighbours({.replayActive = replayOn});
  PadReport r = report();
  EXPECT_EQ(held(r), kPadR3 | kPadCross);
  EXPECT_EQ(r[17], 0) << "L2 pressure";
  EXPECT_EQ(r[19], 0) << "R2 pressure";
  // Each call replaces the whole set, so the replay query is gone and its buttons come back. The
  // race camera withholds R3 alone.
  setPadNeighbours({.raceCameraActive = raceCameraOn});
  EXPECT_EQ(held(report()), kPadL3 | kPadSelect | kPadL2 | kPadR2 | kPadCross);
  // Photo mode blocks everything, as the menu does, and so leaves the same wait for release when
  // it ends: the keys are still down in the last check.
  setPadNeighbours({.photoModeActive = photoOn});
  EXPECT_EQ(held(report()), 0) << "photo mode takes the input";
  setPadNeighbours({});
  EXPECT_EQ(held(report()), 0) << "waits for the release";
}

// The same wheel button is bound twice, for the pad and in [volante]. Native mode takes the wheel
// out of the pad report so that the game does not get one press by two ways; the host's own reader
// still sees it.
TEST_F(PadReportTest, InNativeWheelModeTheWheelGoesToTheGameOnly) {
  writeControls("cruz = volante:B1\n[volante]\ncruz = volante:B1\n");
  wheel();
  devices->wheelState.buttons[0] = true;
  devices->wheelState.axes[0] = 0.1f;
  devices->wheelState.axes[5] = 1.0f;  // the brake pedal (cuadrado's default) at rest
  EXPECT_EQ(held(report()), kPadCross);
  setNativeWheelMode(true);
  EXPECT_EQ(held(report()), 0);
  NativeWheelInput input;
  ASSERT_TRUE(readNativeWheelInput(input));
  // Bit 0 is cross in the native button word, which is active high, unlike the pad report.
  EXPECT_EQ(input.buttons, 1u);
  EXPECT_FLOAT_EQ(input.steer, 0.45f) << "900 / 200 x 0.1";
  EXPECT_EQ(readHostPadState().buttons, kPadCross);
}

// Runs without setNativeWheelMode: the wheel input can be read whether or not the mode is on.
TEST_F(PadReportTest, NativeWheelInputFromTheWheelSection) {
  writeControls("zona_muerta_volante = 0.1\n[volante]\ngrados_volante = 900\ngiro = 450\n"
                "direccion = volante:X-\nacelerador = volante:Y~\nfreno = volante:RZ=\n"
                "cuadrado = volante:POV_IZQUIERDA\ntriangulo = volante:S1+\n");
  wheel();
  // Steering is 0.25 x 900 / 450 = 0.5, negative because of X-, and passes by the dead zone. The
  // throttle at 0 on an inverted axis is 0.5 and then loses the 0.1 dead zone. RZ= at 1 is a full
  // brake.
  devices->wheelState.axes = {0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.6f};
  devices->wheelState.pov = 27000;
  report();
  NativeWheelInput input;
  ASSERT_TRUE(readNativeWheelInput(input));
  EXPECT_FLOAT_EQ(input.steer, -0.5f);
  EXPECT_FLOAT_EQ(input.throttle, (0.5f - 0.1f) / 0.9f);
  EXPECT_FLOAT_EQ(input.brake, 1.0f);
  EXPECT_EQ(input.pov, 27000);
  // Bit 1 is square, from the hat at 270 degrees, and bit 3 is triangle, from the slider at 0.6.
  EXPECT_EQ(input.buttons, (1u << 1) | (1u << 3));
}

TEST_F(PadReportTest, HostAndMenuReadersSkipKeysAndSeeHeldButtons) {
  writeControls("cruz = tecla:X, mando:A\nl2 = mando:LT\nstick_izq_abajo = mando:LY+\n");
  devices->plugPad(0);
  devices->keys = {host::Key::X};
  devices->axis(0, PadAxis::LeftTrigger, 1.0f);
  devices->axis(0, PadAxis::LeftY, 1.0f);
  HostPadState host = readHostPadState();
  // Cross is bound to a key and to a gamepad button and only the key is down, so the host reader
  // reports L2 alone.
  EXPECT_EQ(host.buttons, kPadL2);
  EXPECT_FLOAT_EQ(host.l2, 1.0f);
  EXPECT_FLOAT_EQ(host.leftY, 1.0f);
  holdScriptedPadButtons(kPadCross | kPadStart, 0.5);
  EXPECT_EQ(readMenuPadState().buttons, kPadL2 | kPadCross | kPadStart);
  EXPECT_EQ(held(report()) & kPadStart, kPadStart) << "the report sees them too";
  // The second game read of the scripted press. It needs both its 0.5 s and two reads by the game
  // before it can end, so the 0.6 s step below would not release it after a single report.
  EXPECT_EQ(held(report()) & kPadStart, kPadStart);
  g_testNow += 0.6;
  EXPECT_EQ(readMenuPadState().buttons, kPadL2);
  EXPECT_FLOAT_EQ(readMenuPadState().stickY, 1.0f);
}

// A scripted press lasts its time and two reads of whoever has the pad: the
// game's reports while no window holds the input, the window's reads while
// one does (the other side's reads do not count, nor do the overlays'); then
// it is let go, once, and says so. However long the reads take to come, the
// press is never over before it was read.
TEST_F(PadReportTest, AScriptedPressLastsUntilWhoeverHasThePadHasReadItTwice) {
  struct Case {
    const char* name;
    bool windowHoldsTheInput;
  };
  for (const Case& c : {Case{"the game has the pad", false}, Case{"a window has the pad", true}}) {
    SCOPED_TRACE(c.name);
    setPadInputBlocked(c.windowHoldsTheInput);
    // One read by whoever has the pad. Each call spends one of the two reads the press waits for,
    // so it must be called exactly where a read is meant.
    const auto ownerSees = [&] {
      return c.windowHoldsTheInput ? (readMenuPadState().buttons & kPadCross) != 0
                                   : (held(report()) & kPadCross) != 0;
    };
    // Reads by the side without the input, plus the host's reader; none of them may use up the
    // press.
    const auto othersRead = [&] {
      if (c.windowHoldsTheInput)
        (void)report();
      else
        (void)readMenuPadState();
      (void)readHostPadState();
    };
    ::testing::internal::CaptureStderr();
    holdScriptedPadButtons(kPadCross, 0.1);
    // The press asks for 0.1 s and 5 s go by unread: if time alone decided, the first read would
    // already miss it.
    g_testNow += 5.0;  // a stall: the time is over before anybody read
    for (int i = 0; i < 3; ++i) othersRead();
    EXPECT_TRUE(ownerSees()) << "first read";
    othersRead();
    g_testNow += 5.0;
    EXPECT_TRUE(ownerSees()) << "second read";
    EXPECT_FALSE(ownerSees()) << "let go after two";
    EXPECT_FALSE(ownerSees());
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string released = "[pad] guion: botones soltados\n";
    EXPECT_NE(said.find(released), std::string::npos) << said;
    // The first and last position of the message agree only if it was printed once, although two
    // reads came after the release.
    EXPECT_EQ(said.find(released), said.rfind(released)) << "let go once: " << said;

    // Read twice but still within its time: held.
    holdScriptedPadButtons(kPadCross, 0.5);
    EXPECT_TRUE(ownerSees());
    EXPECT_TRUE(ownerSees());
    g_testNow += 0.4;
    // Third read at 0.4 s of 0.5: two reads are the minimum and do not cut the time short. At 0.6
    // s both conditions are met and the press ends.
    EXPECT_TRUE(ownerSees());
    g_testNow += 0.2;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(ownerSees());
    (void)::testing::internal::GetCapturedStderr();
  }
  setPadInputBlocked(false);
}

// A window that let go of the input keeps a button still down from the game
// until it is released; a scripted press made after that is a new one and
// reaches the game at its first read, even when the game has not read a
// released pad in between.
TEST_F(PadReportTest, AScriptedPressAfterAWindowClosedReachesTheGame) {
  setPadInputBlocked(true);
  holdScriptedPadButtons(kPadTriangle, 0.1);  // the press that closes the window
  EXPECT_EQ(held(report()), 0);
  // Only one read by the window and no time passed, so triangle is still down when the block is
  // lifted, and the game must not see it.
  EXPECT_EQ(readMenuPadState().buttons & kPadTriangle, kPadTriangle);
  setPadInputBlocked(false);
  EXPECT_EQ(held(report()), 0) << "triangle is still held from the window";
  // The new press takes the place of triangle and gets past the wait for release: the next report
  // holds cross and nothing else.
  holdScriptedPadButtons(kPadCross, 0.1);
  EXPECT_EQ(held(report()), kPadCross);
}

TEST_F(PadReportTest, ADualSenseIsPlayerOnesPad) {
  writeControls("cruz = mando:A\nl2 = mando:LT\nselect = mando:BACK\n");
  devices->plugPad(0, true);
  devices->press(0, PadButton::FaceDown);
  devices->press(0, PadButton::Back);
  // Trigger axes run from -1 to 1, so 0 is 0.5 of the way. With the dead zone of 0.05 that is 0.45
  // / 0.95, about 0.474, and a pressure of 121.
  devices->axis(0, PadAxis::LeftTrigger, 0.0f);  // half pulled
  ::setenv("VELK_PAD_DEPURAR", "1", 1);
  // The pad's SELECT reaches the game at once.
  ::testing::internal::CaptureStderr();
  const PadReport r = report();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(held(r), kPadCross | kPadSelect | kPadL2);
  EXPECT_EQ(r[17], static_cast<uint8_t>(std::lroundf(applyDeadZone(0.5f, 0.05f) * 255.0f)));
  EXPECT_NE(said.find("mando=1 (DualSense HID) volante=0"), std::string::npos) << said;
}

TEST_F(PadReportTest, SecondPlayerPresenceAndReport) {
  // No [jugador2]: disconnected, and nothing said.
  controlsConfig();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(setPort2Connected(1));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Port 0 is connected without any section or device, and an index above 1 is not a port.
  EXPECT_TRUE(setPort2Connected(0));
  EXPECT_FALSE(setPort2Connected(2));

  // A gamepad binding connects the port while that gamepad is plugged.
  resetInputState();
  setInputDevices(devices);
  setControlsFolder(root);
  writeControls("[jugador2]\nmando = 1\ncruz = mando:A\n");
  // Loaded before the capture starts, so that anything the load prints stays out of the text
  // compared below.
  controlsConfig();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(setPort2Connected(1));
  // Asked twice with the same answer on purpose: the message is printed when the state changes and
  // not at each query, so the expected text has a single line for both.
  EXPECT_FALSE(setPort2Connected(1));
  devices->plugPad(1);
  devices->press(1, PadButton::FaceDown);
  EXPECT_TRUE(setPort2Connected(1));
  EXPECT_TRUE(padPortEnabled(1));
  devices->pads.erase(1);
  EXPECT_FALSE(setPort2Connected(1));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[pad] puerto 2 (jugador 2): desconectado\n[pad] puerto 2 (jugador 2): conectado\n"
            "[pad] puerto 2 (jugador 2): desconectado\n");
  devices->plugPad(1);
  devices->press(1, PadButton::FaceDown);
  // Held to show that the sections are separate: X would give cross to player 1, but once the
  // gamepad's button is released player 2 reports nothing.
  devices->keys = {host::Key::X};  // player 1's key, not player 2's
  EXPECT_EQ(held(report(1)), kPadCross);
  devices->pads[1].buttons = 0;
  EXPECT_EQ(held(report(1)), 0);

  // A key binding connects it without any gamepad.
  resetInputState();
  setInputDevices(devices);
  setControlsFolder(root);
  writeControls("[jugador2]\nmando = -1\ncruz = tecla:M\n");
  // mando = -1 asks for no gamepad, so the key binding by itself makes the port present. M is not
  // bound for player 1, whose report stays empty.
  EXPECT_TRUE(setPort2Connected(1));
  devices->keys = {host::Key::M};
  EXPECT_EQ(held(report(1)), kPadCross);
  EXPECT_EQ(held(report(0)), 0);
}

// The record the fake peer hands out. It is global because remotePad is a plain function with no
// access to the fixture; the test fills it before asking for the report.
NetplayPadRecord g_remote;
bool hosting() { return true; }
bool remotePad(NetplayPadRecord& record) {
  record = g_remote;
  return true;
}

TEST_F(PadReportTest, TheRemotePlayerFeedsPortTwoWhileAGameIsHosted) {
  setPadNeighbours({.netplayActive = hosting, .netplayRemotePad = remotePad});
  // Connected with neither a [jugador2] section nor a gamepad: hosting is enough.
  EXPECT_TRUE(setPort2Connected(1));
  g_remote.buttons = kPadCross | kPadR1;
  g_remote.rightX = 1, g_remote.rightY = 2, g_remote.leftX = 3, g_remote.leftY = 4;
  // Twelve different values, so a misplaced one would show. Only held buttons keep theirs: cross
  // is index 6 and gives 16 at byte 14, R1 is index 10 and gives 20 at byte 18; the other ten come
  // out as 0.
  for (size_t i = 0; i < 12; ++i) g_remote.pressures[i] = static_cast<uint8_t>(10 + i);
  const PadReport r = report(1);
  EXPECT_EQ(Bytes(r.begin(), r.begin() + 21),
            (Bytes{0x01, 0x73, 0xFF, 0xB7, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 20, 0, 1}));
}

TEST_F(PadReportTest, PortTwoVibrationNeedsItsSectionItsSettingAndAGamepad) {
  // A controls file and how many rumbles port 2 may send with it. The last one has no [jugador2]
  // section, and its mando = 0 must not lend player 1's gamepad to port 2.
  struct Case {
    const char* file;
    size_t rumbles;
  };
  const Case cases[] = {
      {"[jugador2]\nmando = 1\nvibracion = 1\n", 1},
      {"[jugador2]\nmando = 1\nvibracion = 0\n", 0},
      {"[jugador2]\nmando = -1\nvibracion = 1\n", 0},
      {"mando = 0\n", 0},
  };
  for (const Case& c : cases) {
    // The controls are loaded once per start, so without a reset the later cases would run with
    // the first file.
    resetInputState();
    setInputDevices(devices);
    setControlsFolder(root);
    writeControls(c.file);
    // Both gamepads are plugged in each case, so a count of 0 comes from the settings and not from
    // a missing device, and a rumble sent to player 1 by mistake would be noticed.
    devices->plugPad(0);
    devices->plugPad(1);
    devices->rumbles.clear();
    // The arguments are small motor, then big; the device takes them as high and low frequency, so
    // 0.6 arrives as high and 0.5 as low.
    setPadVibration(1, 0.6f, 0.5f);
    ASSERT_EQ(devices->rumbles.size(), c.rumbles) << c.file;
    if (c.rumbles) {
      EXPECT_EQ(devices->rumbles[0].index, 1);
      EXPECT_FLOAT_EQ(devices->rumbles[0].low, 0.5f);
      EXPECT_FLOAT_EQ(devices->rumbles[0].high, 0.6f);
    }
  }
}

TEST_F(PadReportTest, TheTraceWritesOneLinePerChangePerPort) {
  ::setenv("VELK_PAD_DEPURAR", "", 1);  // an empty value counts as set
  writeControls("[jugador2]\nmando = -1\ncruz = tecla:M\n");
  ::testing::internal::CaptureStderr();
  // Ten reports with nothing changing give two lines, one per port: each port remembers its own
  // last line, or the alternating reads would print every time.
  for (int i = 0; i < 5; ++i) {
    report(0);
    report(1);
  }
  // Changes player 1 alone, so one more line is expected, with cross cleared in the active-low
  // word: bfff.
  devices->keys = {host::Key::X};
  report(0);
  std::istringstream said(::testing::internal::GetCapturedStderr());
  // Other messages may share the stream; the lines of the trace are told apart by botones=.
  std::vector<std::string> lines;
  for (std::string line; std::getline(said, line);)
    if (line.find("botones=") != std::string::npos) lines.push_back(line);
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "[pad] botones=ffff stick_izq=(128,128) stick_der=(128,128) presiones=0,0,0,0,0,0,0,0,0,0,0,0 mando=0 "
                "volante=0",
                "[pad] jugador2 botones=ffff stick_izq=(128,128) stick_der=(128,128) "
                "presiones=0,0,0,0,0,0,0,0,0,0,0,0 mando=0 volante=0",
                "[pad] botones=bfff stick_izq=(128,128) stick_der=(128,128) presiones=0,0,0,0,0,0,255,0,0,0,0,0 "
                "mando=0 volante=0"}));
}

// A running rumble goes to the pad again before the hold time it was given
// lapses; a stopped one is not sent again.
TEST_F(PadReportTest, RunningRumbleIsRefreshed) {
  devices->plugPad(0);
  setPadRumble(0.25f, 0.75f);
  ASSERT_EQ(devices->rumbles.size(), 1u);
  EXPECT_FLOAT_EQ(devices->rumbles[0].low, 0.75f);
  EXPECT_FLOAT_EQ(devices->rumbles[0].high, 0.25f);
  // The hold time sent with the rumble; the device is expected to stop by itself after it, hence
  // the refresh tested here.
  const uint32_t hold = devices->rumbles[0].milliseconds;
  EXPECT_GT(hold, 0u);
  // 0.4 s after the last send is too soon for a refresh; with the next step it is 0.6 s and the
  // rumble is due. The hold must exceed those 600 ms or the motors would pause in between.
  g_testNow += 0.4;
  keepPadRumbleAlive();
  EXPECT_EQ(devices->rumbles.size(), 1u);
  g_testNow += 0.2;
  report();  // every port-0 report keeps it alive
  ASSERT_EQ(devices->rumbles.size(), 2u);
  EXPECT_GT(hold, 600u) << "refreshed before it lapses";
  setPadRumble(0.0f, 0.0f);
  ASSERT_EQ(devices->rumbles.size(), 3u);
  // A stop is sent at once with a hold of 0, and leaves nothing to keep alive: 5 s later no fourth
  // rumble appears.
  EXPECT_EQ(devices->rumbles[2].milliseconds, 0u);
  g_testNow += 5.0;
  keepPadRumbleAlive();
  EXPECT_EQ(devices->rumbles.size(), 3u);
  setPadRumbleForPort(4, 1.0f, 1.0f);
  EXPECT_EQ(devices->rumbles.size(), 3u) << "index 4 does nothing";
}

TEST_F(PadReportTest, WheelAndDeadZoneRules) {
  // The result is a magnitude without sign: -1 gives 1. The edge itself counts as inside. A dead
  // zone of 1 gives 0 and must not divide by the empty range left, and 0.6 with 0.2 is 0.4 / 0.8 =
  // 0.5.
  EXPECT_FLOAT_EQ(applyDeadZone(0.15f, 0.15f), 0.0f);
  EXPECT_FLOAT_EQ(applyDeadZone(-1.0f, 0.15f), 1.0f);
  EXPECT_FLOAT_EQ(applyDeadZone(0.5f, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(applyDeadZone(0.6f, 0.2f), 0.5f);
  // + and - take one half of the axis and give 0 on the other. ~ and = use the whole travel as a
  // pedal, in opposite directions: = is (axis + 1) / 2, so 0 gives 0.5, and ~ is (1 - axis) / 2,
  // so 1 gives 0.
  const std::tuple<float, char, float> modes[] = {
      {0.5f, '+', 0.5f}, {0.5f, '-', 0.0f}, {-0.5f, '-', 0.5f}, {1.0f, '~', 0.0f},
      {-1.0f, '~', 1.0f}, {-1.0f, '=', 0.0f}, {1.0f, '=', 1.0f}, {0.0f, '=', 0.5f},
  };
  for (const auto& [axis, mode, value] : modes) EXPECT_FLOAT_EQ(wheelAxisValue(axis, mode), value) << mode;
}

}  // namespace
}  // namespace velk::input::testing
