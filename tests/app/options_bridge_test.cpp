// The options menu is the game layer's options bridge by default: the
// game's pages read and change the menu's own model, and a hosting request
// from the game is the menu's.
#include "host_ui.h"

#include "game/game_layer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../support/temp_folder.h"

namespace velk {
namespace {

TEST(OptionsGameBridge, TheGamesPagesReachTheMenusModel) {
  const test_support::TempFolder temp("vexra-bridge-");
  ASSERT_FALSE(temp.path().empty());
  const std::filesystem::path& folder = temp.path();
  std::ofstream(folder / "opciones.ini") << "volumen = 30\n";
  OptionsMenuOwner owner = nullptr;
  createOptionsMenuState(owner);
  OptionsFileState fileState;
  fileState.path = folder / "opciones.ini";
  attachOptionsMenu(owner, fileState, 1);
  game::GameOptionsBridge* bridge = game::gameOptionsBridge();
  ASSERT_NE(bridge, nullptr);
  float number = 0;
  ASSERT_TRUE(bridge->getOptionNumber("volumen", number));
  EXPECT_EQ(number, 30.0f);
  EXPECT_TRUE(bridge->setOptionTextFromGame("volumen", "60"));
  std::string text;
  {
    std::lock_guard lock(optionsMenuMutex());
    text = lookupOptionValue(owner->model, "volumen");
  }
  EXPECT_EQ(text, "60");
  EXPECT_TRUE(bridge->setOptionNumberFromGame("red_anfitrion", 1.0f));
  EXPECT_EQ(bridge->menuNetworkStatus(0).state, 1);
  EXPECT_EQ(pendingHostingRequest().load(), 1);
  releaseOptionsMenuState(owner);
}

}  // namespace
}  // namespace velk
