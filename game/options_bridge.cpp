// The options the game layer reads and changes, behind GameOptionsBridge.
// The registered bridge is set before the game thread starts and read
// without a lock; each bridge serialises its own calls.

#include "game/game_layer.h"

#include "options/options.h"
#include "present/present.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

namespace velk::game {
namespace {

GameOptionsBridge* g_bridge = nullptr;

// One options model and its file, for the game's pages when the options
// menu has not registered its own bridge. Nothing here hosts a network game.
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

void setGameOptionsBridge(GameOptionsBridge* bridge) { g_bridge = bridge; }
GameOptionsBridge* gameOptionsBridge() { return g_bridge; }

std::unique_ptr<GameOptionsBridge> makeModelOptionsBridge(const std::string& fileText, const std::string& filePath,
                                                          bool developmentMode) {
  return std::make_unique<ModelOptionsBridge>(fileText, filePath, developmentMode,
                                              std::map<std::string, std::string>{});
}

void installFileOptionsBridge() {
  const OptionsFileState state = optionsFileState();
  if (state.path.empty()) return;  // start-up read no options file: the variables answer
  std::string text, detail;
  if (readOptionsFile(state.path, text, detail) == FileReadResult::Unreadable) return;
  static std::unique_ptr<GameOptionsBridge> bridge;  // lives until exit, like the pages that use it
  bridge = std::make_unique<ModelOptionsBridge>(text, state.path.string(), state.developmentMode, state.overrides);
  setGameOptionsBridge(bridge.get());
}

}  // namespace velk::game
