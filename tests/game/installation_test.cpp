// installGameLayer on synthetic guest memory: with the default environment
// exactly the default hook set, in its order, and the chain at the frame
// tick; the switches that change it; the hook contract's small functions;
// the option readers over a model bridge and over the variables.

#include "game_fixture.h"

#include <velkRuntime/core/game_overrides.h>
#include <velkRuntime/gs/gs_registers.h>
#include <velkRuntime/gs/gs_rewrite.h>
#include <velkRuntime/kernel/ee_kernel.h>
#include <velkRuntime/media/mpeg_library.h>

#include "../gs/gif_builder.h"

#include <algorithm>

namespace velk::game::testing {
namespace {

// Runs the whole install on guest memory built by the fixture and checks what it leaves behind:
// the list of installed hooks, the function table, the captured log, and settings held by the GS
// rewrite and the kernel. The function table outlives a runtime, so a test that installs for
// several environments empties it and sets its variables before the next install. Settings are
// read back through behaviour: a packet is rewritten, a stack is allocated, a guest function is
// called. Other tests call the hook helpers and option readers directly, with a small in-memory
// bridge standing in for the option store.
constexpr uint32_t kFrameTick = 0x14'3BF8;

// Keeps install order and duplicates, so comparing the result with an expected vector checks order
// and number as well as presence.
std::vector<std::string> names(const std::vector<InstalledHook>& hooks) {
  std::vector<std::string> out;
  for (const InstalledHook& hook : hooks) out.push_back(hook.name);
  return out;
}

using Installation = GameTest;

// What the first installation steps left in the GS packet rewrite and the
// kernel's guest memory set-up, read back through their own behaviour.
class InstallationSettings : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    resetKernelProcessState();
  }
  // The scissor override, the frame pages and the kernel state are global. They are put back here
  // so that a later test in the same process does not rewrite packets or allocate stacks under
  // this test's settings.
  void TearDown() override {
    setGameScissorOverride(0, 0);
    setAlphaFixFramePages(nullptr, 0);
    resetKernelProcessState();
    GameTest::TearDown();
  }
  // Brings the process back to a bare state and then installs under the given variables. The
  // resets come before setenv and install, so whatever a test reads afterwards was put there by
  // this install and not by the previous loop pass. An empty list means the default environment.
  void installWith(std::initializer_list<std::pair<const char*, const char*>> variables) {
    clearTable();
    clearGameSwitches();
    resetKernelProcessState();
    setGameScissorOverride(0, 0);
    setAlphaFixFramePages(nullptr, 0);
    for (const auto& [name, value] : variables) ::setenv(name, value, 1);
    install();
  }
  // One sprite, PACKED RGBAQ and XYZ2 twice, with the given PRIM bits.
  static GifBuilder sprite(uint64_t primBits) {
    GifBuilder b;
    // Two loops over the registers 0x1 (RGBAQ) and 0x5 (XYZ2) announce four data qwords, which is
    // what the loop below adds. With the tag's own qword the packet is 80 bytes long.
    b.tag(2, 0, {0x1, 0x5}, true, true, kGsPrimSprite | primBits);
    for (uint32_t corner = 0; corner < 2; ++corner) {
      // PACKED colour puts one component in each 32-bit lane: red 0x10, green 0x20, blue 0x30,
      // alpha 0x80.
      b.qword(0x10 | (0x20ull << 32), 0x30 | (0x80ull << 32));
      // GS coordinates carry four fraction bits, hence the factor 16: the corners are (0, 0) and
      // (640, 448) in pixels.
      packedXyz2(b, corner * 640 * 16, corner * 448 * 16, 0);
    }
    return b;
  }
  // The fade map's value: how many feathering rings an untextured sprite in
  // the game's scissor rectangle (x 20-99, y 299-423) is drawn again in
  // (each ring four copies, each copy behind its SCISSOR_1 write; then the
  // inside and the rectangle put back).
  uint32_t featherRings() {
    GSContext contexts[2];
    contexts[0].scissor = GsScissor{20, 99, 299, 423};
    GsRewriteState state;
    // The state only points at the array, so the contexts must stay alive through the rewrite
    // call. The sprite leaves the PRIM context bit clear and therefore draws with contexts[0].
    state.contexts = contexts;
    const GifBuilder in = sprite(0);
    std::vector<uint8_t> out;
    // A packet that is left alone counts as zero rings, which is how a fade value of 0 shows up.
    if (!rewriteGameGifPacket(in.bytes.data(), uint32_t(in.bytes.size()), state, out)) return 0;
    // One copy is the packet plus a 32-byte SCISSOR_1 write, a tag qword and a data qword: 80 + 32
    // = 112 bytes.
    const size_t copy = in.bytes.size() + 32;
    // Takes off the inside copy and the final 32-byte restore, then divides by four copies a ring.
    // For 12 rings the output is 12 * 448 + 112 + 32 = 5520 bytes, and (5520 - 112 - 32) / 448
    // gives 12 again.
    return static_cast<uint32_t>((out.size() - copy - 32) / (4 * copy));
  }
  // Whether a textured, alpha-blended sprite into frame page `page` gets the
  // alpha test of the frame-page fix.
  bool alphaFixed(uint32_t page) {
    // The result is only whether the rewrite changed the packet. The scissor here is the full
    // 640x448 screen, not the fade map's rectangle, so feathering does not account for a change.
    GSContext contexts[2];
    contexts[0].scissor = GsScissor{0, 639, 0, 447};
    contexts[0].frame.fbp = page;
    contexts[0].alpha = 0x44;  // blends with the source alpha
    // With TCC set the texture supplies alpha too, so the source alpha used by the blend comes
    // from the texture.
    contexts[0].tex0.tcc = 1;
    GsRewriteState state;
    state.contexts = contexts;
    // PRIM bit 4 turns on texturing and bit 6 alpha blending; both belong to the case the fix
    // looks for.
    const GifBuilder in = sprite((1 << 4) | (1 << 6));
    std::vector<uint8_t> out;
    return rewriteGameGifPacket(in.bytes.data(), uint32_t(in.bytes.size()), state, out);
  }
};

// Unset gives 12 rings. A negative number and text that is not a number both end at 0, which
// switches the feathering off, while 7 and 38 pass through unchanged.
TEST_F(InstallationSettings, TheFadeMapValueAndItsSwitch) {
  // (Above 39 the rectangle's own half-width limits the rings, so the clamp
  // at 40 does not show here.)
  const std::pair<const char*, uint32_t> cases[] = {{nullptr, 12}, {"-5", 0}, {"abc", 0}, {"7", 7}, {"38", 38}};
  for (const auto& [value, rings] : cases) {
    if (value) {
      installWith({{"VEXRA_MAPA_FUNDIDO", value}});
    } else {
      installWith({});
    }
    EXPECT_EQ(featherRings(), rings) << "VEXRA_MAPA_FUNDIDO=" << (value ? value : "(unset)");
  }
}

// Pages 0 and 128 get the fix, and the neighbours 64 and 129 show that the match is on exact pages
// and not on a range. The value "00" keeps the fix on because the text is compared, not its
// number.
TEST_F(InstallationSettings, TheFramePagesOfTheAlphaFixAndItsSwitch) {
  for (const char* value : {static_cast<const char*>(nullptr), "00", "1"}) {
    if (value) {
      installWith({{"VEXRA_ALFA_FONDO", value}});
    } else {
      installWith({});
    }
    const std::string label = std::string("VEXRA_ALFA_FONDO=") + (value ? value : "(unset)");
    EXPECT_TRUE(alphaFixed(0)) << label;
    EXPECT_TRUE(alphaFixed(128)) << label;
    EXPECT_FALSE(alphaFixed(64)) << label;
    EXPECT_FALSE(alphaFixed(129)) << label;
  }
  installWith({{"VEXRA_ALFA_FONDO", "0"}});
  EXPECT_FALSE(alphaFixed(0)) << "only the exact text 0 turns it off";
  EXPECT_FALSE(alphaFixed(128));
}

// The runtime's heap at 0x80000-0x88000, the guest ranges 0x88000-0x100000
// and 0x20000-0x70000 kept for the kernel's low stacks (taken from the top of
// the first that has room, 16 bytes under its top); with VEXRA_MEMORIA_ANTIGUA the old reserve of
// 0x80000 bytes behind the game's heap, and no ranges.
TEST_F(InstallationSettings, TheGuestMemoryForTheRuntimeAndItsSwitch) {
  // An explicit "0" must behave like an unset variable, so both go through the same expectations.
  for (const char* value : {static_cast<const char*>(nullptr), "0"}) {
    if (value) {
      installWith({{"VEXRA_MEMORIA_ANTIGUA", value}});
    } else {
      installWith({});
    }
    const HeapSetupView view = heapSetupView();
    EXPECT_EQ(view.runtimeHeapReserve, 0u);
    EXPECT_EQ(view.fixedRuntimeHeapLow, 0x8'0000u);
    EXPECT_EQ(view.fixedRuntimeHeapHigh, 0x8'8000u);
    ASSERT_TRUE(hasLowStackRanges());
    // The four allocations depend on each other and must stay in this order. The first range holds
    // 0x78000 bytes; taking 0x70000 from its top leaves 0x88000-0x90000, that is 0x8000 bytes.
    EXPECT_EQ(allocateLowStack(0x7'0000), 0x10'0000u - 16) << "the top of 0x88000-0x100000";
    // 0x50000 no longer fits in the first range and uses up the second exactly, so a request equal
    // to the room left is granted.
    EXPECT_EQ(allocateLowStack(0x5'0000), 0x7'0000u - 16) << "all of 0x20000-0x70000";
    // Zero is the answer when no range has room, and the failed request takes nothing: the next
    // line still finds the 0x8000 bytes.
    EXPECT_EQ(allocateLowStack(0x9000), 0u) << "0x8000 left in the first, nothing in the second";
    EXPECT_EQ(allocateLowStack(0x8000), 0x9'0000u - 16) << "the rest of the first";
  }
  installWith({{"VEXRA_MEMORIA_ANTIGUA", "1"}});
  const HeapSetupView view = heapSetupView();
  EXPECT_EQ(view.runtimeHeapReserve, 0x8'0000u);
  EXPECT_EQ(view.fixedRuntimeHeapLow, 0u);
  EXPECT_EQ(view.fixedRuntimeHeapHigh, 0u);
  EXPECT_FALSE(hasLowStackRanges());
}

// The list is compared whole, so a hook that is added, dropped or moved in the install order has
// to be changed here too. Order matters because hooks on one address chain, the later one running
// first.
TEST_F(Installation, TheDefaultEnvironmentInstallsExactlyTheDefaultSetInItsOrder) {
  const std::string log = install();
  // clang-format off
  const std::vector<std::string> expected = {
      "hookHighRamLuaBuffer", "hookRaceAids", "hookOpenFontOrPicture", "hookFontCaptureArm", "hookAssetCaptureRead",
      "hookAssetCaptureFinish", "hookVif1DmaLaunch", "hookVif1Irq", "hookVif1Wait", "hookVif1Timeout",
      "hookVif1Trace2cafd0", "hookVif1Trace10b198", "hookVif1Trace10b1b8", "hookRealClock", "hookLoadState148ce0",
      "hookLoadEnd146d78", "hookTimerStart", "hookTimerIrq", "hookScePadPortOpen", "hookScePadRead",
      "hookScePadGetState", "hookScePadInfoMode", "hookScePadSetMainMode", "hookScePadInfoAct",
      "hookScePadGetReqState", "hookScePadInit", "hookScePadGetModVersion", "hookLanguageAndWidescreen",
      "hookFrameTick", "hookCallCounter2d5538", "hookQualityV1", "hookBitReader", "hookElasticVblank",
      "hookVisibilityOut", "hookLuaGraphPush", "hookLuaGraphPop", "hookLuaGraphResult", "hookLuaGraphFinish",
      "hookLuaGraphOutcome", "hookLuaGraphInit", "hookLuaGraphTransition", "restoreFrameAndReturn", "hookFileRead",
      "hookGuestExit", "hookLuaError", "hookHighRamFree", "hookLuaHeapInit", "hookLuaGetenv", "luaHostChunkReader",
      "hookLuaChunkLoad", "hookIntroStart", "hookIntroSkip", "hookHudElement", "hookHudRebuild", "hookHudMode",
      "hookCameraParameters", "hookObjectLod", "hookTrackLod", "hookRaceFreeze", "hookSpeedEffects",
      "hookPhotoModeSkip", "hookRand", "hookOpponentDriverLevel", "hookOpponentCarLevel", "hookDamageScale",
      "hookPhotoModeEntry", "hookReplayCameraCycle", "hookReplayCameraReset", "hookReplayDirector",
      "hookReplayCaptions", "hookEventTrace2581c0", "hookEventTrace258100", "hookEventTrace257fc0",
      "hookEventTrace258050", "hookEventTrace261b18", "hookEventTrace2e3f28"};
  // clang-format on
  EXPECT_EQ(names(installedHooks()), expected);
  // Counts hooks by address, since one address may carry several and the names alone do not show
  // that.
  const auto at = [](uint32_t address) {
    return std::count_if(installedHooks().begin(), installedHooks().end(),
                         [&](const InstalledHook& hook) { return hook.address == address; });
  };
  EXPECT_EQ(at(kFrameTick), 2) << "the frame tick and the quality fix on top of it";
  EXPECT_EQ(at(0x29'E030), 1);
  EXPECT_EQ(at(0x2A'F258), 1);
  EXPECT_EQ(at(0x2A'C568), 1);
  for (const char* line : {"[vexra:carga] cargas_rapidas = 0\n", "[vexra] VBLANK elastico: si\n",
                           "[vexra] monton Lua de los menus: 4096 KB\n",
                           "[vexra] RAM alta (0x2000000-0x3FFFFFF) para los montones de Lua: si; monton Lua de la "
                           "carrera: 4096 KB\n",
                           "[vexra:azar] rand() del juego\n", "[vexra:hud] hud = completo\n",
                           "[vexra] calidad v1 = v0: si (detalle_coches = 1, distancia_circuito = 100)\n",
                           "[vexra:lector-bits] nativo = 1\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_EQ(log.find("[vexra:ritmo]"), std::string::npos) << "no frame-pacing hook by default";
}

// The entry point is part of the match: the right file name with another entry installs nothing.
// The second call has the name in lower case and still matches. The refused call comes first,
// because the list must be empty to prove the refusal.
TEST_F(Installation, TheGameLayerAttachesToTheGamesBootElfOnly) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  applyGameOverrides(&runtime, "cdrom0:\\SLES_913.57", 0x10'0008, 0, false);
  EXPECT_TRUE(installedHooks().empty()) << "another entry point is not the translated release";
  applyGameOverrides(&runtime, "cdrom0:\\sles_913.57", kGameEntryPc, 0, false);
  ::testing::internal::GetCapturedStderr();
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(installedHooks().empty());
  EXPECT_NE(log.find("[game_overrides] applying 'Vexra (SLES-91357)'"), std::string::npos);
}

TEST_F(Installation, TheFrameTickChainRunsTheLastInstalledFirst) {
  // The game's function has to be in the table before the install, which saves the entry it finds
  // as the end of the chain.
  placeGameFunctions({kFrameTick});
  ::setenv("VEXRA_CALIDAD_DIAG", "1", 1);
  install();
  std::vector<std::string> atTick;
  for (const InstalledHook& hook : installedHooks())
    if (hook.address == kFrameTick) atTick.push_back(hook.name);
  // The diagnostics hook takes the place of hookQualityV1, so the tick still carries two hooks,
  // listed in install order.
  EXPECT_EQ(atTick, (std::vector<std::string>{"hookFrameTick", "hookQualityDiag"}))
      << "no quality fix with diagnostics";
  // The call enters at the table's current entry, the hook installed last, and each hook passes on
  // to the one it replaced. A broken link would leave g_gameCalls empty, and a doubled one would
  // list the tick twice.
  callGuest(kFrameTick, {});
  EXPECT_EQ(g_gameCalls, std::vector<uint32_t>{kFrameTick}) << "the chain ends in the game's function, once";
}

// Each row sets one variable on an otherwise cleared environment and names a hook that must
// appear, one that must not, or both. For the elastic VBLANK, 0 and -1 both remove the hook while
// 3 keeps it.
TEST_F(Installation, SwitchesChangeTheSet) {
  struct Case {
    const char* variable;
    const char* value;
    const char* present;  // a hook that must be there, or null
    const char* absent;   // one that must not, or null
  };
  const Case cases[] = {
      {"VEXRA_VBLANK_ELASTICO", "0", nullptr, "hookElasticVblank"},
      {"VEXRA_VBLANK_ELASTICO", "-1", nullptr, "hookElasticVblank"},
      {"VEXRA_VBLANK_ELASTICO", "3", "hookElasticVblank", nullptr},
      {"VEXRA_LUA_RAM_ALTA", "0", "hookLuaHeapInit", "hookHighRamFree"},
      {"VEXRA_AZAR_ANFITRION", "1", nullptr, "hookRand"},
      {"VEXRA_CALIDAD_V1", "juego", nullptr, "hookQualityV1"},
      {"VEXRA_FOTOGRAMAS", "60", "hookFrameRateMode", nullptr},
      {"VEXRA_LUA_MEMORIA", "1", "hookLuaRealloc", nullptr},
      {"VEXRA_LUA_PERFIL", "1", "hookLuaProfile", nullptr},
      {"VEXRA_MARCHAS_DIAG", "1", "hookGearboxRepairAll", nullptr},
  };
  for (const Case& c : cases) {
    clearTable();
    clearGameSwitches();
    ::setenv(c.variable, c.value, 1);
    install();
    const std::vector<std::string> got = names(installedHooks());
    const auto has = [&](const char* name) { return std::find(got.begin(), got.end(), name) != got.end(); };
    if (c.present) {
      EXPECT_TRUE(has(c.present)) << c.variable << '=' << c.value;
    }
    if (c.absent) {
      EXPECT_FALSE(has(c.absent)) << c.variable << '=' << c.value;
    }
  }
}

// With the option pages off and no mods, none of the three script hooks has work to do. The memory
// log alone brings back the chunk load hook, but not the host reader.
TEST_F(Installation, PagesOffAndNoModsLeaveTheScriptHooksOut) {
  ::setenv("VEXRA_OPCIONES_JUEGO", "0", 1);
  const std::string log = install();
  const std::vector<std::string> got = names(installedHooks());
  for (const char* name : {"hookLuaGetenv", "luaHostChunkReader", "hookLuaChunkLoad"})
    EXPECT_EQ(std::find(got.begin(), got.end(), name), got.end()) << name;
  EXPECT_NE(log.find("[opciones-juego] desactivadas\n"), std::string::npos);
  // Only the table is cleared. VEXRA_OPCIONES_JUEGO=0 stays set, so the second install adds the
  // log to the same pages-off case.
  clearTable();
  ::setenv("VEXRA_LUA_MEMORIA", "1", 1);
  install();
  const std::vector<std::string> withLog = names(installedHooks());
  EXPECT_NE(std::find(withLog.begin(), withLog.end(), "hookLuaChunkLoad"), withLog.end());
  EXPECT_EQ(std::find(withLog.begin(), withLog.end(), "luaHostChunkReader"), withLog.end());
}

// The menu size is given in megabytes: 2 becomes 0x200000 bytes, logged as 2048 KB. A 9 ends at
// the same 4 MB as no variable. A high-RAM value other than 0 or 1 is reported and leaves high RAM
// on; 0 turns it off and the race heap drops to 1536 KB.
TEST_F(Installation, ScriptHeapSizes) {
  struct Case {
    const char* menus;
    const char* high;
    uint32_t menusSize;
    bool highRam;
    const char* line;
  };
  const Case cases[] = {
      {"9", nullptr, 0x40'0000, true, nullptr},
      {"2", nullptr, 0x20'0000, true, "[vexra] monton Lua de los menus: 2048 KB\n"},
      {nullptr, "2", 0x40'0000, true, "[vexra] VEXRA_LUA_RAM_ALTA=2 no vale (solo 0 o 1): queda la RAM alta activa\n"},
      {nullptr, "0", 0x40'0000, false, "monton Lua de la carrera: 1536 KB\n"},
  };
  for (const Case& c : cases) {
    clearTable();
    clearGameSwitches();
    if (c.menus) ::setenv("VEXRA_LUA_MENU_MB", c.menus, 1);
    if (c.high) ::setenv("VEXRA_LUA_RAM_ALTA", c.high, 1);
    const std::string log = install();
    EXPECT_EQ(scriptHeapSwitches().menusHeapSize, c.menusSize);
    EXPECT_EQ(scriptHeapSwitches().highRam, c.highRam);
    if (c.line) {
      EXPECT_NE(log.find(c.line), std::string::npos) << c.line;
    }
  }
}

// A refusal must have no side effects: the slot stays null and nothing enters the list. The second
// address is refused because it is not a multiple of four, the size of a guest instruction.
TEST_F(Installation, AHookOnAnAddressOutsideTheTableIsRefused) {
  GuestFunction slot = nullptr;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(hookGuestFunction(&runtime, 0x3F'0000, gameFunction, slot, "outside"));
  EXPECT_FALSE(hookGuestFunction(&runtime, 0x10'0002, gameFunction, slot, "unaligned"));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(slot, nullptr);
  EXPECT_TRUE(installedHooks().empty());
}

// Hooking an address without a function succeeds, and the slot receives the missing-function
// handler instead of null. A hook can therefore call its saved original without a null check.
TEST_F(Installation, AMissingGameFunctionBecomesTheMissingFunctionHandler) {
  GuestFunction slot = nullptr;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(hookGuestFunction(&runtime, 0x20'0000, gameFunction, slot, "hook"));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(slot, missingFunctionHandler);
  EXPECT_EQ(runtime.lookupGuestFunction(0x20'0000), gameFunction);
}

// Returns straight to the caller. It exists to be a different function from gameFunction, so the
// table entry and the saved original can be told apart.
void hookedFunction(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->pc = ctx->gpr[kRegRa].u32[0]; }

// A second install in the same process (the function table outlives the
// runtime) finds the hook in place and keeps the original the first saved.
TEST_F(Installation, AHookInstalledAgainKeepsTheOriginalItSaved) {
  ASSERT_TRUE(runtime.replaceGuestFunction(0x20'0000, gameFunction));
  GuestFunction slot = nullptr;
  for (int install = 0; install < 2; ++install) {
    EXPECT_TRUE(hookGuestFunction(&runtime, 0x20'0000, hookedFunction, slot, "hook"));
    // On the second pass the table already holds hookedFunction. Saving that entry would make the
    // hook its own original, and it would call itself without end.
    EXPECT_EQ(slot, gameFunction) << install;
    EXPECT_EQ(runtime.lookupGuestFunction(0x20'0000), hookedFunction) << install;
  }
}

// Calls the function at 0x1C080C directly, with a hand-built stack frame: s0 at sp + 0 and ra at
// sp + 8. Afterwards sp has moved up by 16 and execution continues at the restored ra.
TEST_F(Installation, TheEpilogueAt1C080CRestoresS0AndRa) {
  install();
  ctx.gpr[kRegSp].u64[0] = 0x1F'0000;
  // A 64-bit load changes only the lower half of a 128-bit register, so this marker in the upper
  // half must survive.
  ctx.gpr[kRegS0].u64[1] = 0x77;
  const uint64_t s0 = 0x1122'3344'5566'7788ull, ra = 0x10'2040;
  std::memcpy(rdram + 0x1F'0000, &s0, 8);
  std::memcpy(rdram + 0x1F'0008, &ra, 8);
  runtime.lookupGuestFunction(0x1C'080C)(rdram, &ctx, &runtime);
  EXPECT_EQ(ctx.gpr[kRegS0].u64[0], s0);
  EXPECT_EQ(ctx.gpr[kRegS0].u64[1], 0x77u) << "the upper half is kept";
  EXPECT_EQ(ctx.gpr[kRegRa].u64[0], ra);
  EXPECT_EQ(ctx.gpr[kRegSp].u32[0], 0x1F'0010u);
  EXPECT_EQ(ctx.pc, 0x10'2040u);
}

// The option readers: the store first, then the variable.
class FakeBridge : public GameOptionsBridge {
 public:
  std::map<std::string, float> numbers;
  // A missing key returns false and leaves the number untouched, which is what sends a reader on
  // to the environment variable.
  bool getOptionNumber(std::string_view key, float& number) override {
    const auto found = numbers.find(std::string(key));
    if (found == numbers.end()) return false;
    number = found->second;
    return true;
  }
  bool menuGetOption(std::string_view, std::string&) override { return false; }
  bool setOptionNumberFromGame(std::string_view key, float number) override {
    numbers[std::string(key)] = number;
    return true;
  }
  bool setOptionTextFromGame(std::string_view, std::string_view) override { return false; }
  void menuResetOptionsToDefaults(const std::vector<std::string>&) override {}
  bool menuSave() override { return true; }
  void applyOptionsFromGame(PS2Runtime*) override {}
  std::string menuGsBackendName() override { return "cpu"; }
  std::vector<std::string> menuWindowSizes() override { return {}; }
  NetworkPageStatus menuNetworkStatus(int32_t) override { return {}; }
  std::string menuNetworkPassword() override { return {}; }
  bool menuSetNetworkPassword(std::string_view) override { return false; }
};

TEST_F(Installation, OptionReadersAskTheStoreThenTheVariable) {
  EXPECT_FLOAT_EQ(readTrackDistanceFactor(), 1.0f) << "no option, no variable";
  EXPECT_EQ(readCarDetail(), 1);
  ::setenv("VELK_DETALLE_COCHES", "7", 1);
  ::setenv("VELK_CARGAS_RAPIDAS", "1", 1);
  ::setenv("VELK_HUD", "Oculto", 1);
  // 7 is above the highest detail level and is brought down to 3.
  EXPECT_EQ(readCarDetail(), 3);
  EXPECT_TRUE(readFastLoading());
  EXPECT_EQ(readHudMode(), 2);
  FakeBridge bridge;
  setGameOptionsBridge(&bridge);
  // The values lie outside or between the valid ones. 250 percent is cut to a factor of 2.0, and
  // 0.4 counts as off although the variable says 1. The HUD value 5 falls back to 0 and is not
  // clamped to the nearest mode.
  bridge.numbers = {{"distancia_circuito", 250}, {"detalle_coches", 3.6f}, {"cargas_rapidas", 0.4f}, {"hud", 5}};
  EXPECT_FLOAT_EQ(readTrackDistanceFactor(), 2.0f);
  EXPECT_EQ(readCarDetail(), 3) << "3.6 rounds to 4, clamped to 3";
  EXPECT_FALSE(readFastLoading()) << "the store wins over the variable";
  EXPECT_EQ(readHudMode(), 0);
  // The lower end: 50 percent is raised to a factor of 1.0, so this option can only lengthen the
  // distance.
  bridge.numbers["distancia_circuito"] = 50;
  EXPECT_FLOAT_EQ(readTrackDistanceFactor(), 1.0f);
  ::setenv("VEXRA_X_PORCIENTO", "150", 1);
  EXPECT_FLOAT_EQ(readPercentSwitch("VEXRA_X_PORCIENTO"), 1.5f);
  ::unsetenv("VEXRA_X_PORCIENTO");
}

TEST_F(Installation, GuestReturnAndTheSmallHelpers) {
  ctx.gpr[kRegV0].u64[1] = 0xABCD;
  ctx.gpr[kRegRa].u64[0] = 0x10'2468;
  // The 32-bit result is sign-extended to 64 bits, as the guest expects for an int. The register's
  // upper half stays as it was, and pc takes the return address.
  guestReturn(&ctx, -1);
  EXPECT_EQ(ctx.gpr[kRegV0].u64[0], 0xFFFF'FFFF'FFFF'FFFFull);
  EXPECT_EQ(ctx.gpr[kRegV0].u64[1], 0xABCDu);
  EXPECT_EQ(ctx.pc, 0x10'2468u);
  // The literal is split because a hex escape takes in every hex digit that follows: written in
  // one piece, the C would become part of the escape.
  putText(0x10'0000,
          "AB\x01"
          "C");
  // The length limit cuts the text after three characters, and the unprintable byte 1 is shown as
  // a dot. With room for ten, reading stops at the end of the text.
  EXPECT_EQ(readGuestString(rdram, 0x10'0000, 3), "AB.");
  EXPECT_EQ(readGuestString(rdram, 0x10'0000, 10), "AB.C");
  // Covers the edges of the 32 MB main memory: the last word at 0x1FFFFFC is valid and the address
  // just past it is not. A misaligned address and null are refused.
  for (const auto& [address, valid] : std::initializer_list<std::pair<uint32_t, bool>>{
           {0x10'0000, true}, {0x1FF'FFFC, true}, {0x200'0000, false}, {0x10'0002, false}, {0, false}})
    EXPECT_EQ(isValidGuestPointer(address), valid) << std::hex << address;
  // A list of three nodes at head 0x110000: 0x120000 -> 0x130000 -> 0x140000.
  putWord(0x11'0000, 0x12'0000);
  // The head's own words at +12 and +20 are reported as usedWord and maximumWord. They are not
  // added to the sum, which takes only the nodes' words at +12.
  putWord(0x11'000C, 9);
  putWord(0x11'0014, 99);
  for (uint32_t node : {0x12'0000u, 0x13'0000u, 0x14'0000u}) {
    // A next pointer of 0 ends the list at the third node.
    putWord(node, node == 0x14'0000 ? 0 : node + 0x1'0000);
    putWord(node + 12, node >> 16);
  }
  const GuestListSum sum = sumGuestList(rdram, 0x11'0000);
  EXPECT_EQ(sum.sum, 0x12u + 0x13u + 0x14u);
  EXPECT_EQ(sum.count, 3u);
  EXPECT_EQ(sum.usedWord, 9u);
  EXPECT_EQ(sum.maximumWord, 99u);
  // A list that loops on itself stops at 64 nodes.
  putWord(0x15'0000, 0x15'0000);
  EXPECT_EQ(sumGuestList(rdram, 0x15'0000).count, 64u);
}

TEST_F(Installation, TheMovieHandlersGetTheGamesMpegVariables) {
  // Empties the variables first, so values left by an earlier install in the process cannot
  // satisfy the expectations.
  velk::media::setMpegGameVariables({});
  install();
  const velk::media::MpegGameVariables variables = velk::media::mpegGameVariables();
  EXPECT_EQ(variables.handle, 0x17'17BCu);
  EXPECT_EQ(variables.bufferTable, 0x17'1800u);
  EXPECT_EQ(variables.resetWord, 0x17'1904u);
}

}  // namespace
}  // namespace velk::game::testing
