#pragma once
// A registered options menu State over a temporary opciones.ini, with a
// frame whose clock, key presses and window keys the test sets, fake pad
// services, a recording live target and a fake hosting control.

#include "options_fixture.h"

#include <set>
#include <utility>

namespace velk::test {

struct FakeHosting {
  MenuHostingStatus status;
  std::string failure;                       // a start fails with it when set
  std::string drawnPassword = "ABCDEFGHJKMN";  // what hosting draws for an empty field
  std::vector<MenuHostingRequest> starts;
  int stops = 0;
  void install() {
    MenuHostingControl control;
    control.status = [this] { return status; };
    control.start = [this](const MenuHostingRequest& request, std::string& error) {
      starts.push_back(request);
      if (!failure.empty()) {
        error = failure;
        return false;
      }
      status.active = true;
      status.port = request.port;
      status.password = request.password.empty() ? drawnPassword : request.password;
      // As the program makes it: without the password.
      status.statusText = "Juego en red: esperando invitado en el puerto " + std::to_string(request.port);
      return true;
    };
    control.newPassword = [this] { return drawnPassword; };
    control.stop = [this] {
      ++stops;
      status.active = false;
    };
    setMenuHostingControl(control);
  }
};

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearEnvironment();
    // What start-up recorded (the options a variable fixed) is process-wide:
    // each case starts after a start-up with none of the variables set.
    std::vector<std::string> ignored;
    applyOptionsFile(folder.path() / "inicio" / "opciones.ini", ignored, false);
    clearEnvironment();
    path = folder.path() / "opciones.ini";
    hosting.install();
  }
  void TearDown() override {
    if (owner) releaseOptionsMenuState(owner);
    setMenuHostingControl({});
    clearEnvironment();
  }
  // What the State reads from the environment when it is attached: the
  // options' variables and the menu's own script, request file and password.
  static void clearEnvironment() {
    clearExportedOptions();
    for (const char* variable : {"VELK_MENU_GUION", "VELK_MENU_PETICION", "VELK_RED_CLAVE"}) unsetenv(variable);
  }
  // Creates and registers the State (the environment is read here) with the UI ready.
  void attach(int32_t layoutMode = 0) {
    createOptionsMenuState(owner);
    OptionsFileState fileState;
    fileState.path = path;
    attachOptionsMenu(owner, fileState, layoutMode);
    owner->uiReady = true;
  }
  MenuFrame frame() {
    MenuFrame f;
    f.now = now;
    f.monitorSize = [] { return std::pair<int32_t, int32_t>(2560, 1440); };
    f.keyPressed = [this](host::Key key) { return pressedKeys.count(key) != 0; };
    f.sendKey = [this](PS2OptionsMenu::NavKey key, bool down) {
      keyEvents.push_back(std::to_string(int(key)) + (down ? " down" : " up"));
    };
    f.tapKey = [this](PS2OptionsMenu::NavKey key) { keyEvents.push_back(std::to_string(int(key)) + " tap"); };
    f.clearKeys = [this] { keyEvents.push_back("clear"); };
    return f;
  }
  MenuServices services() {
    MenuServices s;
    s.readPad = [this] { return pad; };
    s.setPadInputBlocked = [this](bool blocked) { padBlocked = blocked; };
    s.holdPadButtons = [this](uint16_t mask, double seconds) { held.emplace_back(mask, seconds); };
    s.requestPhoto = [this] { ++photos; };
    s.togglePhotoMode = [this] { return photoMode = !photoMode; };
    s.photoModeActive = [this] { return photoMode; };
    s.requestClose = [this] { ++closeRequests; };
    s.takePadChord = [this] { return std::exchange(padChord, false); };
    s.drawNetworkBanner = [this](const std::string& text, std::array<uint8_t, 4> colour, float opacity) {
      banners.push_back({text, colour, opacity});
    };
    s.captureWindow = [this](const std::string& name) { windowCaptures.push_back(name); };
    return s;
  }
  LiveSettingsTarget target() {
    LiveSettingsTarget t;
    t.setDisplaySettings = [this](const DisplaySettings&) { setterCalls.push_back("display"); };
    t.setVolumePercent = [this](int32_t p) { setterCalls.push_back("volume " + std::to_string(p)); };
    t.setAudioLatency = [this](std::string_view p) { setterCalls.push_back("latency " + std::string(p)); };
    return t;
  }
  void update() { updateOptionsMenu(owner, frame(), target(), services()); }
  void command(std::string_view text) {
    std::lock_guard lock(optionsMenuMutex());
    runMenuScriptCommand(*owner, text, frame(), target(), services());
  }
  std::string current(const char* key) {
    std::lock_guard lock(optionsMenuMutex());
    return lookupOptionValue(owner->model, key);
  }

  TempFolder folder;
  std::filesystem::path path;
  OptionsMenuOwner owner = nullptr;
  FakeHosting hosting;
  double now = 0;
  std::set<host::Key> pressedKeys;
  std::vector<std::string> keyEvents;
  input::MenuPadState pad;
  bool padBlocked = false;
  bool padChord = false;  // SELECT with START made before the next pass
  std::vector<std::pair<uint16_t, double>> held;
  int photos = 0;
  bool photoMode = false;
  int closeRequests = 0;
  struct Banner {
    std::string text;
    std::array<uint8_t, 4> colour;
    float opacity;
  };
  std::vector<Banner> banners;  // one per pass that drew it
  std::vector<std::string> windowCaptures;
  std::vector<std::string> setterCalls;
};

}  // namespace velk::test
