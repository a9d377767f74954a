// A translated kit program on the real kernel with the SIF handlers: it reads
// a VAG file through fio and asks the host's libsd service to play it; the
// runtime's host sound player holds the capture under the buffer's address
// and plays it at the pitch the call gave.

#include "e2e_support.h"
#include "../support/storage_folders.h"
#include "../support/temp_folder.h"

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_runtime.h>
#include <velkRuntime/iop/iop.h>
#include <velkRuntime/media/sound_player.h>
#include <velkRuntime/storage/storage.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TEST(LibSdPlay, TheGamesSampleIsPlayedByTheHostPlayer) {
  const test_support::TempFolder folder("vexra-libsd-");
  ASSERT_FALSE(folder.path().empty());
  const fs::path root = folder.path();
  // A VAG of 8 frames at 22,050 Hz.
  std::string vag(48, '\0');
  std::memcpy(vag.data(), "VAGp", 4);
  vag[15] = static_cast<char>(16 * 8);
  vag[17] = static_cast<char>(22'050 >> 16);
  vag[18] = static_cast<char>((22'050 >> 8) & 0xFF);
  vag[19] = static_cast<char>(22'050 & 0xFF);
  for (int f = 0; f < 8; ++f) vag += std::string("\x00\x00", 2) + std::string(14, '\x33');
  fs::create_directories(root / "host");
  std::ofstream(root / "host" / "tono.vag", std::ios::binary) << vag;
  test_support::publishStorageFolders(root);
  velk::storage::installStorageHandlers();
  velk::iop::installSifHandlers();

  const E2eRun run = runE2eProgram(TRANSLATED_ELF, 64, [](PS2Runtime& runtime) {
    setHostSoundAudioReady(*runtime.soundPlayer, true);
  });
  const auto& r = run.results;
  ASSERT_EQ(r[6], 1) << "the program ran to its end";
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(r[1], static_cast<int>(vag.size()));
  EXPECT_EQ(r[3], 1);
  EXPECT_EQ(r[4], 1);
  EXPECT_EQ(r[5], 0);
  const uint32_t sample = readElfSymbols(TRANSLATED_ELF).at("sample").address & 0x3FF'FFFF;
  HostSoundPlayer& player = *run.runtime->soundPlayer;
  EXPECT_EQ(player.sampleCount(), 1u);
  EXPECT_EQ(player.activeKeys(), std::vector<int32_t>{static_cast<int32_t>(sample)});
  EXPECT_EQ(player.activePitches(), std::vector<float>{2.0f});
}
