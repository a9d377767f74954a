// Finding the race's car table by the shape of its records. See car_table.h.
#include "game/car_table.h"

#include "game/game_layer.h"

#include <algorithm>
#include <cmath>

namespace velk::game {

bool isPlausibleCarRecord(const uint8_t* rdram, uint32_t record) {
  for (uint32_t w : {0x0Cu, 0x1Cu, 0x2Cu, 0x3Cu})
    if (guestReadFloat(rdram, record + w) != 1.0f) return false;
  const float x = guestReadFloat(rdram, record + car::kX), z = guestReadFloat(rdram, record + car::kZ);
  if (!std::isfinite(x) || !std::isfinite(z)) return false;
  const float extent = std::max(std::fabs(x), std::fabs(z));
  if (extent < 20.0f || extent > 20000.0f) return false;
  if (!(std::fabs(guestReadFloat(rdram, record + car::kY)) <= 500.0f)) return false;
  const float dx = guestReadFloat(rdram, record + car::kSecondX) - x;
  const float dz = guestReadFloat(rdram, record + car::kSecondZ) - z;
  return std::sqrt(dx * dx + dz * dz) < 10.0f;
}

uint32_t findCarTable(const uint8_t* rdram) {
  // Most of RAM fails the first w test, which keeps a full scan of 32 MB to
  // a few milliseconds.
  for (uint32_t address = car::kSearchBegin; address + car::kTableSize < car::kSearchEnd; address += 16) {
    if (guestReadFloat(rdram, address + 0x0C) != 1.0f) continue;
    uint32_t k = 0;
    while (k < car::kCount && isPlausibleCarRecord(rdram, car::recordAddress(address, k))) ++k;
    if (k == car::kCount) return address;
  }
  return 0;
}

}  // namespace velk::game
