// The debugger window on a real run: the program, started in its own folder
// (development mode), shows its picture; the first function key opens the
// "Runtime Debugger" window over it and closes it again. Window captures
// (the capture request file) are read back and checked by their structure:
// the window's frame and title bar where it opens, text on its dark
// background, the picture untouched around it. A tab's text is read as a
// developer copies it for a report: the window's "Copy text", then the
// clipboard. The same run with the timed GS dump writes its pictures, and
// with the timed RAM dump its file, in place of links planted under their
// names.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include "app_import/iso_fixture.h"
#include "support/command_runner.h"
#include "support/mips_elf.h"
#include "support/planted_links.h"
#include "support/png_file.h"
#include "support/program_process.h"
#include "support/temp_folder.h"
#include "x11/x11_client.h"

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vexra_test::Png;
using vexra_test::readPng;
using vexra_test::Rgb;

bool near(Rgb a, Rgb b, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

// A program under test, started in its own folder with a bare ELF
// (development mode) and `environment` besides its own. Its memory cards
// would lie beside the ELF, in the build folder that every test of this
// folder shares: they go in the test's folder.
class Program {
 public:
  Program(const fs::path& dir, const fs::path& program, const std::string& elf,
          std::vector<std::string> environment = {})
      : m_dir(dir), m_process(dir, program, "programa", {elf}, withOwnSwitches(dir, std::move(environment))) {}
  bool waitForLine(const std::string& text) { return m_process.waitForLine(text); }
  Png capture(const std::string& name) {
    if (!m_process.requestCapture(name)) return {};
    Png png = readPng(m_dir / "capturas" / name);
    fs::remove(m_dir / "capturas" / name);
    return png;
  }
  int stop() { return m_process.stop(); }
  std::string log() const { return m_process.log(); }

 private:
  static std::vector<std::string> withOwnSwitches(const fs::path& dir, std::vector<std::string> environment) {
    environment.insert(environment.end(),
                       {"VELK_CAPTURA_VENTANA=1", "VELK_LOG=0", "VELK_TARJETAS=" + (dir / "tarjetas").string()});
    return environment;
  }

  fs::path m_dir;
  vexra_test::ProgramProcess m_process;
};

// Dear ImGui's dark style: the focused title bar, the window background over
// the picture (94 % opaque).
constexpr Rgb kTitleActive{41, 74, 122};
constexpr Rgb kTabSelected{51, 105, 173}, kTabHovered{59, 123, 203};
// The debugger opens at (20, 20), 780 x 620 pixels.
constexpr int kLeft = 20, kTop = 20, kWidth = 780, kHeight = 620;

bool showsDebugger(const Png& png) {
  if (png.width < kLeft + kWidth || png.height < kTop + kHeight) return false;
  return near(png.at(kLeft + 300, kTop + 8), kTitleActive, 12) && near(png.at(kLeft + kWidth - 60, kTop + 8), kTitleActive, 12);
}

// Where the tab labels sit on the tab bar (window pixels, y = 75), from
// "Threads" on (the CPU tab is the one selected when the window opens), and
// the menu bar's "Copy text".
constexpr int kTabY = 75;
constexpr int kTabX[] = {90, 148, 207, 284, 345, 394, 438, 479, 526, 574};
constexpr int kFileCdTabX = kTabX[5];
constexpr int kCopyTextX = 140, kMenuBarY = 48;

// A click as a player makes it (xdotool moves the pointer through XTest),
// the pointer then moved away so that nothing stays hovered.
bool clickAt(Window window, int x, int y) {
  const std::string id = std::to_string(window);
  const std::string click = "xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y) +
                            " sleep 0.2 click 1 sleep 0.2 mousemove --window " + id + " 900 700 sleep 0.2";
  return std::system(click.c_str()) == 0;
}

// The program's window, once it is up (under a display without a window
// manager, the one window with a title).
Window programWindow(Display* display) {
  Window target = 0;
  for (int attempt = 0; attempt < vexra_test::scaledPasses(100) && !target; ++attempt) {
    target = vexra_test::findTitledWindow(display, DefaultRootWindow(display));
    if (!target) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return target;
}

TEST(DebuggerRun, FirstFunctionKeyOpensAndClosesTheWindow) {
  const test_support::TempFolder temporary("vexra-debug-run-");
  const fs::path dir = temporary.path();
  ASSERT_FALSE(dir.empty());
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  vexra_test::ignoreXErrors();
  {
    Program program(dir, PROBE_PROGRAM, PROBE_WINDOW_ELF);
    ASSERT_TRUE(program.waitForLine("imagen lista")) << program.log();
    // The guest's picture (white in the bottom right quadrant), once drawn.
    const Rgb outside{255, 255, 255};
    Png before;
    for (int attempt = 0; attempt < 20 && (before.width == 0 || before.at(before.width - 10, before.height - 10) != outside);
         ++attempt)
      before = program.capture("antes.png");
    ASSERT_GE(before.width, kLeft + kWidth) << program.log();
    ASSERT_EQ(before.at(before.width - 10, before.height - 10), outside);
    EXPECT_FALSE(showsDebugger(before));

    const Window target = programWindow(display);
    ASSERT_NE(target, 0u);
    XSetInputFocus(display, target, RevertToParent, CurrentTime);
    vexra_test::sendKey(display, target, XK_F1, true, true);
    XFlush(display);
    Png open;
    for (int attempt = 0; attempt < 40 && !showsDebugger(open); ++attempt) open = program.capture("abierta.png");
    ASSERT_TRUE(showsDebugger(open)) << program.log();
    // Dark window background with light text in the CPU tab's area.
    int dark = 0, light = 0;
    for (int y = kTop + 80; y < kTop + 300; ++y)
      for (int x = kLeft + 10; x < kLeft + 400; ++x) {
        const Rgb p = open.at(x, y);
        if (p[0] < 60 && p[1] < 60 && p[2] < 60) ++dark;
        if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++light;
      }
    EXPECT_GT(dark, 390 * 220 / 2);
    EXPECT_GT(light, 300);  // the register lines' glyphs
    EXPECT_EQ(open.at(open.width - 10, open.height - 10), outside);  // the picture around the window

    // Each other tab, clicked as a player would (xdotool moves the pointer
    // through XTest), shows a view of its own: eleven different contents.
    auto contentHash = [](const Png& view) {
      uint64_t hash = 1469598103934665603ull;
      for (int y = kTop + 90; y < kTop + 300; ++y)
        for (int xx = kLeft + 10; xx < kLeft + 500; ++xx)
          for (int c : view.at(xx, y)) hash = (hash ^ uint64_t(c)) * 1099511628211ull;
      return hash;
    };
    std::vector<uint64_t> views{contentHash(open)};
    for (int x : kTabX) {
      ASSERT_TRUE(clickAt(target, x, kTabY));
      // The clicked tab takes the selected (or, under the pointer, the
      // hovered) colour once the click is seen.
      auto tabLit = [&](const Png& view) {
        return view.width && (near(view.at(x, 68), kTabSelected, 6) || near(view.at(x, 68), kTabHovered, 6));
      };
      Png view;
      for (int attempt = 0; attempt < 20 && (!tabLit(view) || contentHash(view) == views.back()); ++attempt)
        view = program.capture("pestana.png");
      ASSERT_TRUE(showsDebugger(view));
      ASSERT_TRUE(tabLit(view)) << "tab at x=" << x << "\n" << program.log();
      views.push_back(contentHash(view));
    }
    std::vector<uint64_t> distinct = views;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(distinct.size(), std::size(kTabX) + 1) << program.log();

    vexra_test::sendKey(display, target, XK_F1, true, true);
    XFlush(display);
    Png closed = open;
    for (int attempt = 0; attempt < 40 && showsDebugger(closed); ++attempt) closed = program.capture("cerrada.png");
    EXPECT_FALSE(showsDebugger(closed));
    EXPECT_EQ(closed.at(kLeft + 300, kTop + 8), before.at(kLeft + 300, kTop + 8));
    EXPECT_EQ(program.stop(), 0) << program.log();
  }
  XCloseDisplay(display);
}

// The timed GS dump (VEXRA_VOLCAR_GS, with a raw block of local memory
// asked for) of a real run, with links left in "logs/" under the names of
// its frame-buffer pictures, its history text and its raw block, and of
// their temporaries: each is a file of its own in the link's place, and what
// the links point to stays whole.
TEST(DebuggerRun, GsDumpFilesReplaceLinksPlantedUnderTheirNames) {
  const test_support::TempFolder temporary("vexra-debug-gs-dump-");
  const fs::path dir = temporary.path();
  ASSERT_FALSE(dir.empty());
  const fs::path logs = dir / "logs";
  fs::create_directories(logs);
  vexra_test::PlantedLinks links(dir);
  for (const char* name : {"gs_fbp0-1.png", "gs_fbp0-1.png.tmp", "gs_fbp128-1.png", "gs_fbp128-1.png.tmp",
                           "gs_historial-1.txt", "gs_historial-1.txt.tmp", "gs_crudo0-1.bin", "gs_crudo0-1.bin.tmp"})
    links.plant(logs / name);
  {
    // The raw block: 16 x 16 pixels of 4 bytes from block 0 of a buffer 512
    // pixels wide.
    Program program(dir, PROBE_PROGRAM, PROBE_WINDOW_ELF, {"VEXRA_VOLCAR_GS=1", "VEXRA_VOLCAR_CRUDO=0:8:16:16"});
    ASSERT_TRUE(program.waitForLine("[vexra] crudo 0 en logs/gs_crudo0-1.bin")) << program.log();
    ASSERT_TRUE(program.waitForLine("[vexra] GS volcado (1 s) en logs/gs_historial-1.txt y gs_fbp*-1.png"))
        << program.log();
    EXPECT_EQ(program.stop(), 0) << program.log();
  }
  for (const char* name : {"gs_fbp0-1.png", "gs_fbp128-1.png"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(logs / name)));
    const Png picture = readPng(logs / name);
    EXPECT_EQ(picture.width, 512);
    EXPECT_EQ(picture.height, 448);
    EXPECT_FALSE(fs::exists(fs::symlink_status(logs / (std::string(name) + ".tmp"))));
  }
  for (const char* name : {"gs_historial-1.txt", "gs_crudo0-1.bin"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(logs / name)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(logs / (std::string(name) + ".tmp"))));
  }
  EXPECT_EQ(fs::file_size(logs / "gs_crudo0-1.bin"), 16u * 16u * 4u);
  EXPECT_EQ(links.followed(), std::vector<fs::path>{}) << "links whose targets were written";
}

// The timed RAM dump (VEXRA_VOLCAR_RAM) of a real run, with links left in
// "logs/" under the dump's name and its temporary's: the dump is a file of
// its own in the link's place, the first 32 MiB of guest RAM (the ELF's
// code where its program header loads it), and what the links point to
// stays whole.
TEST(DebuggerRun, RamDumpReplacesLinksPlantedUnderItsName) {
  const test_support::TempFolder temporary("vexra-debug-ram-dump-");
  const fs::path dir = temporary.path();
  ASSERT_FALSE(dir.empty());
  const fs::path logs = dir / "logs";
  fs::create_directories(logs);
  vexra_test::PlantedLinks links(dir);
  for (const char* name : {"ee_ram.bin", "ee_ram.bin.tmp"}) links.plant(logs / name);
  {
    Program program(dir, PROBE_PROGRAM, PROBE_WINDOW_ELF, {"VEXRA_VOLCAR_RAM=1"});
    ASSERT_TRUE(program.waitForLine("[vexra] RAM del EE volcada en logs/ee_ram.bin (t=")) << program.log();
    EXPECT_EQ(program.stop(), 0) << program.log();
  }
  EXPECT_EQ(links.followed(), std::vector<fs::path>{}) << "links whose targets were written";
  EXPECT_FALSE(fs::exists(fs::symlink_status(logs / "ee_ram.bin.tmp")));
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(logs / "ee_ram.bin")));
  const std::string dump = vexra_test::readFile(logs / "ee_ram.bin");
  ASSERT_EQ(dump.size(), 0x200'0000u);
  // The first executable segment's bytes, read from the ELF's program
  // headers by the format's layout.
  const std::string elfText = vexra_test::readFile(PROBE_WINDOW_ELF);
  const std::vector<uint8_t> elf(elfText.begin(), elfText.end());
  ASSERT_GE(elf.size(), 52u);
  const uint32_t phoff = test_support::get32(elf, 28);
  const uint16_t phentsize = test_support::get16(elf, 42), phnum = test_support::get16(elf, 44);
  bool compared = false;
  for (uint16_t i = 0; i < phnum && !compared; ++i) {
    const size_t at = phoff + size_t(i) * phentsize;
    ASSERT_LE(at + 32, elf.size());
    const uint32_t type = test_support::get32(elf, at), offset = test_support::get32(elf, at + 4);
    const uint32_t vaddr = test_support::get32(elf, at + 8), filesz = test_support::get32(elf, at + 16);
    const uint32_t flags = test_support::get32(elf, at + 24);
    if (type != 1 || !(flags & 1) || filesz < 256) continue;
    ASSERT_LE(size_t(offset) + 256, elf.size());
    const uint32_t ram = vaddr & 0x1FF'FFFF;
    ASSERT_LE(size_t(ram) + 256, dump.size());
    EXPECT_EQ(dump.substr(ram, 256), elfText.substr(offset, 256)) << "the code at 0x" << std::hex << vaddr;
    compared = true;
  }
  EXPECT_TRUE(compared) << "no executable segment in the ELF";
}

// The debugger opened over the program's window with the first function
// key, the File/CD tab clicked and the window's text as its "Copy text" puts
// it on the clipboard; empty when the window never showed the tab.
std::string fileCdTabText(Program& program, Display* display) {
  const Window target = programWindow(display);
  if (!target) return {};
  XSetInputFocus(display, target, RevertToParent, CurrentTime);
  vexra_test::sendKey(display, target, XK_F1, true, true);
  XFlush(display);
  Png open;
  for (int attempt = 0; attempt < 40 && !showsDebugger(open); ++attempt) open = program.capture("abierta.png");
  if (!showsDebugger(open)) return {};
  std::string text;
  for (int attempt = 0; attempt < 10 && text.find("FileIO descriptors") == std::string::npos; ++attempt) {
    if (!clickAt(target, kFileCdTabX, kTabY) || !clickAt(target, kCopyTextX, kMenuBarY)) return {};
    text = vexra_test::clipboardText(display, 10);
  }
  return text;
}

// The File/CD tab names the host file behind each descriptor the game holds
// open. A kit program opens a file of the disc, a memory-card file and a host0:
// file, and is run as a developer runs the game's ELF against its disc (the
// debugger is there in development mode only, with an ELF as the argument):
// with the disc image (VELK_ISO), then from the "datos" folder that the
// program's own import made of that image. A file of the image shows as the
// image file joined with the file's disc name, every other file as the host
// file itself; the rows come from the test's own folder layout.
TEST(DebuggerRun, FileTabShowsTheHostFilesOfOpenDescriptors) {
  const test_support::TempFolder temporary("vexra-debug-files-");
  const fs::path dir = temporary.path();
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir / "portable.txt") << "";  // the import makes "datos" beside the program
  const fs::path stage = dir / "disco";
  fs::create_directories(stage / "DATA");
  fs::copy_file(OPEN_FILES_ELF, stage / "SLES_913.57");
  vexra_test::writeFile(stage / "SYSTEM.CNF", vexra_test::systemCnfText());
  vexra_test::writeFile(stage / "DATA" / "PISTA.BIN", "pista");
  ASSERT_TRUE(vexra_test::makeIsoWithXorriso(stage, dir / "disco.iso", "VEXRA")) << "xorriso";
  fs::remove_all(stage);
  fs::copy_file(OPEN_FILES_ELF, dir / "juego.elf");
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  vexra_test::ignoreXErrors();
  const auto row = [](int descriptor, const std::string& device, const fs::path& host) {
    return "| " + std::to_string(descriptor) + " | " + device + " | " + host.string() + " |";
  };
  const fs::path card = dir / "tarjetas" / "mc0" / "abierto.txt";
  {
    Program program(dir, OPEN_FILES_PROGRAM, "juego.elf", {"VELK_ISO=" + (dir / "disco.iso").string()});
    ASSERT_TRUE(program.waitForLine("archivos abiertos: disco 3 tarjeta 4 host 5")) << program.log();
    const std::string text = fileCdTabText(program, display);
    ASSERT_NE(text.find("FileIO descriptors"), std::string::npos) << text << "\n" << program.log();
    EXPECT_NE(text.find("CD image: " + (dir / "disco.iso").string()), std::string::npos) << text;
    EXPECT_NE(text.find("Open VFS descriptors: 3"), std::string::npos) << text;
    EXPECT_NE(text.find(row(3, "cdrom0", dir / "disco.iso" / "DATA" / "PISTA.BIN")), std::string::npos) << text;
    EXPECT_NE(text.find(row(4, "mc0", card)), std::string::npos) << text;
    EXPECT_NE(text.find(row(5, "host0", dir / "registro.txt")), std::string::npos) << text;
    EXPECT_EQ(program.stop(), 0) << program.log();
  }

  const test_support::CommandResult imported =
      test_support::runCommand("cd " + test_support::shellQuote(dir.string()) +
                               " && env -u VELK_ISO -u VELK_MODS HOME=" + test_support::shellQuote(dir.string()) +
                               " XDG_DATA_HOME=" + test_support::shellQuote((dir / "xdg").string()) +
                               " VEXRA_DIALOGOS=cancelar SDL_AUDIODRIVER=dummy ./programa --extraer-iso disco.iso");
  ASSERT_EQ(imported.exitCode, 0) << imported.output;
  ASSERT_TRUE(fs::exists(dir / "datos" / "DATA" / "PISTA.BIN")) << imported.output;
  {
    Program program(dir, OPEN_FILES_PROGRAM, "datos/SLES_913.57");
    ASSERT_TRUE(program.waitForLine("archivos abiertos: disco 3 tarjeta 4 host 5")) << program.log();
    const std::string text = fileCdTabText(program, display);
    ASSERT_NE(text.find("FileIO descriptors"), std::string::npos) << text << "\n" << program.log();
    EXPECT_NE(text.find("CD root: " + (dir / "datos").string()), std::string::npos) << text;
    EXPECT_NE(text.find(row(3, "cdrom0", dir / "datos" / "DATA" / "PISTA.BIN")), std::string::npos) << text;
    EXPECT_NE(text.find(row(4, "mc0", card)), std::string::npos) << text;
    EXPECT_NE(text.find(row(5, "host0", dir / "datos" / "registro.txt")), std::string::npos) << text;
    EXPECT_EQ(program.stop(), 0) << program.log();
  }
  XCloseDisplay(display);
}

}  // namespace
