#pragma once
// velkRuntime/options: the player's PC settings.
//
// One table describes the 28 options (key in opciones.ini, VELK_* variable,
// defaults, accepted values, the comment written into the file). Start-up
// reads opciones.ini once, creates it when absent, and exports each value to
// its variable unless the player set that variable already; the rest of the
// system reads the variables. The options model is the in-memory copy that
// the options menu and the game's PC pages edit and save. Nothing here sees
// the host layer: the menu's window is drawn from the host side.
//
// Contents, by implementing file:
//   option_table.cpp     the option table, the superseded options, validation and value texts
//   options_file.cpp     parsing and writing opciones.ini, overrides, export, applyOptionsFile
//   (core/atomic_file.h: saveFileAtomically, by which opciones.ini is written)
//   options_model.cpp    OptionsModel and its store operations, page groups, hosting lock
//   (option_text.h: the trimming and case rules shared by the files above)
//   live_settings.cpp    applying changed settings to the running program, modes changed while playing
//   live_settings_runtime.cpp  the live setters of the units this build has
//   menu_script.cpp      the menu script's steps and the pad chords of its pad command
//   menu_state.cpp       the options menu's State, its lock and registration, opening, saving, hosting requests
//   menu_sections.cpp    the window's five sections, their rows and the value steps of a row
//   menu_input.cpp       the per-frame update: script, request file, HUD key, pad, exit key, live application
//   menu_commands.cpp    the menu commands of scripts and request files
//   game_bridge.cpp      what the game's PC pages call (any thread), the published option numbers
//
// The options window itself (Dear ImGui) is the host side's: window/options_window.h.

#include <core/atomic_file.h>
#include <core/display_presenter.h>
#include <host/host.h>
#include <input/input_types.h>

#include <string.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class PS2Runtime;

namespace velk {

// Defined by the presentation unit; the validator of `tamano_ventana` is its
// window-size parser, so that the file and the window agree on what a size is.
bool parseWindowSize(std::string_view text, int32_t& width, int32_t& height);

// ---------------------------------------------------------------------------
// option_table.cpp (immutable after first use; any thread)
// ---------------------------------------------------------------------------

struct OptionChoice {
  std::string value;                    // lower case, as in the file
  std::optional<std::string> exported;  // text for the variable; none: leave it unset
};

struct OptionSpec {
  std::string key;       // in opciones.ini
  std::string variable;  // VELK_*
  std::string defaultValue;
  std::vector<OptionChoice> choices;  // empty for free values
  int32_t min = 0, max = 0;           // free numbers only
  std::string comment;                // lines separated by "\n"
  std::optional<std::string> developmentDefault;
  bool (*validator)(std::string_view value) = nullptr;
  std::optional<std::string> hint;  // names the accepted values in messages
};

struct LegacyOptionRename {
  std::string oldKey, newKey, oldVariable;
  std::vector<std::pair<std::string, std::string>> valuePairs;  // (old value, new value)
};

const std::vector<OptionSpec>& optionTable();
const std::vector<LegacyOptionRename>& legacyOptionRenames();
const OptionSpec* findOptionSpec(std::string_view key);  // exact, case-sensitive
bool isKnownOptionKey(std::string_view key);             // an option or a superseded one
const std::string& optionDefaultFor(const OptionSpec& spec, bool developmentMode);
// `value` already trimmed and lowered.
bool validateOptionValue(const OptionSpec& spec, std::string_view value);
std::string describeOptionValues(const OptionSpec& spec);
bool optionHasNumericChoices(const OptionSpec& spec);
bool validateWindowSizeOption(std::string_view value);

// ---------------------------------------------------------------------------
// options_file.cpp
// ---------------------------------------------------------------------------

using OptionValues = std::map<std::string, std::string>;
// A variable's text, or none when the environment does not have it.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
EnvLookup processEnvironment();  // getenv

struct ParsedOptions {
  OptionValues values;  // every option key
  std::vector<std::string> messages;
  bool developmentMode = false;
};

struct OptionsFileState {
  std::filesystem::path path;
  bool developmentMode = false;
  std::map<std::string, std::string> overrides;  // key -> the variable that set it before start
};

ParsedOptions parseOptionsText(std::string_view text, std::string_view sourceName, bool developmentMode);
std::string writeOptionsText(std::string_view previousText, const OptionValues& values, bool developmentMode);
std::string defaultOptionsText(bool developmentMode);
std::map<std::string, std::string> environmentOverrides(const EnvLookup& lookup);
std::vector<std::pair<std::string, std::string>> exportOptionsToEnv(const ParsedOptions& parsed,
                                                                    const EnvLookup& lookup);

// Reading the whole file; a file larger than this is not an options file.
constexpr uintmax_t kMaxOptionsFileBytes = 1u << 20;
enum class FileReadResult : uint8_t { Read, Absent, Unreadable };
// `detail` says why a present file could not be read.
FileReadResult readOptionsFile(const std::filesystem::path& path, std::string& text, std::string& detail);

// Once at start-up, on the main thread, before anything reads a VELK_* option
// variable: reads (or, only when absent, creates) the file, appends one line
// per event and per rejected line to `messages`, records the OptionsFileState
// and exports the values not already set in the environment.
void applyOptionsFile(const std::filesystem::path& path, std::vector<std::string>& messages, bool developmentMode);
// What start-up recorded (empty until applyOptionsFile has run).
OptionsFileState optionsFileState();

// ---------------------------------------------------------------------------
// options_model.cpp (plain functions; the owner serialises access with its lock)
// ---------------------------------------------------------------------------

struct OptionsModel {
  bool developmentMode = false;
  OptionValues savedValues;                      // what the file holds, as of the last build or save
  OptionValues currentValues;                    // what the player sees and edits
  std::map<std::string, std::string> overrides;  // key -> variable set before start; never changed here
};

OptionsModel buildOptionsModel(std::string_view fileText, bool developmentMode,
                               const std::map<std::string, std::string>& overrides, const EnvLookup& lookup);
std::string lookupOptionValue(const OptionsModel& model, std::string_view key);  // "" when unknown
bool readOptionNumber(const OptionsModel& model, std::string_view key, float& number);
bool setOptionText(OptionsModel& model, std::string_view key, std::string_view text);
bool setOptionNumber(OptionsModel& model, std::string_view key, float number);
bool highResolutionAllowed(const OptionsModel& model);
void discardOptionChanges(OptionsModel& model);
void resetAllOptionsToDefaults(OptionsModel& model);
void resetOptionsToDefaults(OptionsModel& model, const std::vector<std::string>& keys);
OptionValues optionValuesToSave(const OptionsModel& model);
bool hasUnsavedOptionChanges(const OptionsModel& model);
// Refuses, leaving the file alone, when the file is there but cannot be read
// (its unknown lines would be lost).
bool saveOptionsModel(OptionsModel& model, const std::filesystem::path& path, std::string& error);
std::string optionValueFromEnvironment(const OptionSpec& spec, std::string_view text);
// The game's PC pages: 1 to 4; any other index is the empty group.
const std::vector<std::string>& optionGroups(int index);
bool isLockedWhileHosting(std::string_view key, bool hosting);

// ---------------------------------------------------------------------------
// live_settings.cpp (main thread, under the options menu's lock)
// ---------------------------------------------------------------------------

// The live setters of the running program. An empty setter is a unit this
// build does not have: its setting still counts as applied.
struct LiveSettingsTarget {
  std::function<void(const DisplaySettings& settings)> setDisplaySettings;
  std::function<DisplaySettings()> displaySettings;
  std::function<void(std::string_view name)> requestAspectMode;
  std::function<std::string()> aspectModeName;  // the pending request, else the current mode
  std::function<bool()> gpuBackendActive;
  std::function<void(int32_t supersampling, bool highResolution)> setGpuQuality;
  std::function<void(int32_t percent)> setVolumePercent;
  std::function<void(std::string_view preset)> setAudioLatency;
  std::function<void(bool mono)> setAudioMono;
  std::function<void(int32_t strength)> setVibrationStrength;
  std::function<void(int32_t mode)> setColorBlindMode;
  std::function<void(std::string_view key)> setPhotoKeyName;
  std::function<void(std::string_view key)> setPhotoModeKeyName;
};

// Calls the setter of every setting whose current value differs from
// `applied`, then copies the current values (all but `gs`, which keeps the
// running renderer) into `applied`.
void applyLiveSettings(const OptionsModel& model, OptionValues& applied, const LiveSettingsTarget& target);
// Brings the window mode and the aspect changed while playing (F11, F10) into
// the applied values, and into the current ones unless a variable fixed them.
void syncRunningDisplayModes(OptionsModel& model, OptionValues& applied, const LiveSettingsTarget& target);

// live_settings_runtime.cpp: the setters of the units this build has.
LiveSettingsTarget runtimeLiveSettings(PS2Runtime& runtime);
// Whether the GPU renderer runs (the GS unit's current GPU backend); with the
// software renderer quality changes wait for a restart. A test puts in its
// own answer (null: the GS unit's again).
void setGpuBackendQuery(bool (*active)());
bool gpuBackendRunning();

// ---------------------------------------------------------------------------
// menu_script.cpp (VELK_MENU_GUION texts; any thread, no state)
// ---------------------------------------------------------------------------

struct MenuScriptStep {
  double seconds = 0;   // as written: not sorted, not checked for sign
  std::string command;  // trimmed, not empty
};

// "<seconds>:<command>" items separated by ","; malformed items are skipped.
std::vector<MenuScriptStep> parseMenuScript(std::string_view text);
// "<button>+<button>...[:<seconds>]" (0.2 s without a time); bit n of the
// mask is button n of the pad's digital buttons word.
bool parsePadChord(std::string_view text, uint16_t& mask, double& seconds);
const std::array<const char*, 16>& padChordButtonNames();

// ---------------------------------------------------------------------------
// menu_state.cpp: the options menu's State (main thread and game thread,
// every field under optionsMenuMutex unless said otherwise)
// ---------------------------------------------------------------------------

// Overwrites a password's bytes (the whole allocation, also past its end)
// so that no copy of it stays in freed memory; explicit_bzero is never
// dropped by the optimiser as a plain memset of a dying buffer may be.
inline void wipeMenuSecret(std::string& secret) {
  secret.resize(secret.capacity());
  ::explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

// What network play reports of hosting, as the menu and the game's network
// page show it.
struct MenuHostingStatus {
  ~MenuHostingStatus() { wipeMenuSecret(password); }
  MenuHostingStatus() = default;
  MenuHostingStatus(const MenuHostingStatus&) = default;
  MenuHostingStatus& operator=(const MenuHostingStatus&) = default;
  bool active = false;
  bool guestConnected = false;
  int32_t port = 0;
  std::vector<std::array<int32_t, 4>> addressOctets;  // IPv4 listen addresses
  std::vector<std::string> addresses;                 // every address the guest can use, as text
  std::string password;                               // of the running host
  std::string guestAddress;
  std::string error;       // of the last failed start
  std::string statusText;  // network play's one-line status, never with the password
};
// What hosting is started with from the menu's values.
struct MenuHostingRequest {
  ~MenuHostingRequest() { wipeMenuSecret(password); }
  MenuHostingRequest() = default;
  MenuHostingRequest(const MenuHostingRequest&) = default;
  MenuHostingRequest& operator=(const MenuHostingRequest&) = default;
  int32_t port = 50650;  // 1024..65535
  std::string quality;   // `red_calidad`
  bool publicAddresses = false;
  std::string password;  // empty: hosting draws a random one
};
// Network play's host control as the menu drives it; its calls take the
// control's own lock, always after the menu's. Until network play installs
// its control, hosting cannot start: a start records its error.
struct MenuHostingControl {
  std::function<MenuHostingStatus()> status;
  // False with a reason that is safe to draw; network play logs the start.
  std::function<bool(const MenuHostingRequest& request, std::string& error)> start;
  std::function<void()> stop;
  std::function<std::string()> newPassword;  // drawn from the system's random source; empty without one
};
void setMenuHostingControl(MenuHostingControl control);
MenuHostingStatus menuHostingStatus();
// The network page's state: r when r is 0 or 1 (a request not yet carried
// out), else 3 active with a guest, 2 active without one, 4 failed, 0 off.
int32_t hostingPageState(const MenuHostingStatus& status, int32_t request);

namespace PS2OptionsMenu {

constexpr int32_t kSectionCount = 5;
constexpr size_t kPasswordBufferBytes = 257;  // 256 characters and the terminating zero

// The five navigation keys the pad and the `tecla=` command press in the
// window: up, down, left, right, accept (space).
enum class NavKey : int32_t { Up = 0, Down, Left, Right, Accept };
constexpr size_t kNavKeyCount = 5;

struct State {
  State();
  ~State();  // wipes the password field
  std::filesystem::path path;  // of opciones.ini
  int32_t layoutMode = 0;      // 0 the development layout, else a release layout
  bool uiReady = false;        // the window's ImGui side is set up
  bool open = false;
  bool modelBuilt = false;
  OptionsModel model;
  OptionValues appliedValues;  // in force now; `gs` is always the running renderer
  std::string runningGsBackend;
  int32_t section = 0;  // 0..4
  bool focusRequest = false;
  std::string status;  // of Guardar, Descartar, Valores por defecto
  bool statusIsError = false;
  const std::string* hoverDescription = nullptr;  // this frame's
  std::string hoverNote;
  uint16_t previousPadButtons = 0;
  std::array<bool, kNavKeyCount> navKeyStates{};
  bool debuggerToggleRequest = false;
  bool exitKeyDisabled = false;
  std::vector<MenuScriptStep> script;
  uint64_t nextScriptStep = 0;
  double scriptStart = -1.0;
  std::filesystem::path requestFile;
  int32_t requestPollCounter = 0;
  double lastMonitorPoll = -1.0;  // window clock
  std::array<char, kPasswordBufferBytes> networkPassword{};
  bool passwordLoadedFromEnv = false;
  std::string lastNetworkStatusText, networkBannerText;
  double networkBannerStart = -1.0;
  double networkBannerSeconds = 0.0;
};

}  // namespace PS2OptionsMenu

using OptionsMenuOwner = PS2OptionsMenu::State*;

// One lock for every State field, the registration and the model. Taken
// before network play's control lock, never the other way round.
std::mutex& optionsMenuMutex();
// -1 no request, 0 stop hosting, 1 start hosting; stored by the window, the
// commands and the game bridge, carried out by the next updateOptionsMenu.
std::atomic<int32_t>& pendingHostingRequest();
// The monitor holding the window (0 until first polled); written by the
// main thread, read by the game bridge without the lock.
std::atomic<int32_t>& cachedMonitorWidth();
std::atomic<int32_t>& cachedMonitorHeight();

void createOptionsMenuState(OptionsMenuOwner& owner);
void attachOptionsMenu(OptionsMenuOwner& owner, const OptionsFileState& fileState, int32_t layoutMode);
void releaseOptionsMenuState(OptionsMenuOwner& owner);
// The registered State (under the lock), or null.
PS2OptionsMenu::State* activeOptionsMenuState();
// Under the lock: builds the model once (the file as it is now, the
// start-up overrides) and publishes its numbers to the game side.
void ensureModel(PS2OptionsMenu::State& state);
void closeMenu(PS2OptionsMenu::State& state);  // logs "[menu] cerrado" when it was open
void saveOptionsFile(OptionsModel& model, PS2OptionsMenu::State& state, std::string& status, bool& statusIsError);
bool isNetplayHosting();
bool isLockedNow(std::string_view key);
// Starts hosting with the model's port, quality, public addresses and the password buffer.
void startHostingFromMenu(PS2OptionsMenu::State& state);
// Stops hosting when it is active ("[red] anfitrion parado desde el juego").
void stopMenuHosting();
// The first time only: VELK_RED_CLAVE, when set, into the password buffer.
void loadNetworkPasswordFromEnv(PS2OptionsMenu::State& state);
// The password buffer holds `text`, cut to 256 characters.
void setNetworkPassword(PS2OptionsMenu::State& state, std::string_view text);
// A password drawn by network play for the panel's "Nueva"; empty without it.
std::string newHostingPassword();
bool isOptionsMenuOpen(const OptionsMenuOwner& owner);  // main thread, no lock
bool takeOptionsMenuRequest(const OptionsMenuOwner& owner);

// ---------------------------------------------------------------------------
// menu_sections.cpp (immutable after first use; any thread)
// ---------------------------------------------------------------------------

struct MenuChoice {
  std::string value;  // as the model stores it
  std::string label;
};
struct MenuOption {
  std::string key;  // an option of the file, or `red_anfitrion`
  std::string label;
  std::vector<MenuChoice> choices;  // empty: a percentage row 0..100
  std::string description;
};
struct MenuSection {
  std::string title;
  std::vector<MenuOption> rows;
};
const std::vector<MenuSection>& buildMenuSections();
size_t largestMenuSectionRows();
std::string windowSizeLabel(std::string_view value);
// The choices a row offers for `current` (a size or port not in the list goes
// in front, labelled), and the selected index (the last match, else 0).
std::vector<MenuChoice> rowChoices(const MenuOption& row, std::string_view current, size_t& selected);
// The value after a step on a row: `advance` (a click) wraps to the first
// choice after the last, -1/+1 stay within the choices; a percentage row
// moves by 5 within 0..100 (a click adds 5). Empty for RowStep::None.
enum class RowStep : int32_t { Back = -1, None = 0, Forward = 1, Advance = 2 };
std::string steppedRowValue(const MenuOption& row, std::string_view current, RowStep step);
int32_t sectionForName(std::string_view name);  // `seccion=` names; 0 for any other

// ---------------------------------------------------------------------------
// menu_input.cpp, menu_commands.cpp (main thread)
// ---------------------------------------------------------------------------

// What the per-frame update reads of the window and gives the window's input.
struct MenuFrame {
  double now = 0;  // menu clock, seconds: the window's, or its passes / 60 (VELK_MENU_RELOJ=fotogramas)
  std::function<std::pair<int32_t, int32_t>()> monitorSize;     // the monitor holding the window
  std::function<bool(host::Key key)> keyPressed;                // this frame's presses
  std::function<void(PS2OptionsMenu::NavKey key, bool down)> sendKey;  // to the window's input
  std::function<void(PS2OptionsMenu::NavKey key)> tapKey;       // down now, up after the next window frame
  std::function<void()> clearKeys;                              // the window forgets held keys and typed text
};
// What the update asks of the rest of the program beyond the live setters.
struct MenuServices {
  std::function<input::MenuPadState()> readPad;
  std::function<void(bool blocked)> setPadInputBlocked;
  std::function<void(uint16_t mask, double seconds)> holdPadButtons;
  std::function<void()> requestPhoto;
  std::function<bool()> togglePhotoMode;
  std::function<bool()> photoModeActive;
  std::function<void()> requestClose;  // the exit key: end the program
  // SELECT with START made on the pad since the last pass (the window's chord).
  std::function<bool()> takePadChord;
  // The hosting banner over the game (top left), in its colour and opacity.
  std::function<void(const std::string& text, std::array<uint8_t, 4> colour, float opacity)> drawNetworkBanner;
  // The window as this pass ends, into the captures folder (`captura=`).
  std::function<void(const std::string& name)> captureWindow;
};
MenuServices runtimeMenuServices();

host::Key hudKeyCode(std::string_view value);  // h, f7, f6; Unknown for any other
// Open the options window while playing and close it again: the key, and
// on the pad SELECT with START held together for a second (the game still
// gets both).
constexpr host::Key kOptionsWindowKey = host::Key::F2;
// Takes the lock for the whole run; nothing unless the UI is ready.
void updateOptionsMenu(OptionsMenuOwner& owner, const MenuFrame& frame, const LiveSettingsTarget& target,
                       const MenuServices& services);
// Only the timed script and the request file, for a pass that a prompt over
// the game takes instead of the menu (a dropped disc's): their commands, a
// scripted pad press among them, go on meanwhile. Takes the lock; nothing
// unless the UI is ready.
void runOptionsMenuRequests(OptionsMenuOwner& owner, const MenuFrame& frame, const LiveSettingsTarget& target,
                            const MenuServices& services);
// Under the lock. Opening clears the window's keyboard input and remembers
// the pad's held buttons, so that nothing held while opening acts in it.
void setMenuOpen(PS2OptionsMenu::State& state, const LiveSettingsTarget& target, const MenuFrame& frame,
                 const MenuServices& services);
// Under the lock. Success is only logged.
void runMenuScriptCommand(PS2OptionsMenu::State& state, std::string_view command, const MenuFrame& frame,
                          const LiveSettingsTarget& target, const MenuServices& services);
// Applies the model's changes and publishes its numbers to the game side (under the lock).
void applyMenuSettings(PS2OptionsMenu::State& state, const LiveSettingsTarget& target);
// Under the lock, every pass: a new hosting status text starts the banner
// (8 s; 4 s for the switched-off text), drawn only while the window is
// closed; a waiting host's password is left out of it.
void drawNetworkStatusLine(PS2OptionsMenu::State& state, double now, const MenuServices& services);

// ---------------------------------------------------------------------------
// game_bridge.cpp: the game's PC pages and option readers (any thread)
// ---------------------------------------------------------------------------

struct NetworkPageStatus {
  int32_t state = 0;  // 0 off, 1 start pending, 2 waiting for the guest, 3 guest connected, 4 failed
  int32_t port = 0;
  std::vector<std::array<int32_t, 4>> addressOctets;
  std::string errorText;  // state 4 only
  std::string guestText;  // state 3 only
};

// Reads the numbers the menu last published, without the menu's lock (the
// first call before anything was published builds the model under it).
// `red_anfitrion` is 1 while hosting or asked to host.
bool getOptionNumber(std::string_view key, float& number);
bool menuGetOption(std::string_view key, std::string& text);
bool setOptionNumberFromGame(std::string_view key, float number);
bool setOptionTextFromGame(std::string_view key, std::string_view text);
void menuResetOptionsToDefaults(const std::vector<std::string>& keys);
bool menuSave();
void applyOptionsFromGame(const LiveSettingsTarget& target);
std::string menuGsBackendName();
std::vector<std::string> menuWindowSizes();
std::string menuNetworkPassword();
bool menuSetNetworkPassword(std::string_view text);
// Waits up to `waitMilliseconds` for the main thread to carry out a pending
// hosting request, then reads the page's state.
NetworkPageStatus menuNetworkStatus(int32_t waitMilliseconds);
// The clock of that wait in milliseconds, for tests (null: the steady clock).
void setNetworkStatusClock(int64_t (*nowMilliseconds)());
// At most `limit` bytes, never cut inside a character; bytes that are no
// UTF-8 character and not printable ASCII become "?".
std::string utf8SafePrefix(std::string_view text, size_t limit);
// Under the lock: every option's number (as readOptionNumber) for getOptionNumber.
void publishOptionNumbers(const OptionsModel& model);
void forgetPublishedOptionNumbers();  // the State is gone

}  // namespace velk
