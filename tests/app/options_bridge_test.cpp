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

#include "netplay/host.h"
#include "netplay_hosting.h"
#include "options/options.h"

namespace velk {
namespace {

// Hosting as the program wires it to the menu: the menu's copy of the status
// holds the password only in its wiped record; the status line it copies
// into the banner's state never names it.
TEST(OptionsHostingStatus, TheStatusLineLeavesThePasswordOut) {
  publishNetplayServices();
  netplay::NetplayHostConfig config;
  config.listenAddress = "127.0.0.1";
  config.port = 0;
  config.password = "caballo bateria grapa";
  config.imageCodec = "no";
  config.soundCodec = "no";
  netplay::NetplayHostControl& control = netplay::NetplayHostControl::instance();
  std::string error;
  ASSERT_TRUE(control.start(config, error)) << error;
  const MenuHostingStatus status = menuHostingStatus();
  control.stop();
  EXPECT_TRUE(status.active);
  EXPECT_EQ(status.password, "caballo bateria grapa");
  EXPECT_EQ(status.statusText.find("caballo"), std::string::npos) << status.statusText;
  EXPECT_EQ(status.statusText.rfind("Juego en red: esperando invitado en 127.0.0.1:", 0), 0u) << status.statusText;
}

}  // namespace
}  // namespace velk
