#pragma once
// Internal to the game layer: what the bridge's page handlers keep between
// calls. Game thread only.

#include "game/game_layer.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velk::game {

struct PageState {
  int32_t lapTotal = 0;
  uint32_t raceLogLines = 0;
  std::vector<std::string> windowSizes;
  std::map<std::string, std::string> remembered;
  NetworkPageStatus network;
  std::array<char, 32> password{};  // typed on the game's keyboard, never printed
  uint64_t passwordCount = 0;
  bool typing = false, invalid = false;
};
PageState& pageState();

}  // namespace velk::game
