// The options the game layer reads and changes, behind GameOptionsBridge:
// the options menu's game bridge, or one a test puts in. The choice is made
// before the game thread starts and read without a lock; each bridge
// serialises its own calls.

#include "game/game_layer.h"

#include "options/options.h"


namespace velk::game {
namespace {

// The options menu's own game bridge (its functions lock the menu's state).
class MenuOptionsBridge final : public GameOptionsBridge {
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
  NetworkPageStatus menuNetworkStatus(int32_t waitMilliseconds) override {
    return velk::menuNetworkStatus(waitMilliseconds);
  }
  std::string menuNetworkPassword() override { return velk::menuNetworkPassword(); }
  bool menuSetNetworkPassword(std::string_view text) override { return velk::menuSetNetworkPassword(text); }
};

MenuOptionsBridge g_menuBridge;
GameOptionsBridge* g_bridge = &g_menuBridge;

}  // namespace

void setGameOptionsBridge(GameOptionsBridge* bridge) { g_bridge = bridge ? bridge : &g_menuBridge; }
GameOptionsBridge* gameOptionsBridge() { return g_bridge; }

}  // namespace velk::game
