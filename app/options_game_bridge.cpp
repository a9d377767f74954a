// The options menu as the game layer's options bridge: the game's PC pages
// and option readers reach the menu's model (and its hosting requests)
// through the menu's own bridge functions, which take the menu's lock
// themselves, except the option readers, which read published numbers.

#include "host_ui.h"

#include "game/game_layer.h"
#include "options/options.h"

namespace velk {
namespace {

class MenuOptionsBridge final : public game::GameOptionsBridge {
 public:
  bool getOptionNumber(std::string_view key, float& number) override { return velk::getOptionNumber(key, number); }
  bool menuGetOption(std::string_view key, std::string& text) override { return velk::menuGetOption(key, text); }
  bool setOptionNumberFromGame(std::string_view key, float number) override {
    return velk::setOptionNumberFromGame(key, number);
  }
  bool setOptionTextFromGame(std::string_view key, std::string_view text) override {
    return velk::setOptionTextFromGame(key, text);
  }
  void menuResetOptionsToDefaults(const std::vector<std::string>& keys) override {
    velk::menuResetOptionsToDefaults(keys);
  }
  bool menuSave() override { return velk::menuSave(); }
  void applyOptionsFromGame(PS2Runtime* runtime) override {
    if (runtime) velk::applyOptionsFromGame(runtimeLiveSettings(*runtime));
  }
  std::string menuGsBackendName() override { return velk::menuGsBackendName(); }
  std::vector<std::string> menuWindowSizes() override { return velk::menuWindowSizes(); }
  game::NetworkPageStatus menuNetworkStatus(int32_t waitMilliseconds) override {
    const NetworkPageStatus status = velk::menuNetworkStatus(waitMilliseconds);
    game::NetworkPageStatus page;
    page.state = status.state;
    page.port = status.port;
    page.addressOctets = status.addressOctets;
    page.errorText = status.errorText;
    page.guestText = status.guestText;
    return page;
  }
  std::string menuNetworkPassword() override { return velk::menuNetworkPassword(); }
  bool menuSetNetworkPassword(std::string_view text) override { return velk::menuSetNetworkPassword(text); }
};

}  // namespace

void registerOptionsMenuWithGame() {
  static MenuOptionsBridge bridge;  // the menu's State lives until the process ends
  game::setGameOptionsBridge(&bridge);
}

}  // namespace velk
