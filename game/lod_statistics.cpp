// The LOD selection statistics of VEXRA_LOD_DIAG: after an object line of the
// car model choice, one look at the scene's selection list (which the game
// may keep in the scratchpad), grouped by the thresholds of each piece.
// Game thread only.
#include "game/level_of_detail.h"

#include "game/game_layer.h"

#include "core/float_bits.h"
#include "core/ps2_runtime.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace velk::game {
namespace {

using namespace lod;

// The scene's word at kPieceVector points to a begin/end pair over 48-byte pieces. Threshold rows
// are 32 bytes apart, and the look reads the first four floats of each. Piece i, row i and
// selection entry i are taken as the same piece.
constexpr uint32_t kPieceVector = 0x2CC, kThresholdTable = 0x2D0, kPieceSize = 48, kThresholdRow = 32;
constexpr uint32_t kSelectionList = 0x4A'40C8, kSelectionEntries = 0x140, kSelectionEntry = 16;
// kMaxEntries bounds the walk when the begin/end pair gives a huge count; kModelsShown bounds the
// lines that describe single models.
constexpr uint32_t kMaxEntries = 1024, kModelsShown = 64;
constexpr uint32_t kModelForced = 0x84, kModelGroups = 0x90, kModelGroupsEnd = 0x94, kModelChosenLevel = 0x9C;

GuestFunction g_slotStats = nullptr;
std::set<uint32_t> g_modelsShown;  // the first 64 models seen since start

// Keeps a level within -1..3, so that level + 1 is a valid index into the five-slot arrays of
// Group.
int clampLevel(int level) { return std::clamp(level, -1, 3); }
// Byte 0 is the lowest. For the word 0x02FF, byte 0 gives -1 and byte 1 gives 2.
int signedByte(uint32_t value, int byte) { return static_cast<int8_t>((value >> (8 * byte)) & 0xFF); }

// One piece as the selection list held it before the game's function ran.
struct Entry {
  uint32_t word, model;
  float distance;
  std::array<float, 4> thresholds;
};
// Sums for the pieces that share the same four thresholds. The arrays are indexed by level + 1, so
// slot 0 is level -1; nearest and farthest mean something only where byDistance is not zero.
struct Group {
  uint32_t pieces = 0, hidden = 0, forced = 0;
  std::set<uint32_t> models;
  std::array<uint32_t, 5> chosen{};
  std::array<uint32_t, 5> byDistance{};
  std::array<float, 5> nearest{}, farthest{};
};
struct Listed {
  int chosen, byDistance;
  float distance;
  bool forced;
  // Distance comes first, so sorting by this key orders the pieces from near to far. The other
  // fields only break ties.
  auto key() const { return std::tie(distance, chosen, byDistance, forced); }
};

std::ostream& thresholdsOut(std::ostream& out, const std::array<float, 4>& t) {
  return out << t[0] << ',' << t[1] << ',' << t[2] << ',' << t[3];
}

}  // namespace

void hookLodStats(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // With no look pending, the hook costs one flag test and hands over to the game's function.
  if (!lodStatisticsPending()) return g_slotStats(rdram, ctx, runtime);
  // Cleared before the work, so one object line yields one look and not one per call.
  lodStatisticsPending() = false;
  const uint32_t scene = argument(ctx, 0);
  // The floor keeps the division by zoom below from dividing by zero.
  const float zoom = std::max(guestReadFloat(rdram, scene + kZoom), 1e-6f);
  const float scale = guestReadFloat(rdram, scene + kDistanceScale);
  const uint32_t pieces = guestRead32(rdram, scene + kPieceVector);
  const uint32_t begin = guestRead32(rdram, pieces), end = guestRead32(rdram, pieces + 4);
  // An end at or before begin gives 0 pieces instead of a wrapped difference; a span of 480 bytes
  // gives 10.
  const uint32_t count = std::min(end > begin ? (end - begin) / kPieceSize : 0u, kMaxEntries);
  const uint32_t table = guestRead32(rdram, guestRead32(rdram, scene + kThresholdTable));
  // The list goes through the runtime's memory reads and not through rdram, because it may lie in
  // the scratchpad.
  const uint32_t list = runtime->memory.read32(kSelectionList);
  std::vector<Entry> entries;
  entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = list + kSelectionEntries + kSelectionEntry * i;
    Entry e;
    e.word = runtime->memory.read32(at);
    const float squared = asFloat(runtime->memory.read32(at + 4));
    // The list holds squared distances multiplied by the zoom: 1800 at zoom 2 becomes 900, printed
    // as 30 m. Negative values count as 0.
    e.distance = std::sqrt(std::max(squared / zoom, 0.0f));
    e.model = runtime->memory.read32(at + 12);
    for (uint32_t k = 0; k < 4; ++k) e.thresholds[k] = guestReadFloat(rdram, table + kThresholdRow * i + 4 * k);
    entries.push_back(e);
  }
  // The call sits between the two halves on purpose: the list is copied before it, and the level
  // chosen for each model is read after it.
  g_slotStats(rdram, ctx, runtime);

  std::map<std::array<float, 4>, Group> groups;
  std::vector<Listed> listed;
  std::vector<std::pair<float, uint32_t>> forced;
  for (const Entry& e : entries) {
    Group& g = groups[e.thresholds];
    ++g.pieces;
    g.models.insert(e.model);
    // A negative low byte counts the piece as hidden and skips the rest, so a group's pieces equal
    // its hidden ones plus the sum of `chosen`.
    if (signedByte(e.word, 0) < 0) {
      ++g.hidden;
      continue;
    }
    const bool isForced = guestRead32(rdram, e.model + kModelForced) != 0;
    if (isForced) {
      ++g.forced;
      forced.emplace_back(e.distance, e.model);
    }
    // The chosen level belongs to the model record, so pieces that share a model report the same
    // one. The level by distance comes from the piece's own entry.
    const int chosen = clampLevel(static_cast<int8_t>(guestRead8(rdram, e.model + kModelChosenLevel)));
    const int level = clampLevel(signedByte(e.word, 1));
    ++g.chosen[chosen + 1];
    uint32_t& n = g.byDistance[level + 1];
    // The first piece of a level sets both limits; otherwise the initial 0 would stay as the
    // nearest distance.
    g.nearest[level + 1] = n == 0 ? e.distance : std::min(g.nearest[level + 1], e.distance);
    g.farthest[level + 1] = n == 0 ? e.distance : std::max(g.farthest[level + 1], e.distance);
    ++n;
    // A third threshold of -1 marks a piece with fewer than three, which is left out of the
    // detailed list.
    if (e.thresholds[2] != -1.0f) listed.push_back({chosen, level, e.distance, isForced});
    // The size is tested first, so once 64 models are stored nothing more is inserted or printed.
    // A repeated model fails the insertion and is skipped too.
    if (g_modelsShown.size() < kModelsShown && g_modelsShown.insert(e.model).second) {
      const uint32_t rows = guestRead32(rdram, e.model + kModelGroups);
      const uint32_t levels = (guestRead32(rdram, e.model + kModelGroupsEnd) - rows) / 12;
      std::cout << "[vexra:lod] modelo=0x" << std::hex << e.model << std::dec << " niveles=" << levels << " grupos=";
      for (uint32_t r = 0; r < std::min(levels, 8u); ++r)
        std::cout << (r ? "," : "") << guestRead32(rdram, rows + 12 * r) << '-'
                  << guestRead32(rdram, rows + 12 * r + 4);
      thresholdsOut(std::cout << " umbrales de la pieza=", e.thresholds) << '\n';
    }
  }
  // The map is ordered by thresholds, so the group lines come out in a stable order from one look
  // to the next.
  for (const auto& [thresholds, g] : groups) {
    std::ostream& out = eventLine(std::cout, "lod");
    thresholdsOut(out << "umbrales=", thresholds)
        << " piezas=" << g.pieces << " modelos=" << g.models.size() << " ocultas=" << g.hidden
        << " forzadas=" << g.forced << " elegido(-1..3)=" << g.chosen[0] << ',' << g.chosen[1] << ',' << g.chosen[2]
        << ',' << g.chosen[3] << ',' << g.chosen[4] << " por distancia:";
    for (int k = 0; k < 5; ++k)
      if (g.byDistance[k] != 0)
        out << ' ' << k - 1 << '=' << g.byDistance[k] << '(' << std::lround(g.nearest[k]) << '-'
            << std::lround(g.farthest[k]) << "m)";
    out << '\n';
  }
  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.key() < b.key(); });
  std::ostream& out = eventLine(std::cout, "lod");
  out << "zoom*escala=" << scale * zoom << " piezas de 3-4 umbrales elegido/por distancia@m:";
  for (size_t i = 0; i < std::min<size_t>(listed.size(), 40); ++i)
    out << ' ' << listed[i].chosen << '/' << listed[i].byDistance << '@' << std::lround(listed[i].distance)
        << (listed[i].forced ? "F" : "");
  out << '\n';
  std::sort(forced.begin(), forced.end());
  std::ostream& line = eventLine(std::cout, "lod");
  // The count covers all forced pieces, though only the 16 nearest are listed.
  line << "forzadas=" << forced.size() << ':';
  for (size_t i = 0; i < std::min<size_t>(forced.size(), 16); ++i)
    line << " 0x" << std::hex << forced[i].second << std::dec << '@' << std::lround(forced[i].first);
  line << '\n';
}

void installLodStatisticsHook(PS2Runtime* runtime) {
  hookGuestFunction(runtime, kLodStats, hookLodStats, g_slotStats, "hookLodStats");
}

// Clears just the set of models, so each can be described again; the hook's slot stays as
// installed.
void resetLodStatistics() { g_modelsShown.clear(); }

}  // namespace velk::game
