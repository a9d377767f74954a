// The capture of the game's fonts and pictures through its file open, read
// and finish functions, with the game's functions as stand-ins that fill the
// buffers, and the dumps in a temporary folder.
#include "guest_ram.h"
#include "../support/temp_folder.h"
#include "../support/text_count.h"

#include <game/asset_capture.h>
#include <game/slot_call.h>

#include <velkRuntime/present/overlays.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace velk::game::testing {
namespace {

namespace fs = std::filesystem;

// Drives the hooks around the game's file open, read and finish and checks which files are
// captured, stored as assets or dumped. An open ties a name to a handle, reads with that handle
// add the bytes the game has just received, and the finish stores or dumps the whole. Fonts are
// followed only after the arming hook has run, while pictures need no arming. The capture state,
// the stored assets and the recorded calls are global, so SetUp resets them before each test.
constexpr uint32_t kName = 0x30'0000, kBuffer = 0x40'0000, kFile = 0x31'0000;

struct GameFiles {
  static inline uint32_t nextHandle = 0;
  static inline uint8_t fill = 0;
};

class AssetCapturing : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("VEXRA_BFT_VOLCAR");
    assetCapture() = AssetCapture{};
    resetGameAssetsForTests();  // a picture stored by an earlier test is not stored again
    g_recordedCalls.clear();
    for (GuestFunction* slot : {&g_slotFontCaptureArm, &g_slotAssetCaptureFinish, &g_slotFileRead})
      *slot = recordingGameFunction;
    // Returns the prepared handle in v0 and jumps back to ra, as a translated guest function does
    // at its end.
    g_slotOpenFontOrPicture = [](uint8_t*, R5900Context* c, PS2Runtime*) {
      c->gpr[kRegV0].u64[0] = GameFiles::nextHandle;
      c->pc = c->gpr[kRegRa].u32[0];
    };
    // The game's read fills the buffer with its bytes (here: the fill value, counting up).
    g_slotAssetCaptureRead = [](uint8_t* rdram, R5900Context* c, PS2Runtime*) {
      // a1 is the buffer and a2 the length, matching the argument order that read() passes.
      const uint32_t buffer = c->gpr[kRegA1].u32[0], length = c->gpr[kRegA2].u32[0];
      for (uint32_t i = 0; i < length; ++i) guestRamPointer(rdram, buffer + i)[0] = GameFiles::fill++;
      c->pc = c->gpr[kRegRa].u32[0];
    };
  }
  void TearDown() override { ::unsetenv("VEXRA_BFT_VOLCAR"); }

  void open(std::string_view name, uint32_t handle) {
    std::memcpy(ram.rdram + kName, name.data(), name.size());
    ram.rdram[kName + name.size()] = 0;
    GameFiles::nextHandle = handle;
    callHook(hookOpenFontOrPicture, ram.rdram, ctx, 0x25'8778, {kName});
  }
  void read(uint32_t handle, uint32_t length) {
    callHook(hookAssetCaptureRead, ram.rdram, ctx, 0x27'A0B8, {handle, kBuffer, length});
  }
  void finish(uint32_t handle) { callHook(hookAssetCaptureFinish, ram.rdram, ctx, 0x27'A340, {handle}); }
  void armFont() { callHook(hookFontCaptureArm, ram.rdram, ctx, 0x26'4888, {}); }

  GuestRam ram;
  R5900Context ctx{};
};

TEST_F(AssetCapturing, AFontReadInThreePiecesIsStoredWholeAtItsFinish) {
  CapturedOutput output;
  armFont();
  open("Frontend/Fonts/Test_Font_A.bft", 0x51);
  GameFiles::fill = 0;
  // All three reads land in the same buffer, so each piece must be copied before the next one
  // overwrites it. The fill runs on across the reads, so byte i of the whole file must be i modulo
  // 256.
  for (int i = 0; i < 3; ++i) read(0x51, 4096);
  finish(0x51);
  const std::string text = output.text();
  std::vector<uint8_t> bytes;
  int32_t version = 0;
  ASSERT_TRUE(lookupGameAsset("Frontend/Fonts/Test_Font_A.bft", bytes, version));
  ASSERT_EQ(bytes.size(), 12288u);
  for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], static_cast<uint8_t>(i)) << i;
  EXPECT_NE(text.find("[vexra] abrir \"Frontend/Fonts/Test_Font_A.bft\" -> 0x51"), std::string::npos);
  EXPECT_NE(text.find("[vexra:letra] \"Frontend/Fonts/Test_Font_A.bft\": 12288 bytes leidos"), std::string::npos);
  // Following one font uses up the arming; the next font needs another.
  EXPECT_FALSE(assetCapture().font.armed);
}

TEST_F(AssetCapturing, OnlyTheFirstLowerCaseFontAfterTheArmingIsFollowed) {
  CapturedOutput quiet;
  open("Frontend/Fonts/Test_Font_B.bft", 0x52);  // not armed
  armFont();
  open("Frontend/Fonts/TEST_FONT_C.BFT", 0x53);  // the suffix test is exact
  // Handle 0 means that no font is being followed. The refused name must also leave the arming in
  // place for the next open.
  EXPECT_EQ(assetCapture().font.handle, 0u);
  open("Frontend/Fonts/Test_Font_D.bft", 0x54);
  open("Frontend/Fonts/Test_Font_E.bft", 0x55);
  // The first match took the arming, so the second font cannot replace it.
  EXPECT_EQ(assetCapture().font.handle, 0x54u);
  EXPECT_EQ(assetCapture().font.name, "Frontend/Fonts/Test_Font_D.bft");
}

TEST_F(AssetCapturing, AReadLongerThanTheCapKeepsItsFirstBytes) {
  CapturedOutput quiet;
  armFont();
  open("Frontend/Fonts/Test_Font_F.bft", 0x56);
  // A single read 0x1000 bytes over the cap. The excess is cut off and the file is still stored.
  read(0x56, kFontReadCap + 0x1000);
  finish(0x56);
  std::vector<uint8_t> bytes;
  int32_t version = 0;
  ASSERT_TRUE(lookupGameAsset("Frontend/Fonts/Test_Font_F.bft", bytes, version));
  EXPECT_EQ(bytes.size(), kFontReadCap);
}

TEST_F(AssetCapturing, AButtonPictureIsStoredWhateverTheLetterCaseOfItsName) {
  CapturedOutput output;
  open("FRONTEND/textures/btn_cross.PCT", 0x61);
  read(0x61, 300);
  // Its handle was never opened here, so its 100 bytes must not join the 300.
  read(0x62, 100);  // another file's read
  finish(0x61);
  std::vector<uint8_t> bytes;
  int32_t version = 0;
  ASSERT_TRUE(lookupGamePicture("FrontEnd/Textures/Btn_Cross.pct", bytes, version));
  EXPECT_EQ(bytes.size(), 300u);
  EXPECT_NE(output.text().find("[vexra:grafico] \"FRONTEND/textures/btn_cross.PCT\": 300 bytes leidos"),
            std::string::npos);
}

TEST_F(AssetCapturing, DumpsStayInTheirFoldersWhateverTheDiscNames) {
  const test_support::TempFolder temporary("vexra-capture-");
  const fs::path folder = temporary.path();
  ASSERT_FALSE(folder.empty());
  const fs::path fonts = folder / "letras", pictures = folder / "graficos";
  fs::create_directories(fonts);
  fs::create_directories(pictures);
  ::setenv("VEXRA_BFT_VOLCAR", fonts.c_str(), 1);
  // Fonts take their dump folder from the environment variable, pictures from this field.
  assetCapture().pictureDumpFolder = pictures.string();
  CapturedOutput output;
  armFont();
  // The device prefix and the parent steps are dropped, which leaves Test_Font_G.bft inside the
  // fonts folder.
  open("cdrom0:\\..\\..\\Test_Font_G.bft", 0x71);
  read(0x71, 10);
  finish(0x71);
  // The folders that remain are joined with underscores into one file name, tmp_Other_Picture.pct,
  // so the name cannot lead out of the dump folder.
  open("../../../tmp/Other/Picture.pct", 0x72);  // not a button picture: dumped, not stored
  read(0x72, 20);
  finish(0x72);
  open("Frontend/Textures/Ticker_Bar.pct", 0x73);
  read(0x73, 30);
  finish(0x73);
  // Nothing may be followed under handle 0: no file appears for this name.
  open("Frontend/Textures/Zero_Handle.pct", 0);  // the game's open failed
  const std::string text = output.text();

  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).string());
  // Directory iteration has no fixed order, so the names are sorted before the comparison.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"graficos/Frontend_Textures_Ticker_Bar.pct",
                                             "graficos/tmp_Other_Picture.pct", "letras/Test_Font_G.bft"}));
  EXPECT_EQ(fs::file_size(pictures / "tmp_Other_Picture.pct"), 20u);
  std::vector<uint8_t> bytes;
  int32_t version = 0;
  EXPECT_FALSE(lookupGamePicture("../../../tmp/Other/Picture.pct", bytes, version));
  EXPECT_EQ(test_support::occurrences(text, "[vexra:grafico]"), 1u) << text;
}

TEST_F(AssetCapturing, TheReadLogStopsAfter200Lines) {
  // The log prints sixteen words of the file object: offset 8 is the third and 0x3C the last.
  ram.put(kFile + 8, 1);
  ram.put(kFile + 0x3C, 0xABC);
  CapturedOutput output;
  for (int i = 0; i < 201; ++i) callHook(hookFileRead, ram.rdram, ctx, 0x26'1620, {kFile, 2, 3, 4});
  ram.put(kFile + 8, 2);
  callHook(hookFileRead, ram.rdram, ctx, 0x26'1620, {kFile, 2, 3, 4});
  const std::string text = output.text();
  EXPECT_EQ(test_support::occurrences(text, "[vexra:leer]"), 200u);
  EXPECT_NE(text.find("archivo=0x310000 a1=0x2 a2=0x3 a3=0x4 campos=0,0,1,0,0,0,0,0,0,0,0,0,0,0,0,abc\n"),
            std::string::npos);
  // Past the 200 lines only the logging stops: all 201 + 1 calls still reach the game's function.
  EXPECT_EQ(g_recordedCalls.size(), 202u);
}

}  // namespace
}  // namespace velk::game::testing
