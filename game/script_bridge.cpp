// The script bridge: the game's os.getenv answers names that begin with
// "velk:". Without a number the call reads a PC value, with a number it sets
// one or runs an action; the answer is a number, or nil when the host does
// not know the key. Any other name goes to the game's own function.

#include "game/game_layer.h"

#include "present/overlays.h"

#include "core/float_bits.h"

#include <cmath>
#include <iostream>
#include <optional>

namespace velk::game {
namespace {

constexpr std::string_view kPrefix = "velk:";
constexpr std::string_view kNetplayPageChunk = "=velk:juego-en-red";

int32_t g_currentPage = 0;  // game thread only

struct StackSlot {
  uint32_t tag, value;
};
StackSlot slotAt(const uint8_t* rdram, uint32_t address) {
  return {guestRead32(rdram, address), guestRead32(rdram, address + 4)};
}

BridgeAnswer optionKey(const BridgeRequest& request) {
  BridgeAnswer answer;
  GameOptionsBridge* bridge = gameOptionsBridge();
  if (request.hasNumber) {
    const bool ok = bridge && bridge->setOptionNumberFromGame(request.key, request.number);
    std::cout << "[opciones-juego] " << request.key << " = " << request.number << (ok ? "" : " (no se puede)") << '\n';
  }
  answer.found = bridge && bridge->getOptionNumber(request.key, answer.value);
  if (!answer.found) answer.value = 0;
  return answer;
}

}  // namespace

GuestFunction g_slotGetenv = nullptr;

int32_t currentPcPage() { return g_currentPage; }
void setCurrentPcPage(int32_t page) { g_currentPage = page; }

const char* pcPageTitle(int32_t page) {
  switch (page) {
    case 4:
      return "JUEGO EN RED PC";
    case 3:
      return "PANTALLA PC";
    case 2:
      return "AJUSTES PC";
    default:
      return "GRAFICOS PC";
  }
}

bool isHostingKey(std::string_view key) {
  for (std::string_view hosting : {"red_anfitrion", "red_puerto", "red_calidad", "red_publicas", "red_clave_empezar",
                                   "red_clave_letra", "red_clave_poner", "red_clave_azar", "red_clave_ver"})
    if (key == hosting) return true;
  return false;
}

namespace {

// The chunk of the Lua function that call frame `ci` runs: its closure sits
// one slot below the frame's base. Nothing for a C function or an empty slot.
std::optional<std::string> frameChunkName(const uint8_t* rdram, uint32_t ci) {
  const uint32_t base = guestRead32(rdram, ci);
  const StackSlot function = slotAt(rdram, base - lua::kSlotSize);
  if (function.tag != lua::kTagFunction || function.value == 0) return std::nullopt;
  if (guestRead8(rdram, function.value + 6) != 0) return std::nullopt;  // a C function
  const uint32_t proto = guestRead32(rdram, function.value + lua::kClosureProto);
  const uint32_t source = proto ? guestRead32(rdram, proto + lua::kProtoSource) : 0;
  if (source == 0) return std::string();
  return readGuestString(rdram, source + lua::kStringChars, 256);
}

// The call frames below os.getenv's own, innermost first, at most `limit`.
template <typename Visit>
void forEachCallerFrame(const uint8_t* rdram, uint32_t L, uint32_t limit, Visit&& visit) {
  const uint32_t ci = guestRead32(rdram, L + lua::kStateCallInfo);
  const uint32_t firstCi = guestRead32(rdram, L + 40);  // base_ci
  if (ci == 0 || ci < firstCi + lua::kCallInfoSize) return;
  for (uint32_t frame = ci - lua::kCallInfoSize, n = 0; frame >= firstCi && n < limit;
       frame -= lua::kCallInfoSize, ++n)
    if (!visit(frame)) return;
}

}  // namespace

// The page never calls os.getenv itself: its rows call the engine's bridge
// helper (a function of the display-settings chunk), which does. So the rule
// looks up the chain for a frame of the netplay page. A mod frame met first
// (a mod's function between the page and the call, or a mod that replaced
// the engine) refuses, and so does a chain without the page.
bool calledFromNetplayPage(const uint8_t* rdram, uint32_t L) {
  bool fromPage = false;
  forEachCallerFrame(rdram, L, 256, [&](uint32_t frame) {
    const std::optional<std::string> chunk = frameChunkName(rdram, frame);
    if (!chunk) return true;  // C functions (pcall, the menu's own) pass the call on
    if (isModChunkName(*chunk)) return false;
    fromPage = *chunk == kNetplayPageChunk;
    return !fromPage;
  });
  return fromPage;
}

BridgeAnswer answerBridgeRequest(const uint8_t* rdram, PS2Runtime* runtime, const BridgeRequest& request) {
  BridgeAnswer answer;
  const std::string& key = request.key;
  if (isHostingKey(key) && (request.hasNumber || key.starts_with("red_clave_")) && !request.fromNetplayPage) {
    std::cout << "[opciones-juego] " << key << ": solo desde la pagina JUEGO EN RED PC (no se puede)\n";
    return {false, 0};
  }
  if (key == "modo_foto") {
    requestPhotoModeFromPause();
    answer.value = 1;
  } else if (key == "pagina") {
    if (request.hasNumber) g_currentPage = static_cast<int32_t>(std::lround(request.number));
    answer.value = static_cast<float>(g_currentPage);
  } else if (key == "abrir") {
    if (GameOptionsBridge* bridge = gameOptionsBridge()) bridge->applyOptionsFromGame(runtime);
    std::cout << "[opciones-juego] pagina " << pcPageTitle(g_currentPage) << '\n';
    answer.value = 1;
  } else if (key == "guardar") {
    GameOptionsBridge* bridge = gameOptionsBridge();
    answer.value = bridge && bridge->menuSave() ? 1.0f : 0.0f;
  } else if (!optionsRaceLaps(rdram, request, answer) && !optionsRaceRequest(request, answer) &&
             !optionsOpponentAi(request, answer) && !optionsWindowAndPages(request, answer) &&
             !optionsNetplayPage(request, answer)) {
    answer = optionKey(request);
  }
  return answer;
}

void hookLuaGetenv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t L = argument(ctx, 0);
  const uint32_t base = guestRead32(rdram, L + lua::kStateBase), top = guestRead32(rdram, L + lua::kStateTop);
  std::string name;
  if (top >= base + lua::kSlotSize) {
    const StackSlot first = slotAt(rdram, base);
    if (first.tag == lua::kTagString) name = readGuestString(rdram, first.value + lua::kStringChars, 64);
  }
  if (name.size() < kPrefix.size() || !name.starts_with(kPrefix)) {
    g_slotGetenv(rdram, ctx, runtime);
    return;
  }
  BridgeRequest request;
  request.key = name.substr(kPrefix.size());
  if (top >= base + 2 * lua::kSlotSize) {
    const StackSlot second = slotAt(rdram, base + lua::kSlotSize);
    if (second.tag == lua::kTagNumber) {
      request.hasNumber = true;
      request.number = asFloat(second.value);
    }
  }
  // Only the hosting keys ask who calls: the walk reads up to 256 frames.
  request.fromNetplayPage = isHostingKey(request.key) && calledFromNetplayPage(rdram, L);
  const BridgeAnswer answer = answerBridgeRequest(rdram, runtime, request);
  guestWrite32(rdram, top, answer.found ? lua::kTagNumber : lua::kTagNil);
  guestWrite32(rdram, top + 4, asBits(answer.value));
  guestWrite32(rdram, L + lua::kStateTop, top + lua::kSlotSize);
  ctx->gpr[kRegV0].s64[0] = 1;
  ctx->pc = returnAddress(ctx);
}

}  // namespace velk::game
