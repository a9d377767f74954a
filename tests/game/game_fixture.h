#pragma once
// A guest machine for the game layer: a runtime with its 64 MB of RAM (and
// guard tail), one register context, a dense function table over the game's
// range with stub guest functions at the hooked addresses, and helpers that
// lay out the game's records and a Lua 5.0 state in guest memory.

#include <game/game_layer.h>

#include <velkRuntime/core/float_bits.h>
#include <velkRuntime/core/function_table.h>
#include <velkRuntime/core/ps2_runtime.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace velk::game::testing {

// What the game's own functions saw: one entry per call of a stub.
inline std::vector<uint32_t> g_gameCalls;
inline void gameFunction(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  g_gameCalls.push_back(ctx->pc);
  ctx->gpr[kRegV0].u64[0] = 0x6A3E;  // the game's own answer
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

inline void clearGameSwitches() {
  for (const char* name : {"VEXRA_MAPA_FUNDIDO",
                           "VEXRA_ALFA_FONDO",
                           "VEXRA_MEMORIA_ANTIGUA",
                           "VEXRA_MALLOC_LIBRE",
                           "VEXRA_TRAZADA_DIAG",
                           "VEXRA_VIGIA_MATRIZ",
                           "VEXRA_CALIDAD_V1",
                           "VEXRA_CALIDAD_DIAG",
                           "VEXRA_VISIBILIDAD_DETALLE",
                           "VEXRA_LUA_MENU_MB",
                           "VEXRA_LUA_RAM_ALTA",
                           "VEXRA_LUA_CARRERA_MB",
                           "VEXRA_MARCHAS_DIAG",
                           "VEXRA_LUA_MEMORIA",
                           "VEXRA_LUA_VOLCAR",
                           "VEXRA_LUA_PERFIL",
                           "VEXRA_OPCIONES_JUEGO",
                           "VEXRA_VBLANK_ELASTICO",
                           "VEXRA_RITMO_DIAG",
                           "VEXRA_FOTOGRAMAS",
                           "VEXRA_LECTOR_BITS_NATIVO",
                           "VEXRA_LECTOR_BITS_VERIFICAR",
                           "VEXRA_AZAR_ANFITRION",
                           "VEXRA_CAMARA_DIAG",
                           "VEXRA_FOV_DIAG",
                           "VELK_CARGAS_RAPIDAS",
                           "VELK_SALTAR_INTRO",
                           "VELK_DIFICULTAD_IA",
                           "VELK_FOV",
                           "VELK_DETALLE_COCHES",
                           "VELK_DISTANCIA_CIRCUITO",
                           "VELK_HUD"})
    ::unsetenv(name);
}

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearGameSwitches();
    ASSERT_TRUE(runtime.memory.initialize());
    rdram = runtime.memory.getRDRAM();
    resetR5900Context(ctx);
    fillGuestFunctionTable(kGameTableBase, kGameTableEnd, nullptr, 0);
    g_gameCalls.clear();
    clearInstalledHooks();
    resetScriptChunks();
    resetPageHandlers();
    resetScriptDiagnostics();
    setGameOptionsBridge(nullptr);
    setCurrentPcPage(0);
  }
  void TearDown() override {
    setGameOptionsBridge(nullptr);
    clearGameSwitches();
    clearTable();
  }
  // No function anywhere: a later installation wraps nothing of an earlier one.
  void clearTable() {
    for (uint32_t pc = kGameTableBase; pc < kGameTableEnd; pc += 4)
      if (runtime.hasGuestFunction(pc)) runtime.replaceGuestFunction(pc, nullptr);
    clearInstalledHooks();
  }

  // installGameLayer on this runtime, its lines kept from the test's output;
  // what it printed on standard output is returned.
  std::string install() {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    installGameLayer(&runtime);
    ::testing::internal::GetCapturedStderr();
    return ::testing::internal::GetCapturedStdout();
  }

  // The game's functions at these addresses.
  void placeGameFunctions(std::initializer_list<uint32_t> addresses) {
    for (uint32_t address : addresses) runtime.replaceGuestFunction(address, gameFunction);
  }

  // Calls the guest function at `address` as the game would, from `ra`.
  void callGuest(uint32_t address, std::initializer_list<uint32_t> args, uint32_t ra = 0x10'4000) {
    int slot = 0;
    for (uint32_t word : args) ctx.gpr[kRegA0 + slot++].u64[0] = word;
    ctx.gpr[kRegRa].u64[0] = ra;
    ctx.pc = address;
    runtime.lookupGuestFunction(address)(rdram, &ctx, &runtime);
  }

  void putWord(uint32_t address, uint32_t value) { std::memcpy(rdram + address, &value, 4); }
  void putFloat(uint32_t address, float value) { std::memcpy(rdram + address, &value, 4); }
  uint32_t word(uint32_t address) const { return guestRead32(rdram, address); }
  void putText(uint32_t address, std::string_view text) {
    std::memcpy(rdram + address, text.data(), text.size());
    rdram[address + text.size()] = 0;
  }

  PS2Runtime runtime;
  uint8_t* rdram = nullptr;
  R5900Context ctx{};
};

// A Lua 5.0 state in guest memory: the state record, a stack, the call
// frames and the objects the bridge reads. Strings are laid one after
// another from `objects`.
struct GuestLua {
  static constexpr uint32_t kState = 0x50'0000, kGlobal = 0x50'0100, kStack = 0x50'1000, kCallInfo = 0x50'2000;
  uint32_t objects = 0x50'4000;
  uint8_t* rdram;

  explicit GuestLua(uint8_t* ram) : rdram(ram) {
    put(kState + lua::kStateGlobal, kGlobal);
    put(kState + lua::kStateBase, kStack + 8);
    put(kState + lua::kStateTop, kStack + 8);
    put(kState + 40, kCallInfo);  // base_ci
    put(kState + lua::kStateCallInfo, kCallInfo + lua::kCallInfoSize);
    put(kCallInfo, kStack + 8);  // the caller's base
    put(kStack, 0);              // no function below it
  }
  void put(uint32_t address, uint32_t value) { std::memcpy(rdram + address, &value, 4); }
  uint32_t string(std::string_view text) {
    const uint32_t at = objects;
    std::memset(rdram + at, 0, 16);
    std::memcpy(rdram + at + 16, text.data(), text.size());
    rdram[at + 16 + text.size()] = 0;
    objects += (16 + static_cast<uint32_t>(text.size()) + 1 + 15) & ~15u;
    return at;
  }
  // The calling Lua function: a closure whose prototype comes from `chunk`.
  void callerFromChunk(std::string_view chunk) { callChain({chunk}); }
  // The frames that led to the C function, outermost first, the last one its
  // caller: each a call frame of its own with a Lua closure from that chunk,
  // or a C function where the chunk is kCFunction (pcall, the menu's own code).
  static constexpr std::string_view kCFunction = "<C>";
  void callChain(std::initializer_list<std::string_view> chunks) {
    uint32_t frame = 0;
    for (std::string_view chunk : chunks) {
      const uint32_t closure = objects;
      objects += 32;
      std::memset(rdram + closure, 0, 32);
      if (chunk == kCFunction) {
        rdram[closure + 6] = 1;  // isC
      } else {
        const uint32_t source = string(chunk);
        const uint32_t proto = objects;
        objects += 64;
        std::memset(rdram + proto, 0, 64);
        put(proto + lua::kProtoSource, source);
        put(closure + lua::kClosureProto, proto);
      }
      // The frame's function sits just below a base of its own.
      const uint32_t slot = kStack + 0x800 + frame * 0x40;
      put(slot, lua::kTagFunction);
      put(slot + 4, closure);
      put(kCallInfo + frame * lua::kCallInfoSize, slot + 8);
      ++frame;
    }
    // The C function's own frame comes last.
    put(kCallInfo + frame * lua::kCallInfoSize, kStack + 8);
    put(kState + lua::kStateCallInfo, kCallInfo + frame * lua::kCallInfoSize);
  }
  // The C function's arguments, from the base.
  void arguments(std::initializer_list<std::pair<uint32_t, uint32_t>> slots) {
    uint32_t at = kStack + 8;
    for (const auto& [tag, value] : slots) {
      put(at, tag);
      put(at + 4, value);
      at += 8;
    }
    put(kState + lua::kStateTop, at);
  }
  static uint32_t number(float f) { return asBits(f); }
  uint32_t top() const { return guestRead32(rdram, kState + lua::kStateTop); }
};

}  // namespace velk::game::testing
