// One run's presentation over a real runtime and its window (Xvfb, SDL's
// dummy audio): the placeholder before the guest shows anything, F10 and
// aspect requests, the menu holding the input, the photo key and the
// display-settings hand-off, checked on the window's back buffer.
#include "photo_hold.h"
#include "test_services.h"

#include <core/ps2_runtime.h>

#include "../support/card_folders.h"
#include "../support/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>

namespace fs = std::filesystem;

namespace velk {
namespace {

using Rgb = std::array<int, 3>;
constexpr Rgb kMagenta{255, 0, 255}, kBlack{0, 0, 0};

Rgb at(const host::Image& image, int x, int y) {
  const uint8_t* p = &image.rgba[(size_t(y) * image.width + x) * 4];
  return {p[0], p[1], p[2]};
}

class PresentationRunTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temporary.path().empty());
    folder = temporary.path() / "capturas";
    useCapturesFolder(folder);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(runtime.initialize("present run test"));
    testing::internal::GetCapturedStderr();
    run.emplace(runtime);
  }
  void TearDown() override { run.reset(); }

  // One pass with `pressed` keys; the back buffer as drawn before the swap.
  host::Image pass(std::initializer_list<host::Key> pressed, bool menuHoldsInput = false) {
    keys.beginPoll();
    for (host::Key key : pressed) {
      keys.press(key, false);
    }
    run->beginFrame(&keys, menuHoldsInput);
    const host::Image image = host::readPixels(runtime.hostWindow()->backBuffer());
    run->endFrame();
    for (host::Key key : pressed) keys.release(key);
    return image;
  }

  test_support::TempFolder temporary{"vexra-present-run-"};
  test_support::TempCardFolders cards{"vexra-present-run-cards-"};  // initialize resets the card server
  PS2Runtime runtime;
  std::optional<PresentationRun> run;
  host::KeyboardState keys;
  fs::path folder;
};

TEST_F(PresentationRunTest, PlaceholderAspectKeysAndRequests) {
  host::Image image = pass({});
  ASSERT_EQ(image.width, 960);
  ASSERT_EQ(image.height, 720);
  EXPECT_EQ(at(image, 480, 20), kMagenta);  // 4:3 fills a 960 x 720 window
  EXPECT_STREQ(runtime.aspectModeName(), "auto");

  image = pass({host::Key::F10}, true);  // the menu holds the input: nothing
  EXPECT_EQ(at(image, 480, 20), kMagenta);

  image = pass({host::Key::F10});  // 4:3 -> 16:9: bars of 90 rows
  EXPECT_STREQ(runtime.aspectModeName(), "16:9");
  EXPECT_EQ(at(image, 480, 45), kBlack);
  EXPECT_EQ(at(image, 480, 95), kMagenta);
  EXPECT_EQ(at(image, 480, 675), kBlack);

  runtime.requestAspectMode("4:3");
  image = pass({});
  EXPECT_STREQ(runtime.aspectModeName(), "4:3");
  EXPECT_EQ(at(image, 480, 20), kMagenta);
}

TEST_F(PresentationRunTest, PhotoKeyTakesThePictureOnScreen) {
  pass({});
  pass({host::Key::F12});  // asks; the next pass saves what was shown
  testing::internal::CaptureStdout();
  pass({});
  run.reset();
  finishPhotoWriters();  // the run's end waits 2 s at most; a loaded machine may take longer
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[foto] guardada " + folder.string() + "/Vexra_"), std::string::npos) << out;
  EXPECT_NE(out.find(" (640x448, "), std::string::npos) << out;
}

// The photo's disk stalls: the end of the run waits for it 200 x 10 ms,
// then closes with the writer still held.
TEST_F(PresentationRunTest, AStalledPhotoWriteDoesNotHoldTheEndOfTheRun) {
  PhotoHold hold;
  pass({});
  pass({host::Key::F12});
  const StalledEnd end = endWithAStalledWriter(
      hold, [&] { pass({}); }, [&] { run.reset(); });
  ASSERT_TRUE(end.held);
  EXPECT_TRUE(end.stillHeld) << "the run ended only when the writer was let go";
  EXPECT_GE(end.waited, std::chrono::seconds(2));
  EXPECT_NE(end.err.find("[foto] 1 foto sigue guardandose; se cierra sin esperar mas"), std::string::npos) << end.err;
  EXPECT_NE(end.out.find("[foto] guardada " + folder.string() + "/Vexra_"), std::string::npos) << end.out;
}

TEST_F(PresentationRunTest, DisplaySettingsReachThePresenter) {
  DisplaySettings settings = runtime.getDisplaySettings();
  settings.filter = kFilterCrt;
  settings.showFps = true;
  runtime.setDisplaySettings(settings);
  pass({});
  EXPECT_EQ(runtime.presenter->currentSettings().filter, kFilterCrt);
  EXPECT_EQ(runtime.getDisplaySettings().filter, kFilterCrt);
  EXPECT_TRUE(runtime.getDisplaySettings().showFps);
}

TEST_F(PresentationRunTest, F11EntersTheBorderlessModeAndLeavingRestoresTheWindow) {
  host::Window& window = *runtime.hostWindow();
  window.setPosition({40, 30});
  pass({});
  const host::Size before = window.size();
  pass({host::Key::F11});
  EXPECT_EQ(runtime.getDisplaySettings().windowMode, kWindowModeBorderless);
  EXPECT_EQ(window.mode(), host::WindowMode::Borderless);
  pass({host::Key::F11});
  EXPECT_EQ(runtime.getDisplaySettings().windowMode, kWindowModeWindow);
  EXPECT_EQ(window.mode(), host::WindowMode::Windowed);
  EXPECT_EQ(window.size().width, before.width);
  EXPECT_EQ(window.size().height, before.height);
  EXPECT_EQ(window.position().x, 40);
  EXPECT_EQ(window.position().y, 30);
}

}  // namespace
}  // namespace velk
