// The game's wheel library replaced at its addresses in the game's code,
// through the game-override registry and the function table, on synthetic
// guest memory: the handle and effect ids the game gets, the records it
// reads, the effect list published for the wheel, and the all-or-nothing
// installation.

#include "input_fixture.h"

#include <velkRuntime/core/function_table.h>
#include <velkRuntime/core/game_overrides.h>

#include <cmath>

namespace velk::input::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Thirteen of the library's fifteen entry points. The other two, 0x2f'6950 and 0x2f'7880, appear
// below as bare addresses, and the last one decides how AllFunctionsOrNone cuts the table short.
constexpr uint32_t kPoll = 0x2f'6ce0, kInfo = 0x2f'6d38, kOpen = 0x2f'6e20, kClose = 0x2f'6ee0;
constexpr uint32_t kGetProperty = 0x2f'6f68, kSetProperty = 0x2f'7038, kState = 0x2f'70e0;
constexpr uint32_t kDownload = 0x2f'72a8, kUpdate = 0x2f'7408, kStart = 0x2f'7550, kStop = 0x2f'7660;
constexpr uint32_t kStopList = 0x2f'76e8, kUnload = 0x2f'77f8;
// Results as the tests expect them: kBad for a wrong handle, effect id, count or null pointer,
// kNoWheel for a unit with nothing behind it, kAlreadyOpen for a second open without a close.
constexpr uint32_t kBad = 0x8000'0004, kNoWheel = 0x8000'0002, kAlreadyOpen = 0x8000'0005, kNoInput = 0x8000'0006;

// Does nothing: it only has an address of its own, so a test can tell a restored table entry from
// a cleared one.
void marker(uint8_t*, R5900Context*, PS2Runtime*) {}

// Calls the wheel library the way guest code does, through the function table, and looks at both
// ends: the records written to guest memory and the ForceState published on the host side.
class WheelLibrary : public InputTest {
 protected:
  // Every test starts with no function at the library's addresses. The tests recognise an
  // installation by hasGuestFunction, so an entry left by an earlier test would pass for a new
  // one.
  void SetUp() override {
    InputTest::SetUp();
    fillGuestFunctionTable(kGameTableBase, kGameTableEnd, nullptr, 0);
    for (const WheelLibraryFunction& function : wheelLibraryFunctions()) runtime.replaceGuestFunction(function.address, nullptr);
  }

  // The game's boot ELF is loaded: its overrides apply.
  void loadTheGame() { applyGameOverrides(&runtime, "cdrom0:\\SLES_913.57", 0x10'0008, 0, false); }

  // Calls one library function as the game would: arguments in the guest registers, a return
  // address in ra, the function found by its guest address, the result from v0. Call loadTheGame()
  // first, since SetUp leaves these addresses empty. The result is unsigned, so the tests cast it
  // before comparing it with the signed kGuestRecordFault.
  uint32_t lg(uint32_t address, std::initializer_list<uint32_t> words) {
    args(words);
    ctx.gpr[kRegRa].u64[0] = 0x10'1234;
    runtime.lookupGuestFunction(address)(rdram, &ctx, &runtime);
    // A native replacement has to set pc to ra itself; otherwise the guest would not resume after
    // the call.
    EXPECT_EQ(ctx.pc, 0x10'1234u) << "returns to its caller";
    return ctx.gpr[kRegV0].u32[0];
  }

  // A real wheel behind the controls, polled by one pad report.
  void plugWheel() {
    devices->joysticks = {"Logitech G29 Driving Force Racing Wheel"};
    devices->wheelIndex = 0;
    // A released pedal reads 1.0 and the value falls as it is pressed. An axis left at 0 would
    // count as half pressed.
    devices->wheelState.axes[1] = 1.0f;  // pedals at rest
    devices->wheelState.axes[5] = 1.0f;
    poll();
  }
  // Building a pad report is what samples the devices, so a test that changes wheelState polls
  // again before it asks the library for the state.
  void poll() {
    PadReport report{};
    ASSERT_TRUE(buildPadReport(0, 0, report.data(), report.size()));
  }

  // A 60-byte force effect record at `address`.
  void putEffect(uint32_t address, std::initializer_list<std::pair<size_t, int32_t>> words, uint8_t kind) {
    // Clearing first makes each word not listed zero. Offsets are in bytes, and the words go in
    // after the kind, so a word at offset 0 would overwrite it.
    std::memset(host(address), 0, 60);
    host(address)[0] = kind;
    for (const auto& [offset, value] : words) putWord(address + static_cast<uint32_t>(offset), static_cast<uint32_t>(value));
  }

  // Returns a copy taken under the state's mutex, so a test can go on calling the library while it
  // holds the list. The copy does not follow later changes; call again after each step.
  std::vector<HostForceEffect> published(int32_t* version = nullptr, int32_t* gain = nullptr, bool* centring = nullptr) {
    ForceState& state = forceState();
    std::lock_guard lock(state.mutex);
    if (version) *version = state.version;
    if (gain) *gain = state.gain;
    if (centring) *centring = state.centring;
    return state.effects;
  }
};

// The overrides are chosen by the name of the boot ELF. The other name comes first, while the
// table is still empty, so its check cannot be satisfied by a leftover of the real installation.
TEST_F(WheelLibrary, TheGamesBootElfGetsAll15Functions) {
  applyGameOverrides(&runtime, "VXRA_000.01", 0x10'0008, 0, false);
  EXPECT_FALSE(runtime.hasGuestFunction(kOpen)) << "another program keeps its own";
  EXPECT_FALSE(nativeWheelMode());
  loadTheGame();
  for (const WheelLibraryFunction& function : wheelLibraryFunctions())
    EXPECT_EQ(runtime.lookupGuestFunction(function.address), function.function) << function.name;
  // A fixed count, because the loop above would also pass on a shorter list.
  EXPECT_EQ(wheelLibraryFunctions().size(), 15u);
  EXPECT_TRUE(nativeWheelMode());
}

// The table is cut at 0x2f'7800: kUnload at 0x2f'77f8 still fits, 0x2f'7880 does not. The
// installation therefore fails after other functions could be replaced, and has to undo them.
TEST_F(WheelLibrary, AllFunctionsOrNone) {
  // The table ends before the last function.
  fillGuestFunctionTable(kGameTableBase, 0x2f'7800, nullptr, 0);
  // One slot is occupied beforehand, so that putting back the previous function differs from
  // merely emptying the slot.
  runtime.replaceGuestFunction(0x2f'6950, marker);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(installWheelLibraryHooks(&runtime));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("[pad] volante nativo: no se pudo sustituir alguna funcion de liblgdev\n"), std::string::npos);
  EXPECT_EQ(runtime.lookupGuestFunction(0x2f'6950), marker) << "the replaced ones are put back";
  for (uint32_t address : {kPoll, kOpen, kUnload}) EXPECT_FALSE(runtime.hasGuestFunction(address));
  EXPECT_FALSE(nativeWheelMode()) << "the game keeps its own wheel library";
  fillGuestFunctionTable(kGameTableBase, kGameTableEnd, nullptr, 0);
}

// Both variables are set to show which wins: the stick setting keeps the library out even though a
// fake wheel is asked for.
TEST_F(WheelLibrary, TheWheelAsAStickReplacesNothing) {
  ::setenv("VEXRA_VOLANTE_STICK", "1", 1);
  ::setenv("VEXRA_VOLANTE_FALSO", "mando", 1);
  ::testing::internal::CaptureStderr();
  loadTheGame();
  // Compared whole, not searched, so a further message about the fake wheel would fail here.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[pad] volante como stick (VEXRA_VOLANTE_STICK)\n");
  EXPECT_FALSE(runtime.hasGuestFunction(kOpen));
  EXPECT_FALSE(nativeWheelMode());
}

TEST_F(WheelLibrary, WithoutAWheelTheGameSeesNone) {
  loadTheGame();
  // The result and the change flag are separate: poll returns 0 both times, while the word it
  // writes goes from 1 to 0.
  EXPECT_EQ(lg(kPoll, {0x30'0000}), 0u);
  EXPECT_EQ(word(0x30'0000), 1u) << "the first poll reports a change";
  EXPECT_EQ(lg(kPoll, {0x30'0000}), 0u);
  EXPECT_EQ(word(0x30'0000), 0u);
  EXPECT_EQ(lg(kOpen, {0, 0x30'0004}), kNoWheel);
  // A refused open still writes the handle, as -1, so the game does not go on with an old value in
  // that word.
  EXPECT_EQ(word(0x30'0004), 0xFFFF'FFFFu);
  EXPECT_EQ(lg(kInfo, {0, 0x30'0010}), kNoWheel);
  EXPECT_EQ(lg(kPoll, {0}), kBad);
  EXPECT_EQ(lg(0x2f'6950, {}), 0u);
  EXPECT_EQ(lg(0x2f'7880, {}), 0u);
}

TEST_F(WheelLibrary, HandlesTheDeviceRecordAndStateRecords) {
  loadTheGame();
  plugWheel();
  EXPECT_EQ(lg(kPoll, {0x30'0000}), 0u);
  EXPECT_EQ(word(0x30'0000), 1u);
  EXPECT_EQ(lg(kOpen, {1, 0x30'0004}), kNoWheel) << "unit 1";
  EXPECT_EQ(word(0x30'0004), 0xFFFF'FFFFu);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(lg(kOpen, {0, 0x30'0004}), 0u);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(word(0x30'0004), 0x10u);
  EXPECT_NE(said.find("[pad] el juego abre el volante nativo (Driving Force Pro, handle 0x10)\n"), std::string::npos);
  // The factor is grados_volante over giro: 900 / 200 = 4.50. It multiplies the steering of a real
  // wheel in the state record checked below.
  EXPECT_NE(said.find("[pad] volante nativo: giro = 200 grados de tope a tope sobre grados_volante = 900 (x4.50)\n"),
            std::string::npos)
      << said;
  // A second open fails but still hands out the handle in use.
  EXPECT_EQ(lg(kOpen, {0, 0x30'0008}), kAlreadyOpen);
  EXPECT_EQ(word(0x30'0008), 0x10u);

  EXPECT_EQ(lg(kInfo, {0, 0x30'0010}), 0u);
  // Six words, the last being the open handle. That word, at 0x30'0024, is read again after the
  // close.
  for (uint32_t i = 0; i < 6; ++i)
    EXPECT_EQ(word(0x30'0010 + 4 * i), (std::array<uint32_t, 6>{18, 2024, 7, 0, 0, 0x10})[i]) << i;

  // The wheel turned a little left, brake half, cross and the hat right.
  devices->wheelState.axes[0] = -0.05f;
  // Half way between released (1) and fully pressed (-1), so the brake is 0.5 before its dead
  // zone.
  devices->wheelState.axes[5] = 0.0f;
  devices->wheelState.buttons[0] = true;
  devices->wheelState.pov = 9000;
  poll();
  putWord(0x30'0040, 0x10);
  putWord(0x30'0044, 0x20);
  // A fill that neither expected record contains in full, so both have to be written by the call,
  // the one for the bad handle included.
  std::memset(host(0x30'0100), 0xEE, 48);
  // Handles are taken one by one: the wrong one makes the whole call return kBad, yet the record
  // of the good one is filled in.
  EXPECT_EQ(lg(kState, {2, 0x30'0040, 1, 0x30'0100}), kBad) << "the second handle is wrong";
  // Steering is -0.05 x 4.5 = -0.225. The brake loses a 2% dead zone and is stretched back to the
  // full range: (0.5 - 0.02) / 0.98, about 0.49. Button 0 becomes bit 0.
  const NativeWheelInput expected{-0.225f, 0.0f, (0.5f - 0.02f) / 0.98f, 9000, 1};
  const std::array<uint8_t, 24> record = guestWheelStateRecord(&expected);
  EXPECT_EQ(bytes(0x30'0100, 24), Bytes(record.begin(), record.end()));
  // The record of a refused handle is 0xFF followed by zeros.
  EXPECT_EQ(bytes(0x30'0118, 24), (Bytes{0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(lg(kState, {5, 0x30'0040, 1, 0x30'0100}), kBad) << "at most four";
  EXPECT_EQ(lg(kState, {1, 0x30'0040, 0, 0x30'0100}), kBad);

  EXPECT_EQ(lg(kClose, {0x20}), kBad);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(lg(kClose, {0x10}), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[pad] el juego cierra el volante nativo (handle 0x10)\n");
  // Info needs no open handle: it still succeeds after the close, and only its handle word turns
  // to -1.
  EXPECT_EQ(lg(kInfo, {0, 0x30'0010}), 0u);
  EXPECT_EQ(word(0x30'0024), 0xFFFF'FFFFu) << "closed: no handle";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(lg(kOpen, {0, 0x30'0004}), 0u);
  ::testing::internal::GetCapturedStderr();
  // Handles grow by 0x10 and are not reused at once, so the closed 0x10 does not come to mean the
  // new opening.
  EXPECT_EQ(word(0x30'0004), 0x20u) << "a new handle for each open";
}

// Follows two effects through download, start, update, stop and unload, reading the published list
// after the steps that change it. The steps depend on one another: the ids and start counts come
// from the calls before.
TEST_F(WheelLibrary, EffectsArePublishedForTheWheel) {
  ::setenv("VEXRA_VOLANTE_FALSO", " 0.25 , 1 , 0 ", 1);
  ::testing::internal::CaptureStderr();
  loadTheGame();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "[pad] volante nativo del juego: Driving Force Pro (falso: VEXRA_VOLANTE_FALSO= 0.25 , 1 , 0 )\n"),
            std::string::npos);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(lg(kOpen, {0, 0x30'0004}), 0u);
  // A fake steering value is used as given: 0.25 is not multiplied by the 4.5 a real wheel would
  // get.
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(" (VEXRA_VOLANTE_FALSO: la direccion falsa no se escala)"),
            std::string::npos);
  int32_t version = 0, gain = 0;
  bool centring = false;
  EXPECT_TRUE(published(&version, &gain, &centring).empty());
  EXPECT_EQ(gain, 255);
  EXPECT_FALSE(centring) << "property 2 starts at 0";

  // A constant force of 255 pushing at 90 degrees for 2 s.
  putEffect(0x40'0000, {{4, 2000}, {12, 255}, {16, 90}}, 0);
  EXPECT_EQ(lg(kDownload, {0x10, 0x30'0010, 0x40'0000}), 0u);
  // An effect id holds the handle in its high half and a download counter in its low half: 0x10
  // and 1 give 0x0010'0001. The same record downloaded again is a separate effect with the next
  // number.
  EXPECT_EQ(word(0x30'0010), 0x0010'0001u);
  EXPECT_EQ(lg(kDownload, {0x10, 0x30'0014, 0x40'0000}), 0u);
  EXPECT_EQ(word(0x30'0014), 0x0010'0002u);
  // The same id twice in one list counts as two starts, seen below as a startCount of 2.
  putWord(0x30'0020, 0x0010'0001);
  putWord(0x30'0024, 0x0010'0001);
  EXPECT_EQ(lg(kStart, {2, 0x30'0020}), 0u) << "started twice";
  std::vector<HostForceEffect> effects = published();
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_EQ(effects[0].id, 0x0010'0001u);
  EXPECT_EQ(effects[0].parameters.kind, HostForceEffect::kConstant);
  // The game's 0-255 becomes 0-10000, with sin(90) = 1 leaving it whole. The time goes from
  // milliseconds to microseconds: 2000 becomes 2'000'000.
  EXPECT_EQ(effects[0].parameters.magnitude, 10000);
  EXPECT_EQ(effects[0].parameters.duration, 2'000'000);
  EXPECT_TRUE(effects[0].playing);
  EXPECT_EQ(effects[0].startCount, 2);
  EXPECT_FALSE(effects[1].playing);

  putEffect(0x40'0100, {{4, -1}, {12, -128}, {16, 90}}, 0);
  // Update takes the effect id alone, with no handle argument.
  EXPECT_EQ(lg(kUpdate, {0x0010'0001, 0x40'0100}), 0u);
  EXPECT_EQ(lg(kUpdate, {0x0010'0009, 0x40'0100}), kBad);
  effects = published();
  // -128 x 10000 / 255 = -5019.6, rounded to -5020. A time of exactly -1 means no end and passes
  // through as -1.
  EXPECT_EQ(effects[0].parameters.magnitude, -5020);
  EXPECT_EQ(effects[0].parameters.duration, -1);
  EXPECT_TRUE(effects[0].playing) << "an update keeps it playing";

  EXPECT_EQ(lg(kStop, {0x0010'0001}), 0u);
  // Stopping keeps the effect in the list; only unloading removes it, which is why one entry is
  // left further down.
  EXPECT_FALSE(published()[0].playing);
  putWord(0x30'0030, 0x0010'0002);
  putWord(0x30'0034, 0x0099'0001);
  EXPECT_EQ(lg(kStopList, {2, 0x30'0030}), kBad) << "one id is unknown; the other is still stopped";
  EXPECT_EQ(lg(kUnload, {0x0010'0002}), 0u);
  EXPECT_EQ(lg(kUnload, {0x0010'0002}), kBad);
  EXPECT_EQ(published().size(), 1u);

  // Properties: 2 (the wheel's own spring) and 3 (gain) republish, 4 and 5
  // are only kept, 6 is refused.
  EXPECT_EQ(lg(kSetProperty, {0x10, 3, 128}), 0u);
  EXPECT_EQ(lg(kSetProperty, {0x10, 2, 1}), 0u);
  published(&version, &gain, &centring);
  EXPECT_EQ(gain, 128);
  EXPECT_TRUE(centring);
  // The version shows whether something was republished: storing property 4 must leave it alone.
  const int32_t before = version;
  EXPECT_EQ(lg(kSetProperty, {0x10, 4, 77}), 0u);
  published(&version);
  EXPECT_EQ(version, before);
  EXPECT_EQ(lg(kGetProperty, {0x10, 4, 0x30'0040}), 0u);
  EXPECT_EQ(word(0x30'0040), 77u);
  EXPECT_EQ(lg(kSetProperty, {0x10, 6, 1}), kBad);
  EXPECT_EQ(lg(kGetProperty, {0x10, 1, 0x30'0040}), kBad);

  // The fixed fake wheel reads as the state record.
  putWord(0x30'0050, 0x10);
  EXPECT_EQ(lg(kState, {1, 0x30'0050, 1, 0x30'0060}), 0u);
  // Little-endian 16-bit values: 0.25 x 32767 rounds to 8192 (0x2000), and brake minus throttle, 0
  // - 1, gives -32767 (0x8001).
  EXPECT_EQ(bytes(0x30'0060, 6), (Bytes{0, 0, 0x00, 0x20, 0x01, 0x80})) << "steer 8192, pedals -32767";

  // Closing empties the list and turns the centring spring back on.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(lg(kClose, {0x10}), 0u);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(published(&version, &gain, &centring).empty());
  // The close also drops the gain of 128 set above, so the next opening does not inherit it.
  EXPECT_EQ(gain, 255);
  EXPECT_TRUE(centring);
}

TEST_F(WheelLibrary, DownloadsRefusedAndTheCounterWraps) {
  ::setenv("VEXRA_VOLANTE_FALSO", "mando", 1);
  ::setenv("VEXRA_VOLANTE_DIAG", "1", 1);
  ::testing::internal::CaptureStderr();
  loadTheGame();
  ASSERT_EQ(lg(kOpen, {0, 0x30'0004}), 0u);
  // Kind 9 is one past the last kind the conversion knows. No effect is created, hence the id 0x0
  // in the logged line, where the time of -1 reads as "inf".
  putEffect(0x40'0000, {{4, -1}}, 9);
  EXPECT_EQ(lg(kDownload, {0x10, 0x30'0010, 0x40'0000}), kBad);
  EXPECT_EQ(lg(kDownload, {0x20, 0x30'0010, 0x40'0000}), kBad) << "wrong handle";
  EXPECT_EQ(lg(kDownload, {0x10, 0, 0x40'0000}), kBad);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("[volante] VEXRA_VOLANTE_DIAG: se escriben las ordenes de fuerza del juego\n"), std::string::npos);
  EXPECT_NE(said.find(" carga id=0x0 tipo 9 desconocido duracion=inf (error)\n"), std::string::npos) << said;
}

TEST_F(WheelLibrary, TheEffectCounterWrapsAfter65535Downloads) {
  ::setenv("VEXRA_VOLANTE_FALSO", "mando", 1);
  ::testing::internal::CaptureStderr();
  loadTheGame();
  ASSERT_EQ(lg(kOpen, {0, 0x30'0004}), 0u);
  ::testing::internal::GetCapturedStderr();
  putEffect(0x40'0000, {{4, 100}, {12, 40}}, 2);
  // Each effect is unloaded before the next download, so the list stays short while the counter
  // climbs to 0xFFFF.
  for (int i = 0; i < 65535; ++i) {
    lg(kDownload, {0x10, 0x30'0010, 0x40'0000});
    lg(kUnload, {word(0x30'0010)});
  }
  EXPECT_EQ(word(0x30'0010), 0x0010'FFFFu);
  EXPECT_EQ(lg(kDownload, {0x10, 0x30'0010, 0x40'0000}), 0u);
  // The counter goes from 0xFFFF to 1 and skips 0, so the low half of an id is not 0.
  EXPECT_EQ(word(0x30'0010), 0x0010'0001u) << "after 65535 downloads the counter starts again";
}

TEST_F(WheelLibrary, ThePadAsAFakeWheel) {
  ::setenv("VEXRA_VOLANTE_FALSO", "mando", 1);
  // The keys pressed below reach the pad through the control bindings, so the default ones are
  // written before anything is read.
  writeControls(std::string(defaultControlsText()));
  ::testing::internal::CaptureStderr();
  loadTheGame();
  ASSERT_EQ(lg(kOpen, {0, 0x30'0004}), 0u) << "a fake wheel is always there";
  ::testing::internal::GetCapturedStderr();
  devices->keys = {host::Key::X, host::Key::Right};  // cross and right
  // The fake wheel is fed by pad reports, so the game's pad calls have to run up to a scePadRead
  // before kState can show the keys. Press mode is entered because the throttle comes from the
  // pressure of cross.
  ASSERT_EQ(call(scePadPortOpen, {0, 0, 0}), 1);
  ASSERT_EQ(call(scePadSetMainMode, {0, 0, 1, 0}), 1);
  ASSERT_EQ(call(scePadEnterPressMode, {0, 0}), 1);
  ASSERT_EQ(call(scePadRead, {0, 0, 0x20'0000}), 1);
  putWord(0x30'0050, 0x10);
  EXPECT_EQ(lg(kState, {1, 0x30'0050, 1, 0x30'0060}), 0u);
  // Each key acts twice: cross is button 0 and full throttle, right is full steering and the hat
  // at 9000.
  const NativeWheelInput expected{1.0f, 1.0f, 0.0f, 9000, 1};
  const std::array<uint8_t, 24> record = guestWheelStateRecord(&expected);
  EXPECT_EQ(bytes(0x30'0060, 24), Bytes(record.begin(), record.end()));
}

TEST_F(WheelLibrary, RecordsThatLeaveGuestMemory) {
  ::setenv("VEXRA_VOLANTE_FALSO", "0,0,0", 1);
  ::testing::internal::CaptureStderr();
  loadTheGame();
  ::testing::internal::GetCapturedStderr();
  // A word here would end at 0x0400'0002. Each address in this test starts below 0x0400'0000 with
  // a record that runs past it, such as 24 bytes from 0x03FF'FFF0.
  const uint32_t edge = 0x03FF'FFFE;
  EXPECT_EQ(static_cast<int32_t>(lg(kOpen, {0, edge})), kGuestRecordFault);
  EXPECT_EQ(static_cast<int32_t>(lg(kPoll, {edge})), kGuestRecordFault);
  ::testing::internal::CaptureStderr();
  // Had the failed open kept its handle, this one would return kAlreadyOpen.
  ASSERT_EQ(lg(kOpen, {0, 0x30'0004}), 0u) << "the failed open changed nothing";
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(static_cast<int32_t>(lg(kInfo, {0, 0x03FF'FFF0})), kGuestRecordFault);
  putWord(0x30'0050, 0x10);
  EXPECT_EQ(static_cast<int32_t>(lg(kState, {1, 0x30'0050, 1, 0x03FF'FFF0})), kGuestRecordFault);
  EXPECT_EQ(static_cast<int32_t>(lg(kDownload, {0x10, 0x30'0010, 0x03FF'FFF0})), kGuestRecordFault);
  EXPECT_EQ(static_cast<int32_t>(lg(kStart, {4, 0x03FF'FFF8})), kGuestRecordFault);
  EXPECT_TRUE(published().empty());
}

TEST(WheelRecords, PedalsHatAndButtons) {
  struct Case {
    NativeWheelInput input;
    Bytes head;  // bytes 0-5
    uint8_t hat;
  };
  // Steering is clamped (-2 gives -32767) and equal pedals cancel to 0. The hat is the angle in
  // steps of 4500, rounded and wrapped: 35999 rounds to step 8, which is 0 again, and 22500 is 5.
  // A centred hat, -1, gives 0xFF.
  const Case cases[] = {
      {{0.0f, 0.0f, 1.0f, 4500, 0}, {0, 0, 0, 0, 0xFF, 0x7F}, 1},
      {{1.0f, 1.0f, 0.0f, 35999, 0}, {0, 0, 0xFF, 0x7F, 0x01, 0x80}, 0},
      {{-2.0f, 0.5f, 0.5f, -1, 0}, {0, 0, 0x01, 0x80, 0, 0}, 0xFF},
      {{0.0f, 0.0f, 0.0f, 22500, 0xFFFF}, {0, 0, 0, 0, 0, 0}, 5},
  };
  for (const Case& c : cases) {
    const std::array<uint8_t, 24> record = guestWheelStateRecord(&c.input);
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 6), c.head);
    EXPECT_EQ(record[18], c.hat);
    EXPECT_EQ(record[19], 0xFF);
  }
  const NativeWheelInput buttons{0, 0, 0, -1, 0xFFFF};
  const std::array<uint8_t, 24> record = guestWheelStateRecord(&buttons);
  // Only the low twelve buttons reach the record; the top four of 0xFFFF are dropped.
  EXPECT_EQ(Bytes(record.begin() + 20, record.end()), (Bytes{0, 0, 0xFF, 0x0F})) << "(buttons & 0xFFF) << 16";
  const NativeWheelInput half{0, 0.5f, 0, -1, 0};
  const std::array<uint8_t, 24> throttle = guestWheelStateRecord(&half);
  // The product is 32767.5, so rounding gives 32768 where truncation would give 32767.
  EXPECT_EQ(throttle[14] | (throttle[15] << 8), 32768) << "lroundf(0.5 x 65535)";
}

TEST(WheelRecords, FakeWheelText) {
  NativeWheelInput input;
  ASSERT_TRUE(parseFakeWheel("  -0.5 , 1 ,0  ", input));
  EXPECT_FLOAT_EQ(input.steer, -0.5f);
  EXPECT_FLOAT_EQ(input.throttle, 1.0f);
  EXPECT_FLOAT_EQ(input.brake, 0.0f);
  // Exactly three numbers separated by commas: too few, another separator, a trailing comma, a
  // letter or an empty field refuses the whole text.
  for (const char* bad : {"0.5,1", "0.5;1;0", "0.5,1,0,", "a,1,0", "0.5,,0", ""})
    EXPECT_FALSE(parseFakeWheel(bad, input)) << bad;
}

// The counterpart of putEffect without guest memory, with the same byte offsets. The cases that
// leave words out rely on those words being zero.
GuestForceEffect guestEffect(uint8_t kind, std::initializer_list<std::pair<size_t, int32_t>> words) {
  GuestForceEffect effect;
  effect.bytes[0] = kind;
  for (const auto& [offset, value] : words) std::memcpy(effect.bytes.data() + offset, &value, 4);
  return effect;
}

TEST(WheelRecords, TheGamesEffectsInTheWheelDriversUnits) {
  // Constant: magnitude x sin(direction), inverted on request, the envelope at 20.
  auto c = convertForceFeedbackEffect(guestEffect(0, {{4, -5}, {12, 300}, {16, 270}, {20, 10}, {24, 300}}), true, 1);
  EXPECT_EQ(c.kind, HostForceEffect::kConstant);
  // The 300 is first limited to 255; sin(270) and the inversion each change the sign, so it ends
  // positive.
  EXPECT_EQ(c.magnitude, 10000) << "255 x -1 x -1";
  // The longest time is 4'294'967 ms, the last whole millisecond whose microseconds fit in 32
  // unsigned bits. -5 and 9'000'000 ms both end there, unlike -1, which stays endless.
  EXPECT_EQ(c.duration, 4'294'967'000) << "a negative time is the longest";
  EXPECT_TRUE(c.hasEnvelope);
  EXPECT_EQ(c.attackTime, 10'000);
  EXPECT_EQ(c.attackLevel, 10000);
  EXPECT_EQ(convertForceFeedbackEffect(guestEffect(0, {{12, 255}, {16, 180}}), false, 1).magnitude, 0);
  EXPECT_FALSE(convertForceFeedbackEffect(guestEffect(0, {{12, 255}}), false, 1).hasEnvelope);
  EXPECT_EQ(convertForceFeedbackEffect(guestEffect(0, {{4, 9'000'000}}), false, 1).duration, 4'294'967'000);
  EXPECT_EQ(convertForceFeedbackEffect(guestEffect(0, {{12, 255}, {16, 30}}), false, 1).magnitude, 5000);

  // Ramp: the direction at 20.
  auto r = convertForceFeedbackEffect(guestEffect(1, {{12, -255}, {16, 51}, {20, 90}}), false, 1);
  EXPECT_EQ(r.kind, HostForceEffect::kRamp);
  EXPECT_EQ(r.rampStart, -10000);
  // 51 x 10000 / 255 = 2000. Both ends of the ramp are multiplied by the sine of the direction,
  // here 1.
  EXPECT_EQ(r.rampEnd, 2000);
  EXPECT_FALSE(r.hasEnvelope);

  // Periodic: |k| x magnitude, a negative k turns the phase half a turn.
  auto p = convertForceFeedbackEffect(
      guestEffect(3, {{12, 200}, {16, 270}, {20, 5}, {24, -90}, {28, 127}, {32, 0}, {40, 20}, {44, 255}}), false, 1);
  EXPECT_EQ(p.kind, HostForceEffect::kSquare);
  EXPECT_EQ(p.magnitude, 7843);
  // k is -1 here, and the offset takes its sign: -127 x 10000 / 255 = -4980. The magnitude stays
  // positive because the phase carries the turn instead.
  EXPECT_EQ(p.offset, -4980);
  EXPECT_EQ(p.period, 16'000) << "at least 16 ms";
  EXPECT_EQ(p.phase, 9000) << "(270 x 100 + 18000) mod 36000";
  // A fade alone is enough for an envelope, as the attack alone was for the constant force.
  EXPECT_TRUE(p.hasEnvelope);
  EXPECT_EQ(p.fadeTime, 20'000);
  EXPECT_EQ(p.fadeLevel, 10000);
  EXPECT_EQ(convertForceFeedbackEffect(guestEffect(6, {}), false, 1).kind, HostForceEffect::kSawtoothDown);

  // Spring: in steering units, scaled by giro / grados_volante; never inverted.
  auto s = convertForceFeedbackEffect(
      guestEffect(7, {{12, 16384}, {16, 65536}, {20, 255}, {24, 128}, {28, 64}, {32, -300}}), true, 0.5);
  EXPECT_EQ(s.kind, HostForceEffect::kSpring);
  // The last argument scales positions only: 5000 x 0.5 = 2500 for the offset and 10000 x 0.5 =
  // 5000 for the dead band. Saturations and coefficients are not scaled.
  EXPECT_EQ(s.offset, 2500);
  EXPECT_EQ(s.deadBand, 5000);
  EXPECT_EQ(s.positiveSaturation, 10000);
  EXPECT_EQ(s.negativeSaturation, 5020);
  // Coefficients count double against saturations: 64 x 20000 / 255 = 5020, the same as a
  // saturation of 128. The -300 is limited to -10000.
  EXPECT_EQ(s.positiveCoefficient, 5020);
  EXPECT_EQ(s.negativeCoefficient, -10000);
  EXPECT_EQ(convertForceFeedbackEffect(guestEffect(8, {}), false, 1).kind, HostForceEffect::kDamper);
  // kNone is how an unknown kind is reported.
  EXPECT_EQ(convertForceFeedbackEffect(guestEffect(9, {}), false, 1).kind, HostForceEffect::kNone);
}

TEST(WheelRecords, ThePadAsAWheel) {
  uint8_t pad[16] = {};
  const uint16_t held = kPadSquare | kPadR2 | kPadUp | kPadLeft;
  // Pad button bits are 0 while held, so the mask is inverted before it is split into two bytes.
  pad[2] = static_cast<uint8_t>(~held & 0xFF);
  pad[3] = static_cast<uint8_t>(~held >> 8);
  pad[6] = 0;
  // A pressure for cross without its button bit, which must not open the throttle.
  pad[14] = 200;
  pad[15] = 51;
  NativeWheelInput wheel = padReportToWheelState(pad);
  // Square is wheel button 1 and R2 is button 9; the directions go to the hat and set no button.
  EXPECT_EQ(wheel.buttons, (1u << 1) | (1u << 9));
  EXPECT_EQ(wheel.pov, 31500);
  EXPECT_FLOAT_EQ(wheel.steer, -1.0f);
  EXPECT_FLOAT_EQ(wheel.throttle, 0.0f) << "cross is not held";
  // Square is held, so its pressure counts: 51 / 255 = 0.2.
  EXPECT_FLOAT_EQ(wheel.brake, 0.2f);
  // 128 is the stick's centre and must give exactly 0, although the byte's range is not symmetric
  // around it.
  pad[6] = 128;
  pad[2] = pad[3] = 0xFF;
  wheel = padReportToWheelState(pad);
  EXPECT_FLOAT_EQ(wheel.steer, 0.0f);
  EXPECT_EQ(wheel.pov, -1);
}

// Hundredths of a degree clockwise from up: the eight directions at 45-degree
// steps, nothing held centred.
TEST(WheelRecords, DirectionsAsAnAngle) {
  struct Case {
    bool up, right, down, left;
    int32_t angle;
  };
  // Each angle divided by 4500 is the hat step that guestWheelStateRecord writes: 31500 for up and
  // left is step 7.
  const Case cases[] = {
      {false, false, false, false, -1}, {true, false, false, false, 0},     {true, true, false, false, 4500},
      {false, true, false, false, 9000}, {false, true, true, false, 13500}, {false, false, true, false, 18000},
      {false, false, true, true, 22500}, {false, false, false, true, 27000}, {true, false, false, true, 31500},
  };
  for (const Case& c : cases)
    EXPECT_EQ(povFromDirections(c.up, c.right, c.down, c.left), c.angle)
        << c.up << c.right << c.down << c.left;
}

}  // namespace
}  // namespace velk::input::testing
