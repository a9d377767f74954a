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
//   atomic_save.cpp      saveFileAtomically (write ".tmp", fsync, rename, fsync the folder)
//   options_model.cpp    OptionsModel and its store operations, page groups, hosting lock
//   (option_text.h: the trimming and case rules shared by the files above)
//   live_settings.cpp    applying changed settings to the running program, modes changed while playing
//   live_settings_runtime.cpp  the live setters of the units this build has
//   menu_script.cpp      the menu script's steps and the pad chords of its pad command

#include <core/display_presenter.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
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
// atomic_save.cpp
// ---------------------------------------------------------------------------

// Writes `text` to "<path>.tmp", syncs it, renames it over `path` and syncs
// the folder: after a crash the file is the old one or the new one, whole.
// On failure the target is untouched, the temporary file removed and `error`
// says what failed; on success `error` is emptied.
bool saveFileAtomically(const std::filesystem::path& path, std::string_view text, std::string& error);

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

}  // namespace velk
