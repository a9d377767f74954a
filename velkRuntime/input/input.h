#pragma once
// velk_input: the game's pads and wheels on the PC. The game's pad library
// calls are answered from reports built out of the user's controls
// (controles.ini) over the keyboard, gamepads, a DualSense and a steering
// wheel; the game's vibration commands make the pads rumble; the game's own
// wheel library is replaced so that the game drives a real wheel's forces.
//
// Contents, by implementing file:
//   input_types.h        the records (PadState, PadReport, ControlsConfig, WheelState, ...)
//   input_devices.h      the device interface the unit reads and drives
//   host_devices.cpp     that interface over velk::host (SDL); the published keyboard
//   input_state.cpp      the unit's process-wide state, its devices, its clock
//   pad_library.cpp      the pad library's 29 handlers and the ports they keep
//   pad_block.cpp        the guest pad block; the fallback pad and keys
//   input_handlers.cpp   the binding of the handlers to their library names
//   controls_default.cpp the built-in controles.ini
//   controls_parser.cpp  the controls file's syntax: lines, sections, inputs
//   controls_file.cpp    where the file lives, loading, checks, the wheel choice
//   pad_report.cpp       bindings evaluated into the pad report, players 1 and 2
//   pad_services.cpp     player 1 for the host side, port 2, vibration, the
//                        input block, held buttons, the trace, neighbours
//   rumble.cpp           vibration strength and pad rumble
//   dualsense.cpp        DualSense reports (builders, CRC-32, parser) and its link
//   wheel_device.cpp     the wheel: choice, opening, polling, pad vibration
//   wheel_effects.cpp    the game's forces mirrored onto the wheel
//   wheel_records.cpp    the game wheel library's records and conversions
//   wheel_library.cpp    the game's wheel library replaced (15 functions)
//
// Threads: the pad library, the report, rumble and the wheel run on the game
// thread; the presentation features and the options menu read player 1 on
// the main thread. Locks, never nested except in the stated order: the pad
// ports lock before the network host's lock (port 2's check); the native
// wheel mutex before the ForceState mutex; the wheel-effects lock before the
// ForceState mutex.

#include "input/input_devices.h"
#include "input/input_types.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class PS2Runtime;
struct R5900Context;

namespace velk::input {

// --- input_state.cpp ------------------------------------------------------------------
// The devices the unit reads; the program's own (makeHostInputDevices) are
// put in on first use unless something was set before. Null: no devices.
void setInputDevices(std::shared_ptr<InputDevices> devices);
std::shared_ptr<InputDevices> inputDevices();
// Seconds on the steady clock; tests put a clock of their own in (null
// restores the steady clock).
void setInputClock(double (*now)());
double inputNow();
// Seconds since the program started (the "t=" of the wheel's lines).
double secondsSinceStart();
// Puts every process-wide record of the unit back to its state at start
// (ports, controls, wheel, rumble, the game wheel library). For tests, with
// no pad call running.
void resetInputState();

// --- host_devices.cpp: the keyboard of the window ---------------------------------------
// The window's key state, copied after each event poll (main thread) for the
// pad reads of the game thread; the first copy also marks the window ready.
void publishHostKeyboard(const host::KeyboardState& keys);

// --- input_handlers.cpp -------------------------------------------------------------------
// Installs the pad library's handlers behind their rows of the library-name
// table (once at start-up). Returns the number installed.
size_t installInputHandlers();
std::vector<std::string_view> inputHandlerNames();

// --- pad_library.cpp -----------------------------------------------------------------------
void scePadInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadInit2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadPortOpen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadPortClose(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadGetState(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadGetReqState(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadSetReqState(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadReqIntToStr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadStateIntToStr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadInfoMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadSetMainMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadInfoPressMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadEnterPressMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadExitPressMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadSetButtonInfo(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadGetButtonMask(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadInfoAct(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadSetActAlign(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadSetActDirect(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadInfoComb(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadGetDmaStr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadGetFrameCount(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadGetPortMax(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadGetSlotMax(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadGetModVersion(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadSetVrefParam(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadSetWarningLevel(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// The result of a wheel call whose guest record cannot be read or written
// whole (it leaves guest memory): nothing is touched.
inline constexpr int32_t kGuestRecordFault = -5;

// The body of scePadRead: the 32-byte block into `block` (host memory the
// caller checked); false when the port gives nothing.
bool padReadPort(int port, int slot, PS2Runtime* runtime, uint8_t* block, uint32_t address);
// Port 0 always; port 1 with VELK_MANDO2 or while port 2 has a player.
bool padPortEnabled(int port);
// A debugging hook: the override state replaces every pad read until cleared.
void padInjectRemoteState(uint16_t buttons, uint8_t leftX, uint8_t leftY, uint8_t rightX, uint8_t rightY);
void padClearInjectedState();
PadPortsSnapshot snapshotPadPorts();

// --- pad_block.cpp -----------------------------------------------------------------------------
void writeGuestPadBlock(uint8_t* block, const PadState& state, const PadPortState& port);
// The fallback when no report is built: the first gamepad, then fixed keys
// (the arrows, Z X C V, Q E 1 3, Enter, the shifts and controls; W A S D move
// the left stick in analogue mode).
void readFallbackPad(InputDevices& devices, PadState& state);
void readFallbackKeys(InputDevices& devices, PadState& state, bool analog);
// A stick byte from -1..1: lroundf((clamp(v) + 1) * 127.5).
uint8_t stickByte(float value);

// --- controls_default.cpp ------------------------------------------------------------------
// The built-in controles.ini (113 lines), written as is when the file is missing.
std::string_view defaultControlsText();
ControlsConfig defaultControls();

// --- controls_parser.cpp --------------------------------------------------------------------
// The 24 control names in control-number order ("select" ... "stick_der_abajo").
std::string_view controlName(int control);
int controlFromName(std::string_view name);  // -1 for another name
// Applies a file's text over a configuration; messages for bad lines.
void parseControls(std::string_view text, ControlsConfig& config, std::vector<std::string>& messages);
// One line of the [volante] section.
void parseControlLine(std::string_view key, std::string_view value, int line, WheelControls& wheel,
                      std::vector<std::string>& messages);
bool parseInputName(std::string_view text, PadBinding& binding);
// The key of a `tecla:` name, or Key::Unknown.
host::Key keyCodeFromName(std::string_view name);

// --- controls_file.cpp -----------------------------------------------------------------------
// The folder of the configuration files (start-up publishes it); controles.ini
// lives there, else beside the program.
void setControlsFolder(const std::filesystem::path& folder);
// The program's folder with its trailing separator, or "".
std::string executableFolder();
std::filesystem::path controlsFilePath();
// The configuration, loaded on first use (any thread; later callers wait).
const ControlsConfig& controlsConfig();
const WheelControls& wheelControls();
// Reads controles.ini, or writes the built-in text in its place when nothing
// is there (whole or not at all, never replacing a file that appears
// meanwhile). The folder's file is never read or written through a link; a
// link there, or a file that cannot be read, is reported and kept, and the
// run takes the built-in controls.
void loadControls(ControlsConfig& config);
void validateControls(ControlsConfig& config, bool noPhysicalPads, std::vector<std::string>& messages);
PlayerBindingSummary summarizePlayerBindings(const PlayerControls& player, bool present);
void setupWheel(const ControlsConfig& config);

// --- pad_report.cpp ------------------------------------------------------------------------------
// What one evaluation of a player's bindings reads.
struct PadSources {
  bool padAvailable = false;
  int32_t padIndex = -1;
  bool isDualSense = false;
  GamepadReading pad;
  DualSenseInput dualSense;
  WheelState wheel;
};
float applyDeadZone(float value, float deadZone);
float wheelAxisValue(float axis, char mode);
float wheelPedalValue(const WheelState& state, const WheelBinding& binding, float deadZone);
float evalBinding(const PadBinding& binding, const PlayerControls& player, const PadSources& sources,
                  InputDevices* devices);
// Every control's value: the largest of its bindings (keys skipped unless `withKeys`).
ControlValues evaluateControls(const PlayerControls& player, const PadSources& sources, InputDevices* devices,
                               bool withKeys);
// Player 1's gamepad: the DualSense when one answers, else the chosen gamepad.
PadSources playerOneSources(const PlayerControls& player, InputDevices* devices);
uint16_t buttonMaskFromControls(const ControlValues& values, const PlayerControls& player);
void writePadReport(PadReport& report, uint16_t mask, const ControlValues& values, const PlayerControls& player);
bool buildPadReport(int port, int slot, uint8_t* report, uint64_t size);
void buildPlayer2Report(PadReport& report);
// True while the host has the pad (a window holds the input, or photo mode
// is on): the game's reads then get nothing.
bool playerPhotoOrBlocked();

// --- pad_services.cpp ----------------------------------------------------------------------------
HostPadState readHostPadState();
MenuPadState readMenuPadState();
bool readNativeWheelInput(NativeWheelInput& out);
bool setPort2Connected(int port);
void setPadVibration(int port, float small, float big);
void setPadInputBlocked(bool blocked);
bool isPadInputBlocked();
// Player 1's pad buttons `mask` (bits = control numbers) pressed by a
// script, as a controller would press them, for `seconds` and until they
// have been read twice by whoever has the pad then (the game, or the window
// that holds the input), however slowly its frames come; the next hold
// takes their place. Their release says "[pad] guion: botones soltados".
void holdScriptedPadButtons(int32_t mask, double seconds);

// --- pad_chord.cpp: SELECT with START on player 1's pad, the options window's chord ------------
// Fed by both threads with the pad's own buttons (keys left out). It only
// watches: the game sees SELECT and START as the pad holds them, and the
// window's chord is both held together for the stated time.
void notePadChordButtons(uint16_t padButtons);
// One chord made since the last call (the options menu takes it every pass).
bool takePadChordPress();
// Who reads the held buttons: the game's report of player 1's port, the host's
// window (the options window, the disc prompt: readMenuPadState), or
// another host reader (the overlays), which never counts.
enum class HeldButtonsReader { Game, Window, Other };
// Applies the held buttons to control values (bits = control numbers).
void applyHeldScriptButtons(ControlValues& values, HeldButtonsReader reader);
// Trace flags of a report.
struct PadTraceSources {
  bool padAvailable = false;
  bool dualSense = false;
  bool wheelValid = false;
};
void logPadState(int port, const PadReport& report, const PadTraceSources& sources);
// The remote player's record as a report (bytes 2-20; the rest untouched).
void padRecordToReport(const NetplayPadRecord& record, PadReport& report);

// What the pad report asks of other units. Presentation: photo mode, the
// race camera (drawn in the last half second), the replay. Network play: a
// hosted game and its remote player's pad. Until those units set theirs,
// photo mode and the race camera are off, the replay is the host's replay
// flag and no network game is hosted.
struct PadNeighbours {
  bool (*photoModeActive)() = nullptr;
  bool (*raceCameraActive)() = nullptr;
  bool (*replayActive)() = nullptr;
  bool (*netplayActive)() = nullptr;
  bool (*netplayRemotePad)(NetplayPadRecord& record) = nullptr;
};
void setPadNeighbours(const PadNeighbours& neighbours);

// --- rumble.cpp ------------------------------------------------------------------------------------
// 0..100, from VELK_VIBRACION (default 100) unless the options menu set it.
int32_t vibrationStrength();
void setVibrationStrength(int32_t strength);
void enablePadRumble(bool on, bool noPhysicalPads);
// Player 1: the gamepad, the wheel's vibration and the DualSense.
void setPadRumble(float weak, float strong);
// Gamepad `index` alone (player 2); ignores the enable switch.
void setPadRumbleForPort(uint32_t index, float weak, float strong);
// Re-sends every running rumble before the pad lets it lapse (the game
// thread, every port-0 report).
void keepPadRumbleAlive();
bool padRumbleEnabled();
int32_t wheelVibration();
bool nativeWheelMode();
void setNativeWheelMode(bool on);

// --- dualsense.cpp ------------------------------------------------------------------------------------
// The rumble output report: USB (report 0x02, 48 bytes) or Bluetooth (report
// 0x31, 78 bytes, CRC-32 over 0xA2 and bytes 0-73 in bytes 74-77).
std::vector<uint8_t> buildDualSenseRumbleReport(bool bluetooth, uint8_t weak, uint8_t strong);
uint32_t dualSenseBluetoothCrc(const uint8_t* report, size_t length);
// An input report (0x31 over Bluetooth, 0x01 over USB); false for another id
// or a short report.
bool parseDualSenseReport(const uint8_t* report, size_t length, DualSenseInput& input);
// A DualSense read as a gamepad.
DualSenseInput dualSenseFromGamepad(const GamepadReading& reading);
// Player 1's DualSense: its reading (false without one) and its motors.
bool dualSenseState(DualSenseInput& input);
void setDualSenseRumble(int weak, int strong);

// --- wheel_device.cpp -----------------------------------------------------------------------------------
bool isWheelName(std::string_view productName);
std::vector<std::string> enumerateWheels();
bool initWheel(std::string_view setting);
std::string wheelName();
bool updateWheelForceFeedback(WheelState& state);
void stopWheelForcesAtExit();
// The shared effect list the game's wheel library publishes.
ForceState& forceState();

// --- wheel_effects.cpp ----------------------------------------------------------------------------------
void applyWheelEffects();
// A game effect in the host layer's units: levels x 32767 / 10000, times
// in milliseconds (endless stays endless), a square played as a sine, on the
// steering axis; `gain` (0..10000) scales the levels when the device has no
// gain of its own (10000 leaves them).
host::ForceEffect toHostEffect(const HostForceEffect::Parameters& effect, int32_t gain);
int32_t wheelEffectGain(int32_t gameGain);

// --- wheel_records.cpp ----------------------------------------------------------------------------------
// The game's 60-byte force record read as little-endian words.
struct GuestForceEffect {
  std::array<uint8_t, 60> bytes{};
  uint8_t kind() const { return bytes[0]; }
  int32_t word(size_t offset) const;
};
NativeWheelInput padReportToWheelState(const uint8_t* padData);
// A hat's or a D-pad's directions as the angle the wheel records hold, in
// hundredths of a degree clockwise from up (a pair of neighbours gives the
// diagonal between them), -1 with none held.
int32_t povFromDirections(bool up, bool right, bool down, bool left);
// The sine of a whole number of degrees, exact at the quarter turns (the
// game's effect directions are whole degrees).
double sineDegrees(int32_t degrees);
HostForceEffect::Parameters convertForceFeedbackEffect(const GuestForceEffect& effect, bool invert,
                                                       double steeringScale);
// The 24-byte state record of one handle (status 0 with input; 0x00FF and
// zeros without).
std::array<uint8_t, 24> guestWheelStateRecord(const NativeWheelInput* input);
std::string formatForceEffect(const GuestForceEffect& effect);
bool parseFakeWheel(std::string_view text, NativeWheelInput& input);

// --- wheel_library.cpp -----------------------------------------------------------------------------------
// The game's wheel library, at its addresses in the game's code.
struct WheelLibraryFunction {
  uint32_t address;
  const char* name;
  void (*function)(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
};
const std::vector<WheelLibraryFunction>& wheelLibraryFunctions();
// Replaces all 15 functions or none; the game then drives the wheel itself
// (nativeWheelMode). False when nothing was replaced.
bool installWheelLibraryHooks(PS2Runtime* runtime);
bool readWheelState(NativeWheelInput& input);
// After each port-0 pad read: the pad as a fake wheel (VEXRA_VOLANTE_FALSO=mando).
void queueFakeWheelInput(uint8_t* rdram, uint32_t address);

}  // namespace velk::input
