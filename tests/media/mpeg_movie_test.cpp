// A translated kit program plays a movie through the MPEG library on the real
// EE kernel, streamed from a data folder's disc by the CD streaming calls:
// its pictures equal the ffmpeg command's own decode of the same stream, they
// come one per two PAL vblanks across the 2^33 wrap of the PTS, a stall makes
// the next picture come at once and the following ones paced from there, the
// movie ends (sceMpegIsEnd once the last display time is over), and every
// audio packet reaches the audio callback once and in order, a refused one
// again one vblank later.

#include "e2e_support.h"
#include "../support/storage_folders.h"
#include "../support/temp_folder.h"
#include "kernel/ee_kernel.h"
#include "pss_muxer.h"

#include <velkRuntime/media/mpeg_library.h>
#include <velkRuntime/media/video.h>
#include <velkRuntime/storage/storage.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace pss_muxer;

constexpr int kWidth = 64, kHeight = 48, kPictures = 4;
constexpr int64_t kFirstPts = (int64_t{1} << 33) - 3600;  // the second picture's PTS wraps to 0

Bytes readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The elementary stream cut before each picture start code (00 00 01 00),
// one PES per picture with its PTS, each followed by an audio PES whose
// payload starts with 1, 3, 5, ...
Bytes muxPictures(const Bytes& video, std::vector<Bytes>& audio) {
  std::vector<size_t> cuts{0};
  for (size_t i = 4; i + 3 < video.size(); ++i)
    if (video[i] == 0 && video[i + 1] == 0 && video[i + 2] == 1 && video[i + 3] == 0 && cuts.size() < 64) {
      if (i > cuts.back() + 4 || cuts.size() > 1) cuts.push_back(i);
    }
  // The first piece holds the sequence header, the GOP and the first picture.
  if (cuts.size() > 1 && cuts[1] < 64) cuts.erase(cuts.begin() + 1);
  cuts.push_back(video.size());
  Bytes stream = mpeg2Pack(0);
  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    const Bytes piece(video.begin() + static_cast<std::ptrdiff_t>(cuts[k]),
                      video.begin() + static_cast<std::ptrdiff_t>(cuts[k + 1]));
    const int64_t pts = (kFirstPts + 3600 * static_cast<int64_t>(k)) & ((int64_t{1} << 33) - 1);
    const Bytes pes = mpeg2Pes(0xE0, piece, pts, -1);
    stream.insert(stream.end(), pes.begin(), pes.end());
    audio.push_back(payloadOf(100 + 10 * k, static_cast<uint8_t>(2 * k + 1)));
    const Bytes audioPes = mpeg2Pes(0xBD, audio.back(), pts, -1);
    stream.insert(stream.end(), audioPes.begin(), audioPes.end());
  }
  putStartCode(stream, 0xB9);
  return stream;
}

// The guest's clock on its cycles alone: the host clock stands still and
// fast-forward carries the idle waits to their deadlines, so the kernel never
// pulls the cycle clock forward to catch up with real time. On a loaded
// machine that catch-up puts vblanks into the guest's own work (between a
// stall's end and the next picture call) and says nothing about the
// library's pacing.
int64_t stillHostClock() { return 1'000'000'000; }

class MpegMovieProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    eeSetHostClock(&stillHostClock);
    eeSetFastForward(true);
    root = temporary.path();
    ASSERT_FALSE(root.empty());
    fs::create_directories(root / "disc");
    fs::create_directories(root / "host");
    const Bytes stream = muxPictures(readFile(VEXRA_TEST_MOVIE), audio);
    std::ofstream(root / "disc" / "MOVIE.PSS", std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    test_support::publishStorageFolders(root);
    velk::storage::installStorageHandlers();
    velk::media::installVideoHandlers();
    velk::media::mpegResetAll();
  }
  void TearDown() override {
    eeSetFastForward(false);
    eeSetHostClock(nullptr);
  }

  test_support::TempFolder temporary{"vexra-mpeg-run-"};
  fs::path root;
  std::vector<Bytes> audio;
};

TEST_F(MpegMovieProgram, PlaysPacedPicturesAndDeliversItsAudio) {
  const E2eRun run = runE2eProgram(TRANSLATED_ELF);
  const auto symbols = readElfSymbols(TRANSLATED_ELF);
  auto words = [&](const char* name, size_t count) { return guestWords(*run.runtime, symbols.at(name).address, count); };
  const auto& r = run.results;
  EXPECT_EQ(r[0], 1) << "MOVIE.PSS found";
  EXPECT_EQ(r[2], 1) << "sceMpegCreate answers the work area's data start";
  EXPECT_EQ(r[3], 1) << "the first callback id";
  EXPECT_EQ(r[5], 320) << "a handle that showed nothing yet";
  EXPECT_EQ(r[7], 0);
  EXPECT_EQ(r[8], kPictures);
  EXPECT_EQ(r[9], 0) << "sceMpegIsEnd while the last picture is still on show";
  EXPECT_EQ(r[12], 1) << "sceMpegIsEnd once the last picture's time is over";
  EXPECT_EQ(r[13], kWidth);
  EXPECT_EQ(r[14], kHeight);
  EXPECT_EQ(r[15], kPictures) << "the end call answers the count of pictures shown";
  EXPECT_EQ(r[16], 0);

  // Pictures, against the command's RGBA decode of the same stream.
  const Bytes expected = readFile(VEXRA_TEST_MOVIE_RGBA);
  ASSERT_EQ(expected.size(), size_t{kPictures} * kWidth * kHeight * 4);
  const uint32_t base = symbols.at("pictures").address;
  const uint8_t* ram = run.runtime->memory.getRDRAM();
  for (int k = 0; k < kPictures; ++k) {
    int worst = 0;
    bool alpha = true;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t* got = ram + ((base + k * 4 * 48 * 64 + ((x / 16) * 48 + y) * 64 + (x % 16) * 4) & 0x1FF'FFFF);
        const uint8_t* want = expected.data() + ((size_t(k) * kHeight + y) * kWidth + x) * 4;
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - want[c]));
        alpha = alpha && got[3] == 0x80;
      }
    }
    EXPECT_LE(worst, 2) << "picture " << k;
    EXPECT_TRUE(alpha) << "picture " << k;
  }

  // Pacing, in the guest's vblanks: two per picture at 25 fps on PAL, the
  // wrap included; the stall of ten vblanks after the second: the third comes
  // at once (in the vblank the stall ends in, or the next one should its
  // stream data still be on the way), not a display time later.
  const auto shown = words("shownAt", kPictures);
  EXPECT_EQ(static_cast<int>(shown[1] - shown[0]), 2);
  EXPECT_GE(static_cast<int>(shown[2] - shown[1]), 10);
  EXPECT_LE(static_cast<int>(shown[2] - shown[1]), 11) << "the late picture waited";
  EXPECT_EQ(static_cast<int>(shown[3] - shown[2]), 2) << "paced from the late picture on";

  // Audio: each packet once, in order; the refused one again a vblank later.
  const int offers = static_cast<int>(words("audioOffers", 1)[0]);
  const auto first = words("audioFirstByte", offers), size = words("audioSize", offers);
  const auto vblank = words("audioVblank", offers), answer = words("audioAnswer", offers);
  std::vector<int> accepted;
  for (int i = 0; i < offers; ++i) {
    if (answer[i]) accepted.push_back(static_cast<int>(first[i]));
    if (!answer[i]) {
      ASSERT_LT(i + 1, offers);
      EXPECT_EQ(first[i + 1], first[i]) << "the refused packet is offered again";
      EXPECT_GT(vblank[i + 1], vblank[i]) << "after the vblank count changed";
    }
  }
  ASSERT_EQ(accepted.size(), audio.size());
  for (size_t k = 0; k < audio.size(); ++k) {
    EXPECT_EQ(accepted[k], audio[k][0]) << k;
  }
  EXPECT_EQ(offers, static_cast<int>(audio.size()) + 1);
  EXPECT_EQ(static_cast<int>(size[0]), static_cast<int>(audio[0].size()));
  EXPECT_EQ(r[11], 0x5A) << "the callback's data";
  EXPECT_GT(static_cast<int>(words("videoCalls", 1)[0]), 0);
}

// The RAW8 calls, alternating: each picture is the decoder's planes as RAW8
// macroblocks, column by column or row by row, against the command's own
// 4:2:0 decode of the stream.
TEST_F(MpegMovieProgram, Raw8PicturesAreTheDecodedPlanesByMacroblock) {
  const auto symbols = readElfSymbols(TRANSLATED_ELF);
  const E2eRun run = runE2eProgram(TRANSLATED_ELF, 64, [&](PS2Runtime& runtime) {
    const int32_t calls[kPictures + 4] = {1, 2, 1, 2, 1, 1, 1, 1};
    std::memcpy(runtime.memory.getRDRAM() + (symbols.at("pictureCall").address & 0x1FF'FFFF), calls, sizeof calls);
  });
  EXPECT_EQ(run.results[7], 0);
  ASSERT_EQ(run.results[8], kPictures);
  const Bytes expected = readFile(VEXRA_TEST_MOVIE_YUV);
  const size_t frameBytes = size_t{kWidth} * kHeight * 3 / 2;
  ASSERT_EQ(expected.size(), kPictures * frameBytes);
  const uint8_t* ram = run.runtime->memory.getRDRAM();
  const uint32_t base = symbols.at("pictures").address;
  constexpr int kColumns = kWidth / 16, kRows = kHeight / 16;
  for (int k = 0; k < kPictures; ++k) {
    const uint8_t* planes = expected.data() + k * frameBytes;
    const uint8_t* cb = planes + kWidth * kHeight;
    const uint8_t* cr = cb + (kWidth / 2) * (kHeight / 2);
    int worst = 0;
    for (int mx = 0; mx < kColumns; ++mx) {
      for (int my = 0; my < kRows; ++my) {
        const int n = k % 2 == 0 ? mx * kRows + my : my * kColumns + mx;
        const uint8_t* mb = ram + ((base + k * 4 * 48 * 64 + n * 384) & 0x1FF'FFFF);
        for (int j = 0; j < 16; ++j)
          for (int i = 0; i < 16; ++i)
            worst = std::max(worst, std::abs(mb[j * 16 + i] - planes[(my * 16 + j) * kWidth + mx * 16 + i]));
        for (int j = 0; j < 8; ++j) {
          for (int i = 0; i < 8; ++i) {
            const int at = (my * 8 + j) * (kWidth / 2) + mx * 8 + i;
            worst = std::max(worst, std::abs(mb[256 + j * 8 + i] - cb[at]));
            worst = std::max(worst, std::abs(mb[320 + j * 8 + i] - cr[at]));
          }
        }
      }
    }
    EXPECT_LE(worst, 2) << "picture " << k;
  }
}

}  // namespace
