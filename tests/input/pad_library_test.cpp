// The pad library's handlers over a real runtime's guest memory: the port
// state machine, the guest pad block, the mode and actuator queries, the
// vibration commands and the checked guest records.

#include "input_fixture.h"

#include <cmath>

namespace velk::input::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Puts the default bindings in controles.ini before any handler runs, so that keys such as X stand
// for cross. The file is loaded once after a reset, on first use, so a test that wants other
// bindings has to write them before its first read.
class PadLibrary : public InputTest {
 protected:
  void SetUp() override {
    // The base goes first: it sets root, the folder writeControls writes to.
    InputTest::SetUp();
    writeControls(std::string(defaultControlsText()));
  }
};

// An expected 32-byte guest block from its leading bytes, the rest zero. The copy is unchecked, so
// head must not hold more than 32 bytes.
Bytes block(std::initializer_list<uint8_t> head) {
  Bytes out(32, 0);
  std::copy(head.begin(), head.end(), out.begin());
  return out;
}

TEST_F(PadLibrary, AnOpenedPortIsDigitalAndStillWritesTheSticks) {
  // A pattern that is neither zero nor a valid idle report, so that the comparison of 33 bytes
  // below shows both what the open clears and where it stops.
  std::memset(host(0x10'0000), 0xAA, 64);
  ASSERT_EQ(call(scePadInit, {0}), 1);
  ASSERT_EQ(call(scePadPortOpen, {0, 0, 0x10'0000}), 1);
  EXPECT_EQ(bytes(0x10'0000, 33), [] {
    Bytes expected(32, 0);
    expected.push_back(0xAA);  // only the first 32 bytes are cleared
    return expected;
  }());
  // 6 is STABLE, as StateAndRequestNames spells out. No command is pending on a port just opened,
  // so there is no 5 (EXECCMD) first.
  EXPECT_EQ(call(scePadGetState, {0, 0}), 6);
  // Query 1 answers the current mode, which is also the high half of the id byte in the block: 4
  // for 0x41 here, 7 for 0x73 once the port is analogue.
  EXPECT_EQ(call(scePadInfoMode, {0, 0, 1, 0}), 4);
  EXPECT_EQ(call(scePadInfoMode, {0, 0, 3, 0}), 0);
  // Buttons are active low, so an idle pad reads 0xFF, 0xFF; 0x80 is a centred stick. The four
  // stick bytes are filled although the id says digital.
  EXPECT_EQ(readPad(), block({0x00, 0x41, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80}));
}

// A command is accepted at once, but the next state query answers 5 a single time and then 6. The
// query itself consumes the pending answer, so the order and number of scePadGetState calls matter
// in this test.
TEST_F(PadLibrary, SetMainModeAnswersExecCmdOnceThenStableAndTurnsAnalog) {
  ASSERT_EQ(call(scePadPortOpen, {0, 0, 0x10'0000}), 1);
  EXPECT_EQ(call(scePadSetMainMode, {0, 0, 1, 3}), 1);
  EXPECT_EQ(call(scePadGetReqState, {0, 0}), 0);
  EXPECT_EQ(call(scePadGetState, {0, 0}), 5);
  EXPECT_EQ(call(scePadGetState, {0, 0}), 6);
  EXPECT_EQ(call(scePadGetState, {0, 0}), 6);
  EXPECT_EQ(call(scePadInfoMode, {0, 0, 1, 0}), 7);
  EXPECT_EQ(call(scePadInfoMode, {0, 0, 2, 0}), 7);
  EXPECT_EQ(call(scePadInfoMode, {0, 0, 3, 0}), 1);
  // Query 4 walks the table of modes: index -1 asks for its length, 2, then index 0 gives 4
  // (digital) and index 1 gives 7 (analogue). An index past the end gives 0, as does the unknown
  // query 9 below.
  EXPECT_EQ(call(scePadInfoMode, {0, 0, 4, 0xFFFF'FFFF}), 2);
  EXPECT_EQ(call(scePadInfoMode, {0, 0, 4, 0}), 4);
  EXPECT_EQ(call(scePadInfoMode, {0, 0, 4, 1}), 7);
  EXPECT_EQ(call(scePadInfoMode, {0, 0, 4, 2}), 0);
  EXPECT_EQ(call(scePadInfoMode, {0, 0, 9, 0}), 0);
  EXPECT_EQ(readPad()[1], 0x73);
  // Pressure mode keeps the id.
  EXPECT_EQ(call(scePadEnterPressMode, {0, 0}), 1);
  EXPECT_EQ(call(scePadGetState, {0, 0}), 5);
  EXPECT_EQ(readPad()[1], 0x73);
  // Commands on a closed port are refused and leave no answer.
  ASSERT_EQ(call(scePadPortClose, {0, 0}), 1);
  // The 0 from scePadGetState further down is DISCONNECTED and not 5: a refused command must not
  // leave the one-time EXECCMD answer behind.
  EXPECT_EQ(call(scePadSetMainMode, {0, 0, 1, 0}), 0);
  EXPECT_EQ(call(scePadEnterPressMode, {0, 0}), 0);
  EXPECT_EQ(call(scePadGetState, {0, 0}), 0);
}

// Cross held by its key (tecla:X): its pressure byte (offset 14) follows the
// pressure mode, the button mask and the button.
TEST_F(PadLibrary, PressureBytesFollowModeMaskAndButton) {
  // One combination of the three conditions and the pressure expected for cross. In the mask
  // 0x4000 is cross and 0x8000 is square, so the fourth case has the button held and pressure on,
  // yet expects 0.
  struct Case {
    bool pressureMode;
    uint32_t mask;
    bool held;
    uint8_t cross;
  };
  const Case cases[] = {
      {false, 0xFFFF, true, 0}, {true, 0xFFFF, true, 255}, {true, 0x4000, true, 255},
      {true, 0x8000, true, 0},  {true, 0xFFFF, false, 0},
  };
  for (const Case& c : cases) {
    // Each case starts from a closed port, or the pressure mode and mask of the case before would
    // carry over. The reset also drops the devices, which is why they are set again.
    resetInputState();
    setInputDevices(devices);
    devices->keys.clear();
    if (c.held) devices->keys.insert(host::Key::X);
    ASSERT_EQ(call(scePadPortOpen, {0, 0, 0x10'0000}), 1);
    ASSERT_EQ(call(scePadSetMainMode, {0, 0, 1, 0}), 1);
    if (c.pressureMode) {
      ASSERT_EQ(call(scePadEnterPressMode, {0, 0}), 1);
    }
    ASSERT_EQ(call(scePadSetButtonInfo, {0, 0, c.mask}), 1);
    const Bytes read = readPad();
    EXPECT_EQ(read[14], c.cross) << c.pressureMode << " " << std::hex << c.mask << " " << c.held;
    // Bytes 8 to 19 are the twelve pressures. Cross is number 6 of them, hence offset 14; the
    // others must stay 0.
    for (size_t i = 8; i < 20; ++i)
      if (i != 14) {
        EXPECT_EQ(read[i], 0) << "pressure byte " << i;
      }
    // The mask filters pressures and not the buttons themselves: cross is bit 14 of the word, bit
    // 6 of byte 3, so 0xFF becomes 0xBF even in the case whose mask leaves cross out.
    EXPECT_EQ(read[3], c.held ? 0xBF : 0xFF);
  }
}

// Calls the block writer directly, with no runtime. A held button with pressure 0 would contradict
// itself, so it is written as 255; a real pressure such as 90 is kept. With hasPressures off the
// stored 90 is ignored and the held square reads 255 too.
TEST(PadBlock, AHeldButtonWithoutAPressureReportsFull) {
  PadPortState port;
  port.analog = port.pressureMode = true;
  PadState state;
  state.buttons = static_cast<uint16_t>(~(kPadCross | kPadSquare));
  state.hasPressures = true;
  state.pressures[6] = 0;   // cross
  state.pressures[7] = 90;  // square
  uint8_t out[32];
  writeGuestPadBlock(out, state, port);
  EXPECT_EQ(out[14], 255);
  EXPECT_EQ(out[15], 90);
  state.hasPressures = false;
  writeGuestPadBlock(out, state, port);
  EXPECT_EQ(out[15], 255);
}

// The report is not yet the guest block: it starts with 0x01 where the block has 0x00, carries the
// analogue id even with no port opened, and has a 1 at byte 20. A buffer that is too short, or
// null, is refused with false.
TEST_F(PadLibrary, IdlePlayerOneReport) {
  PadReport report{};
  ASSERT_TRUE(buildPadReport(0, 0, report.data(), report.size()));
  EXPECT_EQ(Bytes(report.begin(), report.end()),
            block({0x01, 0x73, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  uint8_t small[16];
  EXPECT_FALSE(buildPadReport(0, 0, small, sizeof small));
  EXPECT_FALSE(buildPadReport(0, 0, nullptr, 32));
}

TEST_F(PadLibrary, ClosedPortsOtherSlotsAndAnAbsentSecondPlayerReadNothing) {
  // Refused reads must leave the game's buffer alone, so the pattern has to survive all three of
  // them.
  std::memset(host(0x20'0000), 0x5A, 32);
  EXPECT_EQ(call(scePadRead, {0, 0, 0x20'0000}), 0) << "closed";
  ASSERT_EQ(call(scePadPortOpen, {0, 0, 0}), 1);
  EXPECT_EQ(call(scePadRead, {0, 1, 0x20'0000}), 0) << "slot 1";
  // Opening port 1 succeeds although no second player is there; it is the read and the state query
  // that show the absence. Ports above 1 and slots above 0 cannot be opened at all.
  ASSERT_EQ(call(scePadPortOpen, {1, 0, 0}), 1);
  EXPECT_EQ(call(scePadRead, {1, 0, 0x20'0000}), 0) << "no [jugador2]";
  EXPECT_EQ(bytes(0x20'0000, 32), Bytes(32, 0x5A));
  EXPECT_EQ(call(scePadGetState, {1, 0}), 0) << "DISCONNECTED";
  EXPECT_EQ(call(scePadPortOpen, {2, 0, 0}), 0);
  EXPECT_EQ(call(scePadPortOpen, {0, 1, 0}), 0);
}

TEST_F(PadLibrary, VelkMando2ConnectsTheSecondPort) {
  ::setenv("VELK_MANDO2", "1", 1);
  // The switch is set before the reset, so the state that starts afresh already meets it. Port 1
  // then reads as connected with no [jugador2] section and no gamepad plugged.
  resetInputState();
  setInputDevices(devices);
  ASSERT_EQ(call(scePadPortOpen, {1, 0, 0}), 1);
  EXPECT_EQ(call(scePadGetState, {1, 0}), 6);
  EXPECT_EQ(call(scePadRead, {1, 0, 0x20'0000}), 1);
}

TEST_F(PadLibrary, StateAndRequestNames) {
  const std::pair<uint32_t, const char*> states[] = {
      {0, "DISCONNECTED"}, {1, "FINDPAD"}, {5, "EXECCMD"}, {6, "STABLE"}, {2, "UNKNOWN"}, {0xFFFF'FFFF, "UNKNOWN"}};
  for (const auto& [state, name] : states) {
    // Filled beyond the 32 bytes the handler may write, so that byte 32 shows an overrun and byte
    // 31 shows the end of the text field is zeroed.
    std::memset(host(0x30'0000), 0x77, 40);
    EXPECT_EQ(call(scePadStateIntToStr, {state, 0x30'0000}), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(host(0x30'0000)), name);
    EXPECT_EQ(host(0x30'0000)[31], 0);
    EXPECT_EQ(host(0x30'0000)[32], 0x77) << "at most 32 bytes";
  }
  EXPECT_EQ(call(scePadReqIntToStr, {1, 0x30'0000}), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(host(0x30'0000)), "BUSY");
  EXPECT_EQ(call(scePadReqIntToStr, {0, 0x30'0000}), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(host(0x30'0000)), "COMPLETE");
  // RAM ends at 0x0400'0000; 32 bytes from 0x03FF'FFF0 would run 16 past it, so nothing is written
  // and the answer is -1.
  EXPECT_EQ(call(scePadReqIntToStr, {0, 0x03FF'FFF0}), -1) << "the buffer leaves guest memory";
}

TEST_F(PadLibrary, ButtonMaskRequestStateAndDmaAddress) {
  // A port outside the valid range answers the full mask, the same one an untouched port has.
  EXPECT_EQ(call(scePadGetButtonMask, {3, 0}), 0xFFFF);
  ASSERT_EQ(call(scePadPortOpen, {0, 0, 0x10'0040}), 1);
  // The mask is kept to 16 bits: 0x1'1234 reads back as 0x1234. Setting it also counts as a
  // command, hence the 5 from the state query that follows.
  EXPECT_EQ(call(scePadSetButtonInfo, {0, 0, 0x1'1234}), 1);
  EXPECT_EQ(call(scePadGetButtonMask, {0, 0}), 0x1234);
  EXPECT_EQ(call(scePadGetState, {0, 0}), 5);
  // The stored request state is not the raw argument: 7 reads back as 1, the value
  // scePadReqIntToStr names BUSY.
  EXPECT_EQ(call(scePadSetReqState, {0, 0, 7}), 1);
  EXPECT_EQ(call(scePadGetReqState, {0, 0}), 1);
  EXPECT_EQ(call(scePadGetDmaStr, {0, 0}), 0x10'0040);
  // Port 0 was opened above and port 1 was not, which is what separates these two answers.
  EXPECT_EQ(call(scePadInfoPressMode, {0, 0}), 1);
  EXPECT_EQ(call(scePadInfoPressMode, {1, 0}), 0);
  EXPECT_EQ(call(scePadGetPortMax, {}), 2);
  EXPECT_EQ(call(scePadGetSlotMax, {0}), 1);
  EXPECT_EQ(call(scePadGetModVersion, {}), 0x200);
  EXPECT_EQ(call(scePadInfoComb, {0, 0, 0, 0}), 0);
  EXPECT_EQ(call(scePadSetVrefParam, {0, 0, 0}), 1);
  EXPECT_EQ(call(scePadSetWarningLevel, {0}), 0);
  // scePadInit resets the ports.
  ASSERT_EQ(call(scePadInit, {0}), 1);
  EXPECT_EQ(call(scePadGetState, {0, 0}), 0);
}

// The call returns the count before adding one, so the first answer after a reset is 0. It counts
// calls and does not follow the clock.
TEST_F(PadLibrary, FrameCountCountsCalls) {
  EXPECT_EQ(call(scePadGetFrameCount, {}), 0);
  EXPECT_EQ(call(scePadGetFrameCount, {}), 1);
  EXPECT_EQ(call(scePadGetFrameCount, {}), 2);
}

TEST_F(PadLibrary, ActuatorInformation) {
  EXPECT_EQ(call(scePadInfoAct, {0, 0, 0xFFFF'FFFF, 0}), 0) << "closed";
  ASSERT_EQ(call(scePadPortOpen, {0, 0, 0}), 1);
  // Actuator -1 asks how many there are, 2; 0 and 1 are the valid indexes and 2 is past the last.
  const std::pair<uint32_t, int> cases[] = {{0xFFFF'FFFF, 2}, {0, 1}, {1, 1}, {2, 0}};
  for (const auto& [actuator, result] : cases) EXPECT_EQ(call(scePadInfoAct, {0, 0, actuator, 0}), result);
}

// scePadSetActDirect: the alignment picks the motors, the game's values
// (small x 0.6, big / 255) reach the pad scaled by the strength setting,
// once per change. The pad's big motor is SDL's low-frequency one.
TEST_F(PadLibrary, ActuatorCommandsBecomeRumbleOncePerChange) {
  // With no strength set the motors get the full values; "50" halves both, 128 / 255 to 64 / 255
  // and 0.6 to 0.3.
  struct Case {
    const char* strength;
    float low, high;
  };
  const Case cases[] = {{nullptr, 128.0f / 255.0f, 0.6f}, {"50", 64.0f / 255.0f, 0.3f}};
  for (const Case& c : cases) {
    if (c.strength) ::setenv("VELK_VIBRACION", c.strength, 1);
    // Clears the last values sent as well. Without that, the second case could be taken for a
    // repeat of the first. The port is not opened in this test: vibration commands are answered
    // without it.
    resetInputState();
    setInputDevices(devices);
    devices->rumbles.clear();
    devices->plugPad(0);
    // A six-byte command, one byte per alignment entry: 1 switches the small motor on, 128 is the
    // speed of the big one.
    putBytes(0x30'0000, {1, 128, 0, 0, 0, 0});
    // The default alignment drives no motor, but the first command still goes out.
    EXPECT_EQ(call(scePadSetActDirect, {0, 0, 0x30'0000}), 1);
    ASSERT_EQ(devices->rumbles.size(), 1u);
    EXPECT_EQ(devices->rumbles[0].low, 0.0f);
    EXPECT_EQ(devices->rumbles[0].high, 0.0f);
    EXPECT_EQ(call(scePadSetActDirect, {0, 0, 0x30'0000}), 1);
    EXPECT_EQ(devices->rumbles.size(), 1u) << "same values again";

    // Entry 0 gives the command's first byte to the small motor and entry 1 gives the second to
    // the big one; 0xFF leaves a byte without a motor.
    putBytes(0x30'0010, {0, 1, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(call(scePadSetActAlign, {0, 0, 0x30'0010}), 1);
    EXPECT_EQ(call(scePadSetActDirect, {0, 0, 0x30'0000}), 1);
    ASSERT_EQ(devices->rumbles.size(), 2u);
    EXPECT_FLOAT_EQ(devices->rumbles[1].low, c.low);
    EXPECT_FLOAT_EQ(devices->rumbles[1].high, c.high);
    EXPECT_GT(devices->rumbles[1].milliseconds, 0u);
    EXPECT_EQ(call(scePadSetActDirect, {0, 0, 0x30'0000}), 1);
    EXPECT_EQ(devices->rumbles.size(), 2u);
    // A port above 1 or a record outside guest memory does nothing.
    EXPECT_EQ(call(scePadSetActDirect, {2, 0, 0x30'0000}), 1);
    // Six bytes from 0x03FF'FFFE would end four past RAM. The call still answers 1, so only the
    // unchanged rumble count shows that it was dropped.
    EXPECT_EQ(call(scePadSetActDirect, {0, 0, 0x03FF'FFFE}), 1);
    EXPECT_EQ(devices->rumbles.size(), 2u);
  }
}

TEST_F(PadLibrary, RecordsThatLeaveGuestMemoryAreRefused) {
  ASSERT_EQ(call(scePadPortOpen, {0, 0, 0}), 1);
  // The last 16 bytes of RAM: the 32-byte block would run past its end. The
  // answer is 0, "no block written": the library's callers take any other
  // value for a block.
  EXPECT_EQ(call(scePadRead, {0, 0, 0x03FF'FFF0}), 0);
  EXPECT_EQ(call(scePadRead, {0, 0, 0x5000'0000}), 0);
  // The open checks its DMA buffer before touching the port, so the port opened at the top stays
  // open and stable.
  EXPECT_EQ(call(scePadPortOpen, {0, 0, 0x03FF'FFF0}), 0);
  EXPECT_EQ(call(scePadGetState, {0, 0}), 6) << "the refused open changed nothing";
  // The scratchpad is guest memory too.
  EXPECT_EQ(call(scePadRead, {0, 0, 0x7000'0000}), 1);
}

TEST_F(PadLibrary, TheOverrideReplacesReadsAndTheSnapshotShowsIt) {
  ASSERT_EQ(call(scePadPortOpen, {0, 0, 0x10'0000}), 1);
  // The sticks are passed left first, 0x10 and 0x20, then right, while the block holds the right
  // stick at bytes 4 and 5 and the left at 6 and 7. 0xBFFF is active low: cross held. The port is
  // still digital, hence 0x41.
  padInjectRemoteState(0xBFFF, 0x10, 0x20, 0x30, 0x40);
  const Bytes read = readPad();
  EXPECT_EQ(read, block({0x00, 0x41, 0xFF, 0xBF, 0x30, 0x40, 0x10, 0x20}));
  PadPortsSnapshot snapshot = snapshotPadPorts();
  EXPECT_EQ(snapshot.override, 1);
  EXPECT_EQ(snapshot.overrideButtons, 0xBFFF);
  EXPECT_EQ(snapshot.ports[0].isOpen, 1);
  EXPECT_EQ(snapshot.ports[0].lastFromOverride, 1);
  EXPECT_EQ(snapshot.ports[0].lastFromReport, 0);
  EXPECT_EQ(snapshot.ports[0].readCount, 1u);
  EXPECT_EQ(snapshot.ports[0].readAddress, 0x20'0000u);
  EXPECT_EQ(snapshot.ports[0].dmaAddress, 0x10'0000u);
  EXPECT_EQ(Bytes(snapshot.ports[0].lastGuestBlock.begin(), snapshot.ports[0].lastGuestBlock.end()), read);
  EXPECT_EQ(snapshot.readLogCount, 0);

  padClearInjectedState();
  // With the override gone the next read comes from the report again. The read count goes on from
  // 1 to 2: clearing the override does not reset the port's record.
  readPad();
  snapshot = snapshotPadPorts();
  EXPECT_EQ(snapshot.override, 0);
  EXPECT_EQ(snapshot.ports[0].lastFromReport, 1);
  EXPECT_EQ(snapshot.ports[0].readCount, 2u);
  EXPECT_EQ(snapshot.ports[1].buttonInfoMask, 0xFFFF);
}

// Without a report (no runtime), the first gamepad and the fixed keys.
TEST_F(PadLibrary, TheFallbackReadsTheFirstGamepadAndFixedKeys) {
  // Plugged at index 2 with 0 and 1 empty, so the fallback has to search for a gamepad and cannot
  // assume index 0.
  devices->plugPad(2);
  devices->press(2, PadButton::FaceDown);
  devices->press(2, PadButton::L2);
  devices->axis(2, PadAxis::LeftX, 1.0f);
  devices->axis(2, PadAxis::RightY, -1.0f);
  ASSERT_EQ(call(scePadPortOpen, {0, 0, 0}), 1);
  ASSERT_EQ(call(scePadSetMainMode, {0, 0, 1, 0}), 1);
  uint8_t out[32];
  // The null runtime is what rules the report out and forces the fallback path.
  ASSERT_TRUE(padReadPort(0, 0, nullptr, out, 0x20'0000));
  EXPECT_EQ(out[6], 255) << "left X";
  EXPECT_EQ(out[7], 128) << "left Y";
  EXPECT_EQ(out[5], 0) << "right Y";
  EXPECT_EQ(out[4], 128);
  // Q adds L1 to the gamepad's cross and L2. W pushes the stick up, and X returns to 128 although
  // the gamepad's LeftX is still at 1.
  devices->keys = {host::Key::Q, host::Key::W};
  ASSERT_TRUE(padReadPort(0, 0, nullptr, out, 0x20'0000));
  const uint16_t buttons = static_cast<uint16_t>(out[2] | (out[3] << 8));
  EXPECT_EQ(buttons, static_cast<uint16_t>(~(kPadCross | kPadL2 | kPadL1)));
  EXPECT_EQ(out[6], 128) << "W replaces the whole left stick";
  EXPECT_EQ(out[7], 0);
  devices->window = false;
  ASSERT_TRUE(padReadPort(0, 0, nullptr, out, 0x20'0000));
  EXPECT_EQ(out[2], 0xFF) << "nothing is read without a window";
}

}  // namespace
}  // namespace velk::input::testing
