// The entry of the vexra program: decides what the process becomes (a disc
// command, the network guest window, or the game), finds what to boot, sets
// up the folders and the log, loads the boot ELF into the runtime and hands
// the main thread to the window loop.
#include "boot_elf.h"
#include "boot_target.h"
#include "core/ps2_runtime.h"
#include "core/registrar.h"
#include "crash_filter.h"
#include "debug/diagnostics.h"
#include "disc_import/disc_import.h"
#include "disc_import/disc_switch.h"
#include "disc_import/import_dialogs.h"
#include "host_paths.h"
#include "host_ui.h"
#include "log_file.h"
#include "netplay_guest_window.h"
#include "netplay_hosting.h"
#include "netplay/netplay.h"
#include "program_entry.h"
#include "startup_switches.h"
#include "input/input.h"
#include "iop/iop.h"
#include "kernel/ee_kernel.h"
#include "media/video.h"
#include "storage/storage.h"
#include "stubs/ps2_stubs.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// The program's own copies of its arguments hold a --clave password: each
// is wiped on every way out (flushAndExit ends the process without running
// destructors, so it wipes them itself).
std::vector<std::string>* argumentCopies[2] = {};
void wipeArgumentCopies() {
  for (std::vector<std::string>* copies : argumentCopies) {
    if (!copies) continue;
    for (std::string& argument : *copies) velk::netplay::wipeSecret(argument);
  }
}
struct ArgumentCopiesWipe {
  ArgumentCopiesWipe(std::vector<std::string>& args, std::vector<std::string>& startArguments) {
    argumentCopies[0] = &args;
    argumentCopies[1] = &startArguments;
  }
  ~ArgumentCopiesWipe() {
    wipeArgumentCopies();
    argumentCopies[0] = argumentCopies[1] = nullptr;
  }
  ArgumentCopiesWipe(const ArgumentCopiesWipe&) = delete;
  ArgumentCopiesWipe& operator=(const ArgumentCopiesWipe&) = delete;
};

// Once copied, the --clave value is blanked in the process's own argument
// block, which anyone on the machine reads in ps and /proc/<pid>/cmdline.
void hideArgumentPassword(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] && argv[i + 1] && std::strcmp(argv[i], "--clave") == 0)
      velk::netplay::secureWipe(argv[i + 1], std::strlen(argv[i + 1]));
  }
}

[[noreturn]] void flushAndExit(int code) {
  wipeArgumentCopies();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

// The program carries the translation of one ELF; booting another one runs
// whatever code the table has at its addresses, so say so.
void warnIfNotTheTranslatedProgram(uint32_t entry) {
  const TranslatedProgramInfo& info = translatedProgramInfo();
  if (info.entry != entry)
    std::cerr << "[arranque] aviso: este programa lleva la traduccion de " << info.sourceName << " (entrada 0x"
              << std::hex << info.entry << "), el ELF arrancado entra en 0x" << entry << std::dec << std::endl;
}

// A path named on the command line that cannot be what it was taken for: one
// line that says what is wrong with it, before the failure's own message.
void explainUnbootablePath(const fs::path& path, bool image) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) {
    std::cerr << "[arranque] no existe " << path.string() << " (mira la ruta)" << std::endl;
  } else if (fs::is_directory(status)) {
    std::cerr << "[arranque] " << path.string() << " es una carpeta, no "
              << (image ? "una imagen de disco" : "un programa")
              << ": un disco extraido se copia con --extraer-iso <carpeta> (o soltandolo sobre la ventana del juego)"
              << std::endl;
  }
}

void onCloseSignal(int) { requestRunLoopClose(); }

// SIGINT and SIGTERM end the run like closing the window: the game thread is
// stopped and joined and everything persistent is flushed.
void installCloseSignals() {
  struct sigaction action {};
  action.sa_handler = onCloseSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int runProgram(int argc, char** argv) {
  using namespace velk;
  (void)startupSwitches();
  const fs::path programPath = executablePath(argc > 0 ? argv[0] : nullptr);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  // As the program was started, for a start on another disc: the options
  // file exports its values into the environment later.
  std::vector<std::string> startArguments = args;
  const ArgumentCopiesWipe wipeOnTheWayOut(args, startArguments);
  hideArgumentPassword(argc, argv);
  const std::vector<std::string> startEnvironment = velk::disc::currentEnvironment();

  // The disc commands (--extraer-iso, --comprobar-iso) end the process here.
  {
    const fs::path programFolder = programPath.empty() ? fs::current_path() : programPath.parent_path();
    const int discResult = velk::disc::runDiscCommand(args, programFolder, localAppDataFolder(), std::cout,
                                                      velk::disc::windowsDiscCommandUi(), velk::disc::isSpanishUi());
    if (discResult >= 0) flushAndExit(discResult);
  }

  netplay::NetplayArguments netplay;
  std::string netplayError;
  const bool netplayOk = netplay::checkNetplayArguments(args, std::getenv("VELK_RED_CLAVE"), netplay, netplayError);
  std::vector<const char*> bootArgv{argc > 0 ? argv[0] : nullptr};
  for (const std::string& arg : args) bootArgv.push_back(arg.c_str());
  const bool guestMode = netplayOk && netplay.mode == 2;

  std::ostringstream bootSearch;
  std::optional<BootTarget> target;
  bool noTarget = false;
  if (guestMode) {
    try {
      target = resolveBootTarget(int(bootArgv.size()), bootArgv.data(), programPath, bootSearch);
    } catch (const std::exception&) {
    }
  } else {
    target = resolveBootTarget(int(bootArgv.size()), bootArgv.data(), programPath, bootSearch);
    if (!target) {
      noTarget = true;
      if (programPath.empty())
        throw std::runtime_error(
            "Unable to determine executable path. Pass the guest ELF as argv[1] or define VELK_DEFAULT_BOOT_ELF.");
    }
  }
  BootTarget boot = target.value_or(BootTarget{});
  const bool development = !noTarget && boot.isoPath.empty() && boot.baseFolder.empty();
  std::vector<std::string> messages;
  const PathLayout layout = configurePaths(programPath, development, messages);
  velk::input::setControlsFolder(layout.config);

  setupLogFile(programPath, layout.registros, programPath.stem().string() + (guestMode ? "-invitado" : ""));
  if (!guestMode) std::cout << bootSearch.str();
  for (const std::string& line : messages) std::cout << line << "\n";

  if (noTarget) {
    // Nothing bootable: the first-run set-up offers to import the disc.
    const auto outcome = velk::disc::runFirstRunSetup(programPath.parent_path(), localAppDataFolder(), std::cout);
    if (outcome != velk::disc::SetupOutcome::Ready) {
      std::cout << "[disco] sin los datos del juego: no se arranca" << std::endl;
      flushAndExit(outcome == velk::disc::SetupOutcome::Declined ? 0 : 1);
    }
    std::ostringstream again;
    target = resolveBootTarget(int(bootArgv.size()), bootArgv.data(), programPath, again);
    std::cout << again.str();
    if (!target) throw std::runtime_error("datos was extracted but does not boot");
    boot = *target;
  }
  if (!netplayOk) {
    std::cerr << "[red] argumentos no validos: " << netplayError << "\n";
    std::istringstream usage(netplay::netplayUsageText());
    for (std::string line; std::getline(usage, line);) std::cerr << "[red] " << line << "\n";
    flushAndExit(1);
  }
  if (guestMode) {
    // The guest program: a window of its own instead of the game.
    velk::netplay::NetplayGuestConfig guest;
    guest.address = netplay.hostAddress;
    guest.port = netplay.port;
    guest.password = netplay.password;
    flushAndExit(runNetplayGuest(guest, netplay.needsForm));
  }

  std::string elfPathText = boot.elfPath.string();
  std::string bootName = boot.elfPath.filename().string();
  std::vector<uint8_t> elfBytes;
  const fs::path baseFolder = programPath.empty() ? fs::current_path() : programPath.parent_path();
  if (!boot.isoPath.empty()) {
    if (boot.isoOffset == 0) explainUnbootablePath(boot.isoPath, true);
    elfBytes = loadBootElfFromIso(boot, baseFolder, layout.partidas, layout.mods, bootName);
    elfPathText = bootName;
  } else if (!boot.baseFolder.empty()) {
    configureHostPathsWithIso(elfPathText, layout.partidas, layout.mods);
    if (!readWholeFile(boot.elfPath, elfBytes) || elfBytes.empty())
      throw std::runtime_error("Unable to read the ELF: " + elfPathText);
  }
  // A bare ELF: its host paths are set from its path below, before it loads
  // (the runtime's ELF file loader sets the same ones again).

  // A disc dropped onto the game's window may take the place of this one.
  const std::string bootArgument = bootArgv.size() > 1 && bootArgv[1] ? bootArgv[1] : "";
  const fs::path programFolder = programPath.parent_path();
  velk::disc::DiscSwitch discSwitch(
      {boot.isoPath, boot.isoOffset, boot.baseFolder.empty() ? fs::path() : boot.elfPath.parent_path()},
      dataFolderCandidates(programFolder, localAppDataFolder()), velk::disc::isSpanishUi(), std::cout);

  const std::string title = windowTitle(bootName, layout.mode);
  std::cout << "[arranque] ventana: " << title << "\n";

  registerTranslatedGuestFunctions();
  publishPresentationServices();
  publishNetplayServices();
  publishOverlayServices(layout);
  auto runtime = std::make_unique<PS2Runtime>();
  HostUiState ui;
  createOptionsMenuState(ui.menu);
  ui.devMode = layout.mode == PathMode::desarrollo;
  attachOptionsMenu(ui.menu, optionsFileState(), static_cast<int32_t>(layout.mode));
  ui.windowPrompt = [&](PS2Runtime& running, const std::vector<std::string>& dropped) {
    return discSwitch.frame(running, ui.menu, dropped);
  };
  runtime->setHostCallbacks(hostUiInit, hostUiFrame, hostUiShutdown, &ui);
  if (!runtime->initialize(title.c_str())) {
    std::cerr << "Failed to initialize PS2 runtime" << std::endl;
    runtime.reset();
    releaseOptionsMenuState(ui.menu);
    return 1;
  }
  // Before the ELF loads, since the game layer installs itself while it loads:
  // the folders are published (its mods scan reads the mods folder from
  // them), and the library units put their handlers behind the name table
  // and the guest functions the table answers on the host are bound to them,
  // so that the layer's hooks go over those bindings instead of being
  // overwritten by them when the ELF names a hooked function (malloc, rand,
  // scePadRead). A bare ELF's host paths are the ones its loader sets again.
  if (elfBytes.empty()) configureHostPathsWithIso(elfPathText, fs::path(), fs::path());
  publishGuestDevices();
  ps2_syscalls::installKernelCallHandlers();
  ps2_stubs::installLibraryHandlers();
  velk::storage::installStorageHandlers();
  velk::iop::installSifHandlers();
  velk::input::installInputHandlers();
  velk::media::installVideoHandlers();
  // Scripted pad presses (VEXRA_PULSAR, VEXRA_GUION) wrap the pad library's
  // handler before it is bound.
  velk::debug::installScriptedPadRead();
  bindReplacedGuestFunctions();
  const bool loaded = elfBytes.empty() ? runtime->loadElfFile(elfPathText)
                                       : runtime->loadElfImage(elfBytes, boot.isoPath.empty() ? elfPathText : bootName);
  if (!loaded) {
    if (elfBytes.empty()) explainUnbootablePath(boot.elfPath, false);
    std::cerr << "Failed to load ELF file: " << elfPathText << std::endl;
    runtime.reset();
    releaseOptionsMenuState(ui.menu);
    return 1;
  }
  if (netplay.mode == 1) startNetplayHosting(netplay);

  warnIfNotTheTranslatedProgram(runtime->mainContext.pc);
  // Development aids: the timed RAM, GS and kernel dumps (VEXRA_VOLCAR_RAM,
  // VEXRA_VOLCAR_GS, VEXRA_HILOS), each only when its switch is set.
  velk::debug::startDumpThreads(*runtime);
  installCloseSignals();
  runtime->run();
  // Everything persistent was flushed by the shutdown callback inside the
  // run; the runtime is left to the end of the process.
  (void)runtime.release();
  if (const auto& dropped = discSwitch.confirmed()) {
    // The new disc boots from "datos": neither the boot argument nor
    // VELK_ISO may name the old one.
    const velk::disc::RestartPlan onNewDisc{
        programPath, velk::disc::argumentsWithoutBootPath(startArguments, bootArgument, std::getenv("VELK_RED_CLAVE")),
        velk::disc::environmentWithout(startEnvironment, "VELK_ISO")};
    const velk::disc::RestartPlan asStarted{programPath, startArguments, startEnvironment};
    const bool spanish = discSwitch.spanish();
    flushAndExit(velk::disc::finishDiscSwitch(*dropped, discSwitch.candidates(),
                                              velk::disc::defaultImportDialogs(spanish), spanish, onNewDisc, asStarted,
                                              std::cout));
  }
  flushAndExit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(velk::onTerminate);
  try {
    return runProgram(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "[main] fatal exception: " << error.what() << std::endl;
  } catch (...) {
    std::cerr << "[main] fatal exception: unknown" << std::endl;
  }
  flushAndExit(1);
}
