// The dialogs drawn in our own windows, under an X display: the SDL message
// box (found on the display by its title, looked at once it has drawn,
// answered with one key press; the test's X client is xcb_client.h's),
// the ImGui chooser and the progress window (their frames read back and
// driven through the frame hook). Screenshots go to the test's folder; they
// are checked for a drawn window, not pixel by pixel. Files dropped onto the
// chooser arrive as SDL drop events pushed into the window's event queue.
#include "disc_import.h"
#include "host/host.h"
#include "import_dialogs.h"
#include "iso_fixture.h"
#include "../support/temp_folder.h"
#include "../support/test_time.h"

#include <SDL.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#if VEXRA_HAVE_X11
#include <imgui.h>

#include "x11/xcb_client.h"

#include <X11/keysym.h>
#endif

namespace fs = std::filesystem;
using namespace velk::disc;

namespace {

// A fresh folder below one for the whole test process, removed when it exits.
fs::path testFolder(const std::string& name) {
  static const test_support::TempFolder base("vexra-dialogs-");
  if (base.path().empty()) throw std::runtime_error("no temporary folder for the test");
  const fs::path folder = base.path() / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Distinct colours in a picture: a drawn window has text and widgets, far
// more than a cleared one.
size_t distinctColours(const std::vector<uint8_t>& rgba) {
  std::vector<uint32_t> seen;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4 * 7) {
    const uint32_t colour = uint32_t(rgba[i]) | (uint32_t(rgba[i + 1]) << 8) | (uint32_t(rgba[i + 2]) << 16);
    if (std::find(seen.begin(), seen.end(), colour) == seen.end()) seen.push_back(colour);
    if (seen.size() > 64) break;
  }
  return seen.size();
}

// A drawn frame kept as a PNG among the test's files.
bool savePicture(const fs::path& path, int width, int height, const std::vector<uint8_t>& rgba) {
  const std::vector<uint8_t> png = velk::host::encodePng(width, height, rgba.data());
  if (png.empty()) return false;
  vexra_test::writeFile(path, std::string(png.begin(), png.end()));
  return true;
}

}  // namespace

TEST(SdlDialogs, ChooserIsDrawnAndPicksAFile) {
  const fs::path folder = testFolder("chooser");
  std::ofstream(folder / "vexra.iso") << "x";
  std::ofstream(folder / "notes.txt") << "x";
  SdlImportDialogs dialogs(true);
  int frames = 0;
  size_t colours = 0;
  dialogs.setFrameHook([&](DialogFrame& frame) {
    EXPECT_STREQ(frame.window, "elegir");
    ++frames;
    if (frames == 3) {
      EXPECT_GT(frame.width, 100);
      EXPECT_GT(frame.height, 100);
      colours = distinctColours(frame.rgba);
      EXPECT_TRUE(savePicture(folder / "elegir.png", frame.width, frame.height, frame.rgba));
      *frame.pickedPath = folder / "vexra.iso";
      *frame.confirm = true;
    }
    return frames < 100;
  });
  const fs::path picked = dialogs.chooseDiscImage(true, folder);
  EXPECT_EQ(picked, folder / "vexra.iso");
  EXPECT_GE(colours, 4u);
  EXPECT_TRUE(fs::exists(folder / "elegir.png"));

  // Closing the chooser picks nothing; a pick that is no file is not taken.
  int closing = 0;
  dialogs.setFrameHook([&](DialogFrame& frame) {
    if (++closing == 2) {
      *frame.pickedPath = folder / "absent.iso";
      *frame.confirm = true;
    }
    return closing < 4;
  });
  EXPECT_EQ(dialogs.chooseDiscImage(false, folder), fs::path());
  EXPECT_EQ(closing, 4);
}

TEST(SdlDialogs, ProgressWindowIsDrawnAndCancels) {
  const fs::path folder = testFolder("progress");
  SdlImportDialogs dialogs(false);
  int frames = 0;
  size_t colours = 0;
  dialogs.setFrameHook([&](DialogFrame& frame) {
    EXPECT_STREQ(frame.window, "progreso");
    ++frames;
    colours = distinctColours(frame.rgba);
    savePicture(folder / "progreso.png", frame.width, frame.height, frame.rgba);
    return false;  // the player closes the window: a cancellation
  });
  dialogs.showCopyProgress(false);
  ASSERT_TRUE(dialogs.copyProgressShown());
  EXPECT_FALSE(dialogs.updateCopyProgress(1 << 20, 4 << 20, "DATA/CARS.BIN"));
  EXPECT_EQ(frames, 1);
  EXPECT_GE(colours, 4u);
  dialogs.closeCopyProgress();
  EXPECT_FALSE(dialogs.copyProgressShown());
  // Without a window, updates go on.
  EXPECT_TRUE(dialogs.updateCopyProgress(1, 2, "x"));
}

namespace {

// The chooser in its own window, the boxes and the copy progress scripted:
// the first run as the player meets it when a file is dragged onto the
// chooser. Each time the chooser opens, its second frame gets the next file
// of `drops` dropped onto it.
class DroppingDialogs final : public ImportDialogs {
 public:
  DroppingDialogs(std::vector<std::string> answers, std::vector<fs::path> drops)
      : m_script(std::move(answers)), m_window(true), m_drops(std::move(drops)) {}

  DialogAnswer showMessage(DialogBox box, const std::string& text) override { return m_script.showMessage(box, text); }
  fs::path chooseDiscImage(bool spanish, const fs::path& startFolder) override {
    int frames = 0;
    m_window.setFrameHook([&](DialogFrame& frame) {
      EXPECT_STREQ(frame.window, "elegir");
      if (++frames == 2 && m_next < m_drops.size()) {
        const std::string path = m_drops[m_next++].string();
        SDL_Event drop;
        SDL_zero(drop);
        drop.type = SDL_DROPFILE;
        drop.drop.file = SDL_strdup(path.c_str());
        EXPECT_EQ(SDL_PushEvent(&drop), 1);
      }
      return frames < 50;  // a drop that is not taken ends the chooser empty
    });
    ++chooserOpened;
    return m_window.chooseDiscImage(spanish, startFolder);
  }
  void showCopyProgress(bool spanish) override { m_script.showCopyProgress(spanish); }
  bool updateCopyProgress(uint64_t done, uint64_t total, const std::string& text) override {
    return m_script.updateCopyProgress(done, total, text);
  }
  void closeCopyProgress() override { m_script.closeCopyProgress(); }
  bool copyProgressShown() const override { return m_script.copyProgressShown(); }

  const std::vector<std::string>& transcript() const { return m_script.transcript(); }
  int chooserOpened = 0;

 private:
  ScriptedImportDialogs m_script;
  SdlImportDialogs m_window;
  std::vector<fs::path> m_drops;
  size_t m_next = 0;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// A program (an ELF) dragged onto the chooser is refused with the import's
// own message and stays as it was; the disc image dragged next is imported.
// The image's name carries what a shell would expand: it is only opened.
TEST(SdlDialogs, FilesDroppedOntoTheChooserAreImportedAsPicked) {
  const fs::path folder = testFolder("drop");
  const fs::path program = folder / "program";
  const fs::path downloads = folder / "Downloads";
  fs::create_directories(program);
  fs::create_directories(downloads);
  const fs::path elf = folder / "juego.elf";
  std::string elfBytes(4096, '\0');  // an ELF header's magic, class, data and version, then zeros
  elfBytes.replace(0, 7, "\177ELF\1\1\1");
  vexra_test::writeFile(elf, elfBytes);
  const fs::path image = vexra_test::writeReleaseImage(folder / "mi disco $(touch pwned); 'x'.iso");

  DroppingDialogs dialogs({"aceptar", "reintentar"}, {elf, image});
  FirstRunEnvironment environment{true, &dialogs, downloads, {}};
  std::ostringstream out;
  const SetupOutcome outcome = runFirstRunSetup(program, {}, out, environment);

  EXPECT_EQ(outcome, SetupOutcome::Ready) << out.str();
  EXPECT_EQ(dialogs.chooserOpened, 2);
  const std::string log = out.str();
  EXPECT_TRUE(contains(log, "[disco] elegido " + elf.string() + ": 0 archivos, BOOT2 -, huella -\n")) << log;
  EXPECT_TRUE(contains(log, "[disco] no vale: juego.elf no es una imagen de disco ISO (ISO 9660).")) << log;
  EXPECT_TRUE(contains(log, "[disco] elegido " + image.string() + ": 3 archivos, BOOT2 SLES_913.57")) << log;
  EXPECT_TRUE(contains(log, "[disco] copia en " + (program / "datos").string() + ": lista\n")) << log;
  EXPECT_EQ(dataFolderCopyState(program / "datos"), DataFolderState::usableCopy);
  EXPECT_EQ(vexra_test::readFile(elf), elfBytes);
  EXPECT_FALSE(fs::exists(folder / "pwned"));
  EXPECT_FALSE(fs::exists(program / "pwned"));

  // The refusal box carries the same message as a pick in the chooser gets.
  const std::vector<std::string>& shown = dialogs.transcript();
  const auto refusal = std::find_if(shown.begin(), shown.end(), [](const std::string& line) {
    return line.rfind("caja " + std::to_string(int(DialogBox::unusableDisc)) + ": ", 0) == 0;
  });
  ASSERT_NE(refusal, shown.end());
  EXPECT_TRUE(contains(*refusal, "juego.elf no es una imagen de disco ISO")) << *refusal;
  EXPECT_TRUE(contains(*refusal, "¿Elegir otro archivo?")) << *refusal;
}

// A folder dropped onto the chooser is the pick too (an extracted disc); a
// drop that names nothing that exists is refused as a file that cannot be
// opened, and the player may give up there.
TEST(SdlDialogs, DroppedFolderAndMissingFileGoThroughTheDiscCheck) {
  const fs::path folder = testFolder("drop-folder");
  const fs::path program = folder / "program";
  fs::create_directories(program);
  const fs::path extracted = folder / "disco extraido";
  vexra_test::writeReleaseFolder(extracted);
  const fs::path missing = folder / "no existe.iso";

  {
    DroppingDialogs dialogs({"aceptar", "cancelar"}, {missing});
    FirstRunEnvironment environment{false, &dialogs, folder, {}};
    std::ostringstream out;
    EXPECT_EQ(runFirstRunSetup(program, {}, out, environment), SetupOutcome::Declined);
    EXPECT_TRUE(contains(out.str(), "[disco] no vale: No se puede abrir " + missing.string() + ".")) << out.str();
    EXPECT_FALSE(fs::exists(program / "datos"));
  }
  {
    DroppingDialogs dialogs({"aceptar"}, {extracted});
    FirstRunEnvironment environment{false, &dialogs, folder, {}};
    std::ostringstream out;
    EXPECT_EQ(runFirstRunSetup(program, {}, out, environment), SetupOutcome::Ready) << out.str();
    EXPECT_TRUE(contains(out.str(), "[disco] elegido " + extracted.string() + ": ")) << out.str();
    EXPECT_EQ(dataFolderCopyState(program / "datos"), DataFolderState::usableCopy);
  }
}

#if VEXRA_HAVE_X11
namespace {

using vexra_test::WindowPicture;
using vexra_test::XcbClient;

constexpr const char* kBoxTitle = "Vexra";
// A box window shows what lay under it (the bare display's two-colour weave)
// until it draws its background, text and buttons.
constexpr size_t kDrawnColours = 3;

// What the answering thread saw of one box.
struct BoxWatch {
  std::atomic<bool> answered{false};  // set by the main thread once showMessage returned
  std::atomic<bool> seen{false};
  std::atomic<size_t> colours{0};
  std::atomic<int> presses{0};
};

// Finds the box on the display by its title and waits until it has drawn
// itself (more colours than the empty window shows), keeps that picture,
// then presses the key on it. A box that takes no notice gets the key again
// every 10 s, so that the test fails on the count instead of hanging; one
// that never draws gets it after 20 s (all scaled, as every wait here).
void answerBox(XcbClient& display, uint32_t key, const fs::path& screenshot, BoxWatch& watch) {
  const auto start = std::chrono::steady_clock::now();
  const auto after = [&](int seconds) {
    return std::chrono::steady_clock::now() - start > vexra_test::scaled(std::chrono::seconds(seconds));
  };
  uint32_t box = 0;
  WindowPicture picture;
  while (!watch.answered && !after(20)) {
    const uint32_t found = display.findWindow(kBoxTitle);
    if (found && display.picture(found, picture) && distinctColours(picture.rgba) >= kDrawnColours) {
      box = found;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (box) {
    watch.colours = distinctColours(picture.rgba);
    savePicture(screenshot, picture.width, picture.height, picture.rgba);
    watch.seen = true;
  }
  while (!watch.answered && !after(60)) {
    if (!box) box = display.findWindow(kBoxTitle);
    if (box) {
      display.sendKey(box, key, true, true);
      ++watch.presses;
    }
    const auto waitUntil = std::chrono::steady_clock::now() + vexra_test::scaled(std::chrono::seconds(box ? 10 : 0));
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (!watch.answered && std::chrono::steady_clock::now() < waitUntil);
  }
}

}  // namespace

TEST(SdlDialogs, MessageBoxAppearsAndAnswers) {
  const fs::path folder = testFolder("messagebox");
  XcbClient display;  // before any box: no fork of SDL's can meet it half made
  ASSERT_TRUE(display.connected());
  SdlImportDialogs dialogs(true);
  struct Case {
    DialogBox box;
    uint32_t key;
    DialogAnswer answer;
  };
  const Case cases[] = {
      {DialogBox::proposal, XK_Escape, DialogAnswer::cancel},
      {DialogBox::proposal, XK_Return, DialogAnswer::yes},
      {DialogBox::unusableDisc, XK_Return, DialogAnswer::retry},
      {DialogBox::notWritable, XK_Escape, DialogAnswer::ok},
  };
  int index = 0;
  for (const Case& c : cases) {
    // The box of the case before has gone from the display (its process
    // has ended; the server takes its window down a little later): the box
    // found now is this case's.
    ASSERT_TRUE(display.waitUntilNoWindow(kBoxTitle, 20)) << "a box of the case before is still shown";
    BoxWatch watch;
    const fs::path shot = folder / ("caja-" + std::to_string(index++) + ".png");
    std::thread helper(answerBox, std::ref(display), c.key, shot, std::ref(watch));
    const DialogAnswer answer = dialogs.showMessage(c.box, "¿Usarla?\nSí: usar esta.   No: elegir otra.");
    watch.answered = true;
    helper.join();
    EXPECT_TRUE(watch.seen.load()) << "the box was answered before it was drawn";
    EXPECT_EQ(int(answer), int(c.answer));
    EXPECT_EQ(watch.presses.load(), 1) << "the box took one key press";
    EXPECT_GE(watch.colours.load(), kDrawnColours);
    EXPECT_TRUE(fs::exists(shot));
  }
}

// Escape cancels the chooser; K does not. Real key events reach the chooser's
// window through the X server: K is pressed and held until Dear ImGui shows it
// down (the chooser then has looked at that frame's keys and stays open), then
// Escape is pressed. (Escape was once read as the raw key index of K.)
TEST(SdlDialogs, ChooserCancelsOnEscapeNotOnK) {
  const fs::path folder = testFolder("escape");
  std::ofstream(folder / "vexra.iso") << "x";
  SdlImportDialogs dialogs(true);
  enum Phase : int { waiting, kSent, kSeen, escapeSent };
  std::atomic<int> phase{waiting};
  std::atomic<bool> gaveUp{false};
  std::atomic<bool> returned{false};
  int lastFramePhase = waiting;
  const auto start = std::chrono::steady_clock::now();
  dialogs.setFrameHook([&](DialogFrame&) {
    if (phase == kSent && ImGui::GetIO().KeysDown[SDL_SCANCODE_K]) phase = kSeen;
    lastFramePhase = phase.load();  // the chooser decides on this frame's keys
    if (std::chrono::steady_clock::now() - start > vexra_test::scaled(std::chrono::seconds(40))) {
      gaveUp = true;
      return false;
    }
    return true;
  });
  XcbClient display;  // made here: the chooser's own display calls never meet it half made
  ASSERT_TRUE(display.connected());
  std::thread player([&] {
    const uint32_t chooser = display.waitForWindow(dialogTexts(true).chooserTitle, 30);
    if (!chooser) return;
    phase = kSent;
    display.sendKey(chooser, XK_k, true, false);
    const auto deadline = std::chrono::steady_clock::now() + vexra_test::scaled(std::chrono::seconds(20));
    while (phase != kSeen && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    display.sendKey(chooser, XK_k, false, true);
    phase = escapeSent;
    // Held down until the chooser has closed: Dear ImGui 1.86 reads the
    // keys' state once a frame, so a press and release between two frames
    // would not be seen at all. The release goes to a window that is gone.
    display.sendKey(chooser, XK_Escape, true, false);
    const auto closing = std::chrono::steady_clock::now() + vexra_test::scaled(std::chrono::seconds(20));
    while (!returned && std::chrono::steady_clock::now() < closing)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    display.sendKey(chooser, XK_Escape, false, true);
  });
  const fs::path picked = dialogs.chooseDiscImage(true, folder);
  returned = true;
  player.join();
  EXPECT_TRUE(picked.empty());
  EXPECT_FALSE(gaveUp.load()) << "the chooser never saw Escape";
  EXPECT_EQ(lastFramePhase, int(escapeSent)) << "the chooser closed before Escape was pressed";
}
#endif
