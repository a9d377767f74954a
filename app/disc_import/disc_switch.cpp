// A disc dropped onto the running game: its check and verdict, the prompt's
// answers, the copy once the run has ended, and the program's restart.
#include "disc_switch.h"

#include "import_dialogs.h"
#include "input/input_types.h"
#include "netplay/netplay.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

// POSIX leaves it to the program to declare this variable. currentEnvironment reads it.
extern char** environ;

namespace fs = std::filesystem;

namespace velk::disc {
namespace {

// The texts fill DropPromptTexts by position, and since they are all const char* the compiler does
// not notice two that are swapped. The bodies open with a space because the disc's name is put
// before them, and refusedTail opens with a blank line because it follows a reason.
const DropPromptTexts kSpanish{
    "¿Cambiar de disco?",
    " es tu copia de Vexra (versión europea PAL, SLES-91357).\n\nPara jugar con ella, el juego se cierra ahora, el "
    "disco se copia en la carpeta datos y Vexra vuelve a arrancar con él. Lo que no hayas guardado en la tarjeta de "
    "memoria se pierde.",
    " es tu copia de Vexra (versión europea PAL, SLES-91357) y ya está en la carpeta datos.\n\nPara jugar con ella, "
    "el juego se cierra ahora y Vexra vuelve a arrancar con ella. Lo que no hayas guardado en la tarjeta de memoria "
    "se pierde.",
    "Cambiar de disco",
    "Seguir jugando",
    "Esc o círculo: seguir jugando",
    "Esto no es un disco de Vexra",
    "\n\nNo se ha copiado ni cambiado nada: el juego sigue.",
    "Ya estás jugando con este disco",
    " es el disco con el que estás jugando: no hace falta cambiar nada.",
    "No se puede cambiar de disco",
    "Aceptar",
};

// Same order as kSpanish. A text left out would leave the last member null, and judgeDroppedDisc
// adds several of these to a std::string, which needs a real pointer.
const DropPromptTexts kEnglish{
    "Switch discs?",
    " is your copy of Vexra (European PAL version, SLES-91357).\n\nTo play it, the game closes now, the disc is "
    "copied to the datos folder and Vexra starts again with it. Whatever you have not saved to the memory card is "
    "lost.",
    " is your copy of Vexra (European PAL version, SLES-91357) and is already in the datos folder.\n\nTo play it, "
    "the game closes now and Vexra starts again with it. Whatever you have not saved to the memory card is lost.",
    "Switch disc",
    "Keep playing",
    "Esc or circle: keep playing",
    "This is not a Vexra disc",
    "\n\nNothing was copied or changed: the game goes on.",
    "You are already playing this disc",
    " is the disc you are playing: there is nothing to change.",
    "Cannot switch discs",
    "OK",
};

std::string shownName(const fs::path& source) {
  const std::string name = source.filename().string();
  return name.empty() ? source.string() : name;
}

// Both tests are needed. A matching fingerprint says which disc the manifest records, not that the
// files are all there, so the folder's state is asked first and the manifest is read only for a
// usable copy.
bool holdsDisc(const fs::path& dataFolder, const std::string& fingerprint) {
  return dataFolderCopyState(dataFolder) == DataFolderState::usableCopy &&
         readManifestFingerprint(dataFolder) == fingerprint;
}

// The comparison goes from cheap to costly: the booted data folder's manifest, then whether both
// paths are one file, and last a full inspection of the running image.
bool isRunningDisc(const DiscInfo& disc, const RunningDisc& running) {
  if (!running.dataFolder.empty()) return holdsDisc(running.dataFolder, disc.fingerprint);
  // Without an image path there is nothing to compare. An image appended to the program file is
  // not compared either, since inspectDisc gets a path and no offset; the dropped disc then counts
  // as a different one.
  if (running.isoPath.empty() || running.isoOffset != 0) return false;
  std::error_code error;
  // Links and differently written paths to one file are caught here without reading the disc. An
  // error, such as a file that has since been moved, is no verdict and falls through to the
  // fingerprints.
  if (fs::equivalent(disc.source, running.isoPath, error) && !error) return true;
  // Another file (or folder) with the same volume and files is the same disc.
  const DiscInfo current = inspectDisc(running.isoPath);
  // The status comes first so that a running image that can no longer be inspected never counts as
  // a match.
  return current.status == DiscCheckStatus::ok && current.fingerprint == disc.fingerprint;
}

// Descriptors the program holds (sockets, the audio device, open files) are
// not the new program's: they close at the exec.
void closeDescriptorsOnExec() {
  // The call only marks the descriptors from 3 up, leaving standard input, output and error to the
  // new program. Nothing closes until an exec succeeds, so if it fails the program still has the
  // descriptors its error dialog may need.
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
  const long limit = ::sysconf(_SC_OPEN_MAX);
  // This loop serves kernels that refuse the call above. sysconf gives -1 when there is no fixed
  // limit, and the limit can also be huge, so the count is held to 65536: a limit of 1024 visits 3
  // to 1023. Numbers that are not open fail F_GETFD and are skipped.
  for (int fd = 3; fd < (limit > 0 && limit < 65536 ? limit : 65536); ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace

const DropPromptTexts& dropPromptTexts(bool spanish) { return spanish ? kSpanish : kEnglish; }

// The verdict starts as refused, so the early returns that do not set it are refusals. The order
// matters: the disc must be good before it is compared with the running one, and the folder and
// space are looked at only for a disc that would really be copied.
DroppedDisc judgeDroppedDisc(const fs::path& dropped, const RunningDisc& running,
                             const std::vector<fs::path>& candidates, bool spanish, std::ostream& out,
                             const FreeSpaceQuery& freeSpace) {
  const DropPromptTexts& texts = dropPromptTexts(spanish);
  DroppedDisc result;
  result.disc = inspectDisc(dropped);
  const DiscInfo& disc = result.disc;
  out << "[disco] soltado sobre el juego " << dropped.string() << ": " << discSummary(disc) << "\n";
  const std::string name = shownName(disc.source);

  if (disc.status != DiscCheckStatus::ok) {
    out << "[disco] no vale: " << discCheckMessage(disc, true) << "\n";
    result.title = texts.refusedTitle;
    result.text = discCheckMessage(disc, spanish) + texts.refusedTail;
    return result;
  }
  if (isRunningDisc(disc, running)) {
    out << "[disco] es el disco en juego: no se cambia nada\n";
    result.verdict = DropVerdict::sameDisc;
    result.title = texts.sameDiscTitle;
    result.text = name + texts.sameDiscBody;
    return result;
  }

  // What would stop the copy is said now, while the game still runs.
  const fs::path target = testDataWritable(candidates);
  if (target.empty()) {
    // The candidate list may be empty, and front() on an empty vector is undefined; the message
    // then names an empty path. Otherwise it names the first candidate.
    const fs::path folder = candidates.empty() ? fs::path() : candidates.front();
    out << "[disco] no se puede escribir en " << folder.string() << ": no se cambia de disco\n";
    result.title = texts.cannotSwitchTitle;
    result.text = notWritableText(folder, spanish) + texts.refusedTail;
    return result;
  }
  // When the target already holds this disc no room is needed, so the space test is skipped and
  // the prompt uses the body that does not announce a copy.
  const bool kept = holdsDisc(target / "datos", disc.fingerprint);
  if (!kept && freeSpace) {
    const std::optional<uint64_t> available = freeSpace(target);
    // An unknown amount of free space does not stop the switch; only a known shortage does.
    // Exactly the disc's size plus the margin is enough.
    if (available && *available < disc.totalBytes + kFreeSpaceMargin) {
      DiscCopyResult noSpace;
      noSpace.code = DiscCopyCode::noSpace;
      noSpace.message =
          formatGigabytes(disc.totalBytes + kFreeSpaceMargin) + " GB / " + formatGigabytes(*available) + " GB";
      out << "[disco] sin espacio en " << target.string() << " (" << noSpace.message << "): no se cambia de disco\n";
      result.title = texts.cannotSwitchTitle;
      result.text = reportCopyError(noSpace, spanish) + texts.refusedTail;
      return result;
    }
  }
  out << "[disco] se pregunta si cambiar al disco " << disc.source.string() << "\n";
  result.verdict = DropVerdict::confirm;
  result.target = target;
  result.title = texts.confirmTitle;
  result.text = name + (kept ? texts.confirmBodyKept : texts.confirmBody);
  return result;
}

// Once a switch is confirmed the run is ending, so later drops are ignored and cannot replace the
// disc about to be copied.
void DiscSwitch::offer(const std::vector<std::string>& dropped) {
  if (dropped.empty() || m_confirmed) return;
  if (dropped.size() > 1)
    m_out << "[disco] se han soltado " << dropped.size() << " archivos: se mira solo el primero\n";
  m_shown = judgeDroppedDisc(fs::path(dropped.front()), m_running, m_candidates, m_spanish, m_out);
  // The highlight returns to "keep playing" for each new prompt, so a stray accept cannot switch
  // discs even if the previous prompt was left on the other button.
  focus = 0;
  // Makes padPresses treat whatever is held now as old, so a button pressed for the game does not
  // answer the prompt.
  m_padWatched = false;
  m_out.flush();  // the game goes on: the lines must not wait for its end
}

void DiscSwitch::keepPlaying() {
  if (!m_shown) return;
  m_out << "[disco] seguir jugando: no se cambia de disco" << std::endl;
  m_shown.reset();
}

void DiscSwitch::confirmSwitch() {
  // A refusal or a same-disc notice can never turn into a switch, whoever calls this.
  if (!m_shown || m_shown->verdict != DropVerdict::confirm) return;
  m_out << "[disco] cambio de disco a " << m_shown->disc.source.string() << ": el juego se cierra" << std::endl;
  m_confirmed = std::move(m_shown);
  // Moving from an optional leaves it engaged with a moved-from value. Without the reset
  // promptShown() would stay true.
  m_shown.reset();
}

void DiscSwitch::dismiss() {
  if (!m_shown) return;
  m_out << "[disco] aviso cerrado: el juego sigue" << std::endl;
  m_shown.reset();
}

void DiscSwitch::answer(const PromptInput& input) {
  if (!m_shown) return;
  // Read before any answer is carried out, because those calls empty m_shown.
  const bool asking = m_shown->verdict == DropVerdict::confirm;
  // Back is handled first, so it wins when back and accept arrive in the same pass.
  if (input.back) {
    asking ? keepPlaying() : dismiss();
    return;
  }
  // The move is applied before accept. With focus at 0, a move and an accept in one pass set focus
  // to 1 and confirm the switch. With two buttons, left and right both just flip the highlight.
  if (asking && input.move) focus ^= 1;
  if (!input.accept) return;
  if (!asking)
    dismiss();
  else
    focus == 1 ? confirmSwitch() : keepPlaying();
}

PromptInput DiscSwitch::padPresses(uint16_t buttons, float stickX) {
  using namespace velk::input;
  // The stick sideways counts as the pad's arrows, past half way as the
  // options menu takes it.
  uint16_t held = buttons;
  if (stickX < -0.5f) held |= kPadLeft;
  if (stickX > 0.5f) held |= kPadRight;
  // Only bits that were up at the last pass count. A stick going from 0 to 0.6 gives one right
  // press; at 0.7 on the next pass the bit is already in m_padHeld and gives none, so a held stick
  // moves the highlight once. The first pass of a prompt yields nothing and only records what is
  // held.
  const uint16_t fresh = m_padWatched ? static_cast<uint16_t>(held & ~m_padHeld) : 0;
  m_padHeld = held;
  m_padWatched = true;
  PromptInput input;
  input.accept = (fresh & kPadCross) != 0;
  input.back = (fresh & (kPadCircle | kPadTriangle)) != 0;
  input.move = (fresh & (kPadLeft | kPadRight)) != 0;
  return input;
}

SetupOutcome importSwitchedDisc(const DroppedDisc& disc, const std::vector<fs::path>& candidates,
                                ImportDialogs& dialogs, bool spanish, std::ostream& out) {
  for (;;) {
    // Checked before the confirmation; the folders may have changed since.
    const fs::path target = testDataWritable(candidates);
    if (target.empty()) {
      const fs::path folder = candidates.empty() ? fs::path() : candidates.front();
      out << "[disco] no se puede escribir en " << folder.string() << "\n";
      dialogs.showMessage(DialogBox::notWritable, notWritableText(folder, spanish));
      return SetupOutcome::Failed;
    }
    const DiscCopyResult result = copyBehindProgress(disc.disc, target, dialogs, spanish, out);
    // A disc already in place is as good as a fresh copy: both let the program start on it.
    if (result.code == DiscCopyCode::copied || result.code == DiscCopyCode::alreadyPresent) return SetupOutcome::Ready;
    const bool cancelled = result.code == DiscCopyCode::cancelled;
    // A cancel gets its own sentence because the one in reportCopyError says the game will ask for
    // the disc again, while here the program goes back to the old disc.
    const std::string reason =
        cancelled ? (spanish ? "Copia cancelada: no se ha cambiado nada." : "Copy cancelled: nothing was changed.")
                  : reportCopyError(result, spanish);
    // Retry runs the whole loop again, including the search for a writable folder, so a folder
    // made writable or space freed meanwhile is taken into account. Other answers end it.
    if (dialogs.showMessage(cancelled ? DialogBox::copyCancelled : DialogBox::copyFailed,
                            reason + retryQuestion(spanish)) != DialogAnswer::retry)
      return cancelled ? SetupOutcome::Declined : SetupOutcome::Failed;
  }
}

// Works by trial: each argument equal to the boot path is removed in turn, and the network options
// are read again to see whether the rest stays the same. Take A p B q p, where A and B each take a
// value and p is the boot path. Dropping the first p makes A take B as its value and leaves q p
// over, so the last p is the one removed. Whenever no answer is certain, the arguments come back
// unchanged.
std::vector<std::string> argumentsWithoutBootPath(const std::vector<std::string>& arguments,
                                                  const std::string& bootArgument,
                                                  const char* passwordFromEnvironment) {
  if (bootArgument.empty()) return arguments;
  // The boot path is the first argument the network options leave; the one
  // copy of it whose removal leaves the rest of those arguments as they were.
  std::vector<std::string> left = arguments;
  netplay::NetplayArguments parsed;
  std::string error;
  // The check takes the network options out of the vector it is given, which is why it works on a
  // copy here and on a probe below.
  if (!netplay::checkNetplayArguments(left, passwordFromEnvironment, parsed, error)) return arguments;
  if (left.empty() || left.front() != bootArgument) return arguments;
  // What is left is the result a correct removal must reproduce.
  left.erase(left.begin());
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != bootArgument) continue;
    std::vector<std::string> without = arguments;
    without.erase(without.begin() + std::ptrdiff_t(i));
    std::vector<std::string> probe = without;
    netplay::NetplayArguments probeParsed;
    if (netplay::checkNetplayArguments(probe, passwordFromEnvironment, probeParsed, error) && probe == left)
      return without;
  }
  return arguments;
}

// The entries are copied into strings, so later changes to the process's environment do not reach
// a plan built from them. A null environ, as after clearenv, gives an empty list.
std::vector<std::string> currentEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) environment.emplace_back(*entry);
  return environment;
}

std::vector<std::string> environmentWithout(std::vector<std::string> environment, const std::string& name) {
  // The equals sign keeps longer names apart: removing VELK_ISO must not take an entry such as
  // VELK_ISO_DIR=x with it.
  const std::string prefix = name + "=";
  std::erase_if(environment, [&](const std::string& entry) { return entry.rfind(prefix, 0) == 0; });
  return environment;
}

std::string restartProgram(const RestartPlan& plan) {
  std::vector<std::string> arguments{plan.program.string()};
  arguments.insert(arguments.end(), plan.arguments.begin(), plan.arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `arguments`, so that vector must be complete before this
  // loop and stay untouched until the exec; growing it could move the strings. The same holds for
  // `environment` and envp, and both lists must end in a null pointer.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = plan.environment;
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // An exec discards the process's memory along with any output still buffered in it, so the last
  // log lines are written out first.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  closeDescriptorsOnExec();
  ::execve(plan.program.c_str(), argv.data(), envp.data());
  // Reached only when execve failed, and errno must be read before another call can change it.
  return std::strerror(errno);
}

int finishDiscSwitch(const DroppedDisc& disc, const std::vector<fs::path>& candidates, ImportDialogs& dialogs,
                     bool spanish, const RestartPlan& onNewDisc, const RestartPlan& asStarted, std::ostream& out,
                     const ProgramRestart& restart) {
  // This one result picks the plan, the log line and the closing advice. Cancelled and failed
  // copies are treated alike: the program starts as it did before.
  const bool copied = importSwitchedDisc(disc, candidates, dialogs, spanish, out) == SetupOutcome::Ready;
  out << (copied ? "[disco] se arranca otra vez con el disco nuevo: "
                 : "[disco] el disco no se ha copiado: se arranca "
                   "otra vez con el de antes: ")
      << (copied ? onNewDisc : asStarted).program.string() << std::endl;
  // With restartProgram a successful start never comes back, so everything below handles failure,
  // and a replacement passed as `restart` that returns is taken as having failed too.
  const std::string reason = restart(copied ? onNewDisc : asStarted);
  out << "[disco] no se puede arrancar otra vez (" << reason << ")" << std::endl;
  const std::string text =
      spanish
          ? "Vexra no ha podido volver a arrancar (" + reason + "). Ábrelo otra vez" +
                (copied ? ": arrancará con el disco nuevo, que ya está en la carpeta datos." : " para seguir jugando.")
          : "Vexra could not start again (" + reason + "). Open it again" +
                (copied ? ": it will start with the new disc, which is now in the datos folder."
                        : " to go on playing.");
  dialogs.showMessage(DialogBox::problem, text);
  return 1;
}

}  // namespace velk::disc
