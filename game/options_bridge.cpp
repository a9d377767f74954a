// The options the game layer reads and changes, behind GameOptionsBridge:
// the options menu's game bridge, or one a test puts in. The choice is made
// before the game thread starts and read without a lock; each bridge
// serialises its own calls.

#include "game/game_layer.h"

#include "options/options.h"
#include "present/present.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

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

// One options model and its file, for tests of the pages' keys. Nothing
// here hosts a network game.
class ModelOptionsBridge final : public GameOptionsBridge {
 public:
  ModelOptionsBridge(const std::string& fileText, std::string path, bool developmentMode,
                     const std::map<std::string, std::string>& overrides)
      : m_path(std::move(path)),
        m_model(buildOptionsModel(fileText, developmentMode, overrides, processEnvironment())) {}

  bool getOptionNumber(std::string_view key, float& number) override {
    std::lock_guard lock(m_mutex);
    if (key == "red_anfitrion") {
      number = 0;
      return true;
    }
    return readOptionNumber(m_model, key, number);
  }
  bool menuGetOption(std::string_view key, std::string& text) override {
    std::lock_guard lock(m_mutex);
    const auto found = m_model.currentValues.find(std::string(key));
    if (found == m_model.currentValues.end()) return false;
    text = found->second;
    return true;
  }
  bool setOptionNumberFromGame(std::string_view key, float number) override {
    if (!std::isfinite(number)) return false;
    std::lock_guard lock(m_mutex);
    if (key == "red_anfitrion") return true;  // no hosting here: nothing to request
    return setOptionNumber(m_model, key, number);
  }
  bool setOptionTextFromGame(std::string_view key, std::string_view text) override {
    std::lock_guard lock(m_mutex);
    return setOptionText(m_model, key, text);
  }
  void menuResetOptionsToDefaults(const std::vector<std::string>& keys) override {
    std::lock_guard lock(m_mutex);
    resetOptionsToDefaults(m_model, keys);
  }
  bool menuSave() override {
    std::lock_guard lock(m_mutex);
    if (m_path.empty()) return false;
    std::string error;
    if (saveOptionsModel(m_model, m_path, error)) {
      std::cout << "[opciones] guardado " << m_path << '\n';
      return true;
    }
    std::cout << "[opciones] no se pudo guardar " << m_path << ": " << error << '\n';
    return false;
  }
  void applyOptionsFromGame(PS2Runtime*) override {}
  std::string menuGsBackendName() override { return "cpu"; }
  std::vector<std::string> menuWindowSizes() override {
    std::vector<std::string> extra;
    {
      std::lock_guard lock(m_mutex);
      for (const OptionValues* values : {&m_model.savedValues, &m_model.currentValues}) {
        const auto found = values->find("tamano_ventana");
        if (found != values->end()) extra.push_back(found->second);
      }
    }
    return listWindowSizes(extra, 0, 0);
  }
  NetworkPageStatus menuNetworkStatus(int32_t) override { return {}; }
  std::string menuNetworkPassword() override { return {}; }
  bool menuSetNetworkPassword(std::string_view) override { return false; }

 private:
  std::mutex m_mutex;  // guards the model
  std::string m_path;
  OptionsModel m_model;
};

}  // namespace

void setGameOptionsBridge(GameOptionsBridge* bridge) { g_bridge = bridge ? bridge : &g_menuBridge; }
GameOptionsBridge* gameOptionsBridge() { return g_bridge; }

std::unique_ptr<GameOptionsBridge> makeModelOptionsBridge(const std::string& fileText, const std::string& filePath,
                                                          bool developmentMode) {
  return std::make_unique<ModelOptionsBridge>(fileText, filePath, developmentMode,
                                              std::map<std::string, std::string>{});
}

}  // namespace velk::game
