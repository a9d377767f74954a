#pragma once
// A disc dropped onto the running game's window.
//
// The runtime runs one boot for the life of its process, so changing discs
// means ending this run and starting the program again. The player must not
// lose the game by a stray drop: the dropped file is checked at once (the
// same disc check as the first run); a file that is not the release's disc
// gets a refusal over the game and nothing is copied or changed; the disc
// that is already running is said to be so; a good disc gets a confirmation
// over the game ("switch disc" or "keep playing", keep playing being the
// default and what Esc answers). The checks a copy could fail on before it
// starts (a writable data folder, the free space) are made before the
// confirmation, so a refusal never costs the running game.
//
// Once the player confirms, the run ends as a window close does (saves and
// options are flushed), the disc is copied into "datos" exactly as the first
// run copies it (progress window, cancel, retry), and the program starts
// again from its own file, without the boot argument and VELK_ISO, so that
// its boot search finds the new "datos". A copy that fails or is cancelled
// starts the program again as it was started, on the old disc. The restart is
// an exec of the program file with an argument list: no shell sees a path.
//
// Every step writes one Spanish "[disco] " line; the player's texts are
// Spanish or English (isSpanishUi).
//
// Contents, by implementing file:
//   disc_switch.cpp         judgeDroppedDisc, DiscSwitch (the prompt's state,
//                           answers and pad presses), importSwitchedDisc, restart
//                           plans, restartProgram, finishDiscSwitch
//   disc_switch_window.cpp  DiscSwitch::frame: the prompt drawn with Dear ImGui on
//                           the game window, its keys, pad and buttons

#include "disc_import.h"
#include "options/options.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class PS2Runtime;

namespace velk::disc {

// What this run booted, as far as a dropped disc is compared with it.
struct RunningDisc {
  std::filesystem::path isoPath;     // the mounted image; empty for a data folder or a bare ELF
  uint64_t isoOffset = 0;            // non-zero: an image appended to the program file
  std::filesystem::path dataFolder;  // the booted "datos"; empty otherwise
};

// The texts of the prompt over the game (UTF-8).
struct DropPromptTexts {
  const char* confirmTitle;
  const char* confirmBody;      // after the disc's name
  const char* confirmBodyKept;  // the same when "datos" already holds this disc
  const char* switchButton;
  const char* keepButton;
  const char* keepHint;
  const char* refusedTitle;
  const char* refusedTail;  // after the reason: nothing changed, the game goes on
  const char* sameDiscTitle;
  const char* sameDiscBody;  // after the disc's name
  const char* cannotSwitchTitle;
  const char* okButton;
};
const DropPromptTexts& dropPromptTexts(bool spanish);

enum class DropVerdict : int {
  refused,   // not the release's disc, or it cannot be copied now: nothing changes
  sameDisc,  // the disc this run booted
  confirm,   // a good disc: the player decides
};

struct DroppedDisc {
  DropVerdict verdict = DropVerdict::refused;
  DiscInfo disc;
  std::filesystem::path target;  // confirm: the base folder the copy goes into
  std::string title;             // the prompt's title and text
  std::string text;
};

// Checks a dropped path against the release and against what is running,
// and, for a good disc, whether the copy can start (a writable candidate,
// enough free space unless that folder already holds this disc). Reads only:
// nothing is written, except the write probe of testDataWritable, which is
// removed at once. Writes the "[disco] soltado" line and its verdict's line.
DroppedDisc judgeDroppedDisc(const std::filesystem::path& dropped, const RunningDisc& running,
                             const std::vector<std::filesystem::path>& candidates, bool spanish, std::ostream& out,
                             const FreeSpaceQuery& freeSpace = freeSpaceOf);

// One pass of the player's input to the prompt, keyboard and pad together.
struct PromptInput {
  bool accept = false;  // Enter, Space; the pad's cross
  bool back = false;    // Esc; the pad's circle or triangle
  bool move = false;    // an arrow key or Tab; the pad's left or right, the left stick sideways
};

// The prompt's state over the running game; main thread only.
class DiscSwitch {
 public:
  DiscSwitch(RunningDisc running, std::vector<std::filesystem::path> candidates, bool spanish, std::ostream& out)
      : m_running(std::move(running)), m_candidates(std::move(candidates)), m_spanish(spanish), m_out(out) {}

  // The first file of a drop (later files of the same drop are ignored);
  // it replaces a prompt that is still shown.
  void offer(const std::vector<std::string>& dropped);
  // The player's answers.
  void keepPlaying();
  void confirmSwitch();
  void dismiss();  // closes a refusal
  // One pass's input: back keeps playing (or closes a refusal), move changes
  // the highlighted button of a confirmation, accept presses the highlighted
  // button.
  void answer(const PromptInput& input);
  // The pad's presses since the last pass, from its buttons (active high, as
  // the options menu reads them) and its left stick's x; what is held when a
  // prompt appears does not count until it is let go and pressed again.
  PromptInput padPresses(uint16_t buttons, float stickX);

  bool promptShown() const { return m_shown.has_value(); }
  const std::optional<DroppedDisc>& shown() const { return m_shown; }
  // Set once the player confirmed a switch: the run is to end.
  const std::optional<DroppedDisc>& confirmed() const { return m_confirmed; }
  bool spanish() const { return m_spanish; }
  const std::vector<std::filesystem::path>& candidates() const { return m_candidates; }
  int focus = 0;  // the highlighted button of a confirmation: 0 keep playing, 1 switch

  // --- disc_switch_window.cpp ---
  // One pass of the window loop: takes this pass's drops, draws the prompt
  // over the game while one is shown (in the options window's ImGui context,
  // which must be set up) holding the keys and the pad from the game and the
  // options menu, and acts on its answer; once a switch is confirmed it asks
  // the run loop to end. True when the prompt took the pass (the options
  // menu then skips it).
  bool frame(PS2Runtime& runtime, OptionsMenuOwner& menu, const std::vector<std::string>& dropped);

 private:
  RunningDisc m_running;
  std::vector<std::filesystem::path> m_candidates;
  bool m_spanish;
  std::ostream& m_out;
  std::optional<DroppedDisc> m_shown;
  std::optional<DroppedDisc> m_confirmed;
  uint16_t m_padHeld = 0;     // the pad's buttons at the last pass, the stick as left and right
  bool m_padWatched = false;  // false until the shown prompt has seen the pad once
};

// The copy of a confirmed disc, as the first run makes it: progress window,
// the copy, the "[disco] copia en" line; a failed or cancelled copy offers
// Retry. Ready, Declined (cancelled, not retried) or Failed.
SetupOutcome importSwitchedDisc(const DroppedDisc& disc, const std::vector<std::filesystem::path>& candidates,
                                ImportDialogs& dialogs, bool spanish, std::ostream& out);

// How to start the program again.
struct RestartPlan {
  std::filesystem::path program;
  std::vector<std::string> arguments;    // after the program name
  std::vector<std::string> environment;  // NAME=value
};
// The arguments without the boot path the boot search took from them
// (`bootArgument`, the first argument left once the network options were
// taken out; empty when the boot did not come from the arguments). The
// network options are read as the start-up read them, with the password of
// the environment (VELK_RED_CLAVE) when one was set.
std::vector<std::string> argumentsWithoutBootPath(const std::vector<std::string>& arguments,
                                                  const std::string& bootArgument, const char* passwordFromEnvironment);
// The process's environment as it is now (NAME=value).
std::vector<std::string> currentEnvironment();
std::vector<std::string> environmentWithout(std::vector<std::string> environment, const std::string& name);
// Replaces the process (execve of the program with the arguments, descriptors
// above 2 closed); returns only on failure, with the reason.
std::string restartProgram(const RestartPlan& plan);
using ProgramRestart = std::function<std::string(const RestartPlan& plan)>;

// After a run that ended for a confirmed switch: the copy, then the program
// again on the new disc, or, the copy not made, as it was started. Returns
// only when the program cannot start again: the exit code, after telling the
// player how to start it.
int finishDiscSwitch(const DroppedDisc& disc, const std::vector<std::filesystem::path>& candidates,
                     ImportDialogs& dialogs, bool spanish, const RestartPlan& onNewDisc, const RestartPlan& asStarted,
                     std::ostream& out, const ProgramRestart& restart = restartProgram);

}  // namespace velk::disc
