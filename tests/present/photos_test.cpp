// Photos and file captures with the start-up code's real naming rules, in a
// temporary captures folder.
#include "photo_hold.h"
#include "test_services.h"
#include "../support/temp_folder.h"

#include <core/host_state.h>

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace velk {
namespace {

// Checks saved photos, capture requests and the QOI encoder against real files in a temporary
// folder. The fixture sets the folder, the clock and the request path before each test; its clock
// stands still at one second, so file names are known in advance and a second photo collides with
// the first. Photos are written in the background, so tests wait for the writers before they look
// at files, notices or captured output. Captures are instead checked straight after the poll that
// serves them. Notices and the poll state live outside the fixture and would carry over between
// tests if SetUp did not clear them.
std::tm fixedTime() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 31;
  t.tm_hour = 18;
  t.tm_min = 5;
  t.tm_sec = 9;
  return t;
}

// RGBA rows `rowPixels` apart; pixel (x, y) = (x * 40, y * 90, 7, 0).
std::vector<uint8_t> pattern(uint32_t rowPixels, uint32_t height) {
  std::vector<uint8_t> rgba(size_t(rowPixels) * height * 4);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < rowPixels; ++x) {
      // The source index uses the row pitch, not the picture width: in pattern(6, 2) pixel (3, 1)
      // starts at byte (6 + 3) * 4 = 36.
      uint8_t* p = &rgba[(size_t(y) * rowPixels + x) * 4];
      // Values wrap at 256, so x = 7 gives 280 - 256 = 24.
      p[0] = uint8_t(x * 40);
      p[1] = uint8_t(y * 90);
      p[2] = 7;
      // With alpha 0 in the source, a 255 in a written picture shows that alpha was replaced and
      // not copied.
      p[3] = 0;
    }
  return rgba;
}

// Fixture that owns the temporary folder and the paths under it. Neither root nor folder is
// created in SetUp: request() makes root, and tests that need the captures folder beforehand make
// it themselves, so a test can also check that nothing created it.
class PhotoTest : public testing::Test {
 protected:
  void SetUp() override {
    // Stops before any path is built: with an empty temporary path, root would become a relative
    // "fotos" in the working directory.
    ASSERT_FALSE(temporary.path().empty());
    root = temporary.path() / "fotos";
    folder = root / "capturas";
    useCapturesFolder(folder, &fixedTime, (root / "peticion").string());
    // The next poll then counts as a first one and reads the request file at once, whatever
    // earlier tests polled.
    resetCaptureState();
    std::string ignored;
    // Drains notices left by earlier tests, which notice() would otherwise return first.
    while (takeNotice(ignored)) {
    }
  }
  // GoogleTest runs this before the fixture's members are destroyed, so no writer is still using
  // the temporary folder when it goes.
  void TearDown() override { finishPhotoWriters(); }
  // Takes the notice out, so a second call gives the next one; an empty string means none was
  // waiting.
  std::string notice() {
    std::string text;
    return takeNotice(text) ? text : "";
  }
  void request(const std::string& bytes) {
    fs::create_directories(root);
    // Opening truncates, so each request replaces the last, and the unnamed stream closes at the
    // end of the statement, before a poll can read it. Binary mode keeps the bytes as given.
    std::ofstream(root / "peticion", std::ios::binary) << bytes;
  }
  test_support::TempFolder temporary{"vexra-present-photos-"};
  fs::path root, folder;
};

TEST_F(PhotoTest, ValidPngWithUniqueNamesAndANotice) {
  // Rows are six pixels apart for a picture four wide, so the saver has to skip two pixels at the
  // end of each row.
  const std::vector<uint8_t> rgba = pattern(6, 2);
  testing::internal::CaptureStdout();
  SavePhoto(rgba, 6, 4, 2);
  SavePhoto(rgba, 6, 4, 2);  // the same second, while the first may still be written
  // The "guardada" line comes from the writers, so they must finish before the captured output is
  // taken.
  finishPhotoWriters();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(pendingPhotoCount(), 0);
  const fs::path first = folder / "Vexra_2026-01-31_18-05-09.png";
  const fs::path second = folder / "Vexra_2026-01-31_18-05-09_2.png";
  ASSERT_TRUE(fs::exists(first)) << out;
  ASSERT_TRUE(fs::exists(second)) << out;
  EXPECT_NE(out.find("[foto] guardada " + first.string() + " (4x2, "), std::string::npos) << out;
  // rfind with position 0 tests for a prefix. The text stops before "_2" or ".png", so it fits the
  // notice of either photo, whichever finished first.
  EXPECT_EQ(notice().rfind("Foto guardada: Vexra_2026-01-31_18-05-09", 0), 0u);
  int width = 0, height = 0, channels = 0;
  // The final 4 makes stb_image return RGBA whatever the file stores, so the offsets below hold.
  unsigned char* pixels = stbi_load(first.c_str(), &width, &height, &channels, 4);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 2);
  // The decoded rows are packed four wide, so the offset is (4 + 3) * 4 = 28, and red is 3 * 40 =
  // 120.
  const unsigned char* p = pixels + (1 * 4 + 3) * 4;  // (3, 1): alpha forced opaque
  EXPECT_EQ(p[0], 120);
  EXPECT_EQ(p[1], 90);
  EXPECT_EQ(p[2], 7);
  EXPECT_EQ(p[3], 255);
  stbi_image_free(pixels);
  for (const auto& entry : fs::directory_iterator(folder)) EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

TEST_F(PhotoTest, NarrowRowsAndShortBuffers) {
  SavePhoto(pattern(3, 2), 3, 8, 2);  // rowPixels below the width: 3 wide
  // Five rows of three pixels need 60 bytes and the buffer holds 24.
  SavePhoto(pattern(3, 2), 3, 3, 5);  // shorter than it claims: nothing
  SavePhoto(pattern(3, 2), 3, 0, 2);
  finishPhotoWriters();
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load((folder / "Vexra_2026-01-31_18-05-09.png").c_str(), &width, &height, &channels, 4);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(width, 3);
  stbi_image_free(pixels);
  // The clock stands still, so a file from either refused call would have been named "_2".
  EXPECT_FALSE(fs::exists(folder / "Vexra_2026-01-31_18-05-09_2.png"));
}

TEST_F(PhotoTest, TheThousandthNameIsNeverOverwritten) {
  fs::create_directories(folder);
  // Number 1 is the plain name and later ones end in "_2" to "_1000". Each old file holds its own
  // number, so an overwritten one can be told from the rest.
  for (int i = 1; i <= 1000; ++i) std::ofstream(folder / photoFileName(fixedTime(), i)) << "viejo " << i;
  testing::internal::CaptureStderr();
  SavePhoto(pattern(2, 2), 2, 2, 2);
  finishPhotoWriters();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[foto] no se pudo guardar"), std::string::npos) << err;
  EXPECT_EQ(notice(), "No se pudo guardar la foto en " + folder.string());
  std::ifstream last(folder / photoFileName(fixedTime(), 1000));
  std::string text;
  std::getline(last, text);
  EXPECT_EQ(text, "viejo 1000");
  EXPECT_EQ(pendingPhotoCount(), 0);
}

TEST_F(PhotoTest, AStaleTemporaryLinkIsReplacedNotFollowed) {
  fs::create_directories(folder);
  const fs::path outside = root / "fuera.txt";
  std::ofstream(outside) << "intacto";
  // The link sits where the writer puts its unfinished file. Opening that name for writing without
  // removing it first would follow the link and empty fuera.txt.
  fs::create_symlink(outside, folder / "Vexra_2026-01-31_18-05-09.png.tmp");
  SavePhoto(pattern(2, 2), 2, 2, 2);
  finishPhotoWriters();
  std::ifstream in(outside);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "intacto");
  EXPECT_TRUE(fs::exists(folder / "Vexra_2026-01-31_18-05-09.png"));
  // symlink_status looks at the link itself; a plain exists on the path would follow it and report
  // on fuera.txt.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "Vexra_2026-01-31_18-05-09.png.tmp")));
}

TEST_F(PhotoTest, FailureToWriteTellsThePlayer) {
  fs::create_directories(root);
  // Opening the stream is enough to create the file. A file where a folder should be fails for
  // every user, root included, which a folder without write permission would not.
  std::ofstream(root / "no-es-carpeta") << "";  // the captures "folder" is a file
  setCapturesFolder(root / "no-es-carpeta");
  testing::internal::CaptureStderr();
  SavePhoto(pattern(2, 2), 2, 2, 2);
  finishPhotoWriters();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[foto] no se pudo guardar "), std::string::npos);
  EXPECT_EQ(notice(), "No se pudo guardar la foto en " + (root / "no-es-carpeta").string());
  EXPECT_EQ(pendingPhotoCount(), 0);
}

// A writer held on a stalled target: the run's end waits its 200 x 10 ms
// for it and then goes on, the writer still held; let go, the writer
// finishes its file without a notice (the window it was for is gone), and a
// photo taken afterwards is told of as ever.
TEST_F(PhotoTest, TheRunsEndWaitsTwoSecondsForAStalledWriterAndGoesOn) {
  PhotoHold hold;
  bool allWritten = true;
  int32_t leftPending = 0;
  // The first lambda starts the photo, the second is the wait being timed. The pending count has
  // to be read inside it, because by the time the helper returns the writer has been let go and
  // has finished.
  const StalledEnd end = endWithAStalledWriter(
      hold, [&] { SavePhoto(pattern(4, 2), 4, 4, 2); },
      [&] {
        allWritten = waitForPhotoWrites();
        leftPending = pendingPhotoCount();
      });
  // If the writer was never held, the time and messages checked below would prove nothing.
  ASSERT_TRUE(end.held);
  EXPECT_TRUE(end.stillHeld) << "the wait ended only when the writer was let go";
  EXPECT_FALSE(allWritten);
  EXPECT_GE(end.waited, std::chrono::seconds(2));  // 200 sleeps of at least 10 ms
  EXPECT_NE(end.err.find("[foto] 1 foto sigue guardandose; se cierra sin esperar mas"), std::string::npos) << end.err;
  EXPECT_EQ(leftPending, 1);
  const fs::path first = folder / "Vexra_2026-01-31_18-05-09.png";
  EXPECT_TRUE(fs::exists(first));
  EXPECT_NE(end.out.find("[foto] guardada " + first.string()), std::string::npos) << end.out;
  EXPECT_EQ(notice(), "");
  EXPECT_EQ(pendingPhotoCount(), 0);

  testing::internal::CaptureStdout();
  // The clock still shows the same second and the released writer took the plain name, so this
  // photo becomes "_2".
  SavePhoto(pattern(4, 2), 4, 4, 2);
  const bool secondWritten = waitForPhotoWrites();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(secondWritten);
  EXPECT_EQ(notice(), "Foto guardada: Vexra_2026-01-31_18-05-09_2.png");
}

// The process ends while a writer the run's end left is still held, and
// again as one is let go at that moment: it exits as asked, with nothing of
// the writers' torn down under them.
TEST_F(PhotoTest, AWriterLeftBehindDoesNotSpoilTheExit) {
  // This style starts the test program afresh for the child instead of only forking, which would
  // copy just the calling thread. The child runs SetUp again and so has a temporary folder of its
  // own to remove.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool letGo : {false, true}) {
    // Codes 3 and 4 tell which step failed: the writer was never held, or the wait ended with all
    // written. They use _Exit, which skips static destructors. The case under test leaves through
    // std::exit, which runs them while the writer may still be alive, and must still give 0.
    EXPECT_EXIT(
        {
          auto* hold = new PhotoHold;  // left to the exit, as the writer is
          SavePhoto(pattern(4, 2), 4, 4, 2);
          if (!hold->waitUntilHeld()) std::_Exit(3);
          if (waitForPhotoWrites()) std::_Exit(4);
          std::error_code ignored;
          fs::remove_all(temporary.path(), ignored);  // the exit skips the fixture's clean-up
          if (letGo) hold->release();
          std::exit(0);
        },
        testing::ExitedWithCode(0), "")
        << (letGo ? "let go at the exit" : "held through the exit");
  }
}

TEST(PhotoKey, Names) {
  EXPECT_EQ(photoKeyCode("f12"), host::Key::F12);
  EXPECT_EQ(photoKeyCode("f9"), host::Key::F9);
  EXPECT_EQ(photoKeyCode("f8"), host::Key::F8);
  // Names are matched in lower case only, and f11 is refused like an unknown name.
  for (const char* none : {"no", "F12", "f11", ""}) EXPECT_EQ(photoKeyCode(none), host::Key::Unknown) << none;
}

TEST_F(PhotoTest, FrameCaptureWithMarkAndLineEnd) {
  // The name arrives with a UTF-8 byte order mark, a trailing space and CRLF, all of which must be
  // stripped. The literal is split because the "f" of "frame" is a hex digit and would otherwise
  // be read as part of the \xBF escape.
  request(
      "\xEF\xBB\xBF"
      "frame.png \r\n");
  const std::vector<uint8_t> frame = pattern(8, 4);
  testing::internal::CaptureStdout();
  pollCaptureRequest(frame, 8, 6, 4, nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[captura] " + (folder / "frame.png").string()),
            std::string::npos);
  EXPECT_FALSE(fs::exists(root / "peticion"));
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load((folder / "frame.png").c_str(), &width, &height, &channels, 4);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(width, 6);
  EXPECT_EQ(height, 4);
  stbi_image_free(pixels);
}

// A QOI file decoded by the format's rules, written here from the format's
// description: header, then index, diff, luma, run, RGB and RGBA operations
// until the end marker. Empty when anything is out of place.
std::vector<uint8_t> decodeQoi(const std::vector<uint8_t>& file, uint32_t& width, uint32_t& height) {
  // Reads a big-endian number without a bounds check; it is called only after the size test below.
  auto be32 = [&](size_t at) {
    return uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
  };
  // 22 bytes are the 14-byte header and the 8-byte end marker. The size test comes first so that
  // the others cannot read past a short file. Only four channels and colour space 0 are accepted.
  if (file.size() < 22 || std::string(file.begin(), file.begin() + 4) != "qoif" || file[12] != 4 || file[13] != 0)
    return {};
  width = be32(4), height = be32(8);
  const uint8_t marker[8] = {0, 0, 0, 0, 0, 0, 0, 1};
  if (!std::equal(marker, marker + 8, file.end() - 8)) return {};
  std::vector<uint8_t> out;
  // Colours seen before, filed by hash; the format starts all 64 slots at zero, while the previous
  // pixel starts as opaque black.
  uint8_t seen[64][4] = {};
  uint8_t px[4] = {0, 0, 0, 255};
  size_t at = 14;
  const size_t end = file.size() - 8;
  while (out.size() < size_t(width) * height * 4) {
    // Data that runs out before the picture is full counts as a broken file.
    if (at >= end) return {};
    const uint8_t op = file[at++];
    int repeat = 1;
    // 0xFE and 0xFF must be tested before the two-bit tags: their top bits are also 11, and they
    // would pass for runs of 63 and 64. That is why a run stops at 62.
    if (op == 0xFE) {
      // An operation cut off at the end reads at most four bytes into the eight of the marker, so
      // it stays inside the file; `at` then lies beyond `end` and the picture is refused.
      px[0] = file[at], px[1] = file[at + 1], px[2] = file[at + 2], at += 3;
    } else if (op == 0xFF) {
      px[0] = file[at], px[1] = file[at + 1], px[2] = file[at + 2], px[3] = file[at + 3], at += 4;
    } else if ((op >> 6) == 0) {
      std::memcpy(px, seen[op & 63], 4);
    } else if ((op >> 6) == 1) {
      // Each two-bit field is stored plus 2, so it covers -2 to 1. 0x72 has fields 3, 0 and 2: red
      // +1, green -2, blue unchanged. The casts wrap at 256, as the format wants.
      px[0] = uint8_t(px[0] + ((op >> 4) & 3) - 2), px[1] = uint8_t(px[1] + ((op >> 2) & 3) - 2);
      px[2] = uint8_t(px[2] + (op & 3) - 2);
    } else if ((op >> 6) == 2) {
      // Green's step is stored plus 32; red and blue are stored as their difference from it, plus
      // 8. For steps +20, +17, +10 that is 49, then 3 + 8 = 11 and -7 + 8 = 1, so both bytes are
      // 0xB1.
      const int dg = (op & 63) - 32, second = file[at++];
      px[0] = uint8_t(px[0] + dg + (second >> 4) - 8), px[1] = uint8_t(px[1] + dg);
      px[2] = uint8_t(px[2] + dg + (second & 15) - 8);
    } else {
      // The length is stored less one: 0xC0 repeats the pixel once, 0xFD 62 times.
      repeat = (op & 63) + 1;
    }
    // Done after every operation, runs included, so a later index operation finds the colour.
    // Opaque black goes to slot 255 * 11 % 64 = 53.
    std::memcpy(seen[(px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) % 64], px, 4);
    for (int k = 0; k < repeat; ++k) out.insert(out.end(), px, px + 4);
  }
  // Refuses bytes left over before the marker, and a last run that overshoots the picture.
  if (at != end || out.size() != size_t(width) * height * 4) return {};
  return out;
}

std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, which decodeQoi refuses by its size test.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture that takes every operation: long runs (past 62), small and
// larger steps, colours seen before, big jumps, and alpha changes.
std::vector<uint8_t> everyOperation(uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  // A fixed seed gives the same picture on every run, so a failure can be repeated; the unsigned
  // arithmetic wraps at 2^32 by definition.
  uint32_t state = 12345;
  for (size_t n = 0; n < size_t(width) * height; ++n) {
    uint8_t* p = &rgba[n * 4];
    const uint8_t* q = n ? p - 4 : nullptr;
    state = state * 1103515245u + 12345u;
    // Taken from the upper bits because the low bits of such a generator repeat after short
    // periods.
    const unsigned kind = (state >> 16) % 6;
    // 100 equal pixels need two run operations, 62 + 38. Pictures of 100 pixels or fewer end
    // inside this stretch; 64 x 48 and 1 x 300 go on to the steps below.
    if (n < 100 || !q) {
      p[0] = p[1] = p[2] = 0, p[3] = 255;  // a run of 100 from the start pixel
    } else if (kind == 0) {
      std::memcpy(p, q, 4);
    } else if (kind == 1) {
      // Steps of +1, -2 and 0 fit the diff operation's range of -2 to 1.
      p[0] = uint8_t(q[0] + 1), p[1] = uint8_t(q[1] - 2), p[2] = q[2], p[3] = q[3];
    } else if (kind == 2) {
      // Too large for diff but within luma: green +17 is below 32, and red and blue differ from it
      // by +3 and -7.
      p[0] = uint8_t(q[0] + 20), p[1] = uint8_t(q[1] + 17), p[2] = uint8_t(q[2] + 10), p[3] = q[3];
    } else if (kind == 3) {
      // Copies a pixel from 1 to 40 places back, near enough that its colour is often still in the
      // 64-slot table.
      std::memcpy(p, &rgba[(n - 1 - (state >> 8) % std::min<size_t>(n, 40)) * 4], 4);
    } else if (kind == 4) {
      // Alpha stays as it was, so a large jump can be coded as RGB; the next branch changes alpha
      // too, which takes RGBA.
      p[0] = uint8_t(state >> 3), p[1] = uint8_t(state >> 11), p[2] = uint8_t(state >> 19), p[3] = q[3];
    } else {
      p[0] = uint8_t(state >> 5), p[1] = uint8_t(state >> 13), p[2] = uint8_t(state >> 21), p[3] = uint8_t(state >> 9);
    }
  }
  return rgba;
}

TEST(QoiImage, EncodedPicturesDecodeBackExactly) {
  for (const auto& [width, height] : {std::pair{1u, 1u}, std::pair{7u, 3u}, std::pair{64u, 48u}, std::pair{1u, 300u}}) {
    const std::vector<uint8_t> rgba = everyOperation(width, height);
    uint32_t w = 0, h = 0;
    // A refused file decodes to an empty vector, which cannot equal the picture, so this also
    // covers a malformed header or marker.
    EXPECT_EQ(decodeQoi(encodeQoi(width, height, rgba.data()), w, h), rgba) << width << "x" << height;
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
  }
  // One colour: one run operation per 62 pixels.
  const std::vector<uint8_t> black(200 * 4, 0);
  // These zero bytes are transparent black, not the opaque black decoding starts from. The first
  // pixel matches the still empty slot 0, and the other 199 can go as runs of 62, 62, 62 and 13.
  const std::vector<uint8_t> file = encodeQoi(200, 1, black.data());
  uint32_t w = 0, h = 0;
  EXPECT_EQ(decodeQoi(file, w, h), black);
}

// A ".qoi" capture request writes the picture (rows packed, alpha 255) as
// QOI, and a window capture asked for as ".qoi" does the same.
TEST_F(PhotoTest, AQoiCaptureDecodesBackToTheFrame) {
  request("frame.qoi\n");
  std::vector<uint8_t> frame = pattern(9, 5);
  const std::vector<uint8_t> varied = everyOperation(9, 5);
  std::copy(varied.begin(), varied.end(), frame.begin());
  testing::internal::CaptureStdout();
  pollCaptureRequest(frame, 9, 7, 5, nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[captura] " + (folder / "frame.qoi").string()),
            std::string::npos);
  std::vector<uint8_t> want;
  // Keeps the first 7 of each row's 9 pixels, as the capture should: 7 * 5 * 4 = 140 bytes.
  for (uint32_t y = 0; y < 5; ++y) want.insert(want.end(), frame.begin() + y * 9 * 4, frame.begin() + (y * 9 + 7) * 4);
  for (size_t i = 3; i < want.size(); i += 4) want[i] = 255;
  uint32_t w = 0, h = 0;
  EXPECT_EQ(decodeQoi(readFile(folder / "frame.qoi"), w, h), want);
  EXPECT_EQ(w, 7u);
  EXPECT_EQ(h, 5u);
  EXPECT_FALSE(fs::exists(root / "peticion"));
}

TEST_F(PhotoTest, CaptureNamesStayInTheCapturesFolder) {
  for (const char* name : {"../fuera.png", "/tmp/fuera.png", "sub/dir.png", ".."}) {
    // Without this the second name would fall among the polls that do not look at the file.
    resetCaptureState();
    request(std::string(name) + "\n");
    testing::internal::CaptureStderr();
    pollCaptureRequest(pattern(4, 4), 4, 4, 4, nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[captura] nombre no valido"), std::string::npos) << name;
    // A refused request is removed as well, so later polls do not refuse it again.
    EXPECT_FALSE(fs::exists(root / "peticion")) << name;
  }
  EXPECT_FALSE(fs::exists(root / "fuera.png"));
  EXPECT_FALSE(fs::exists("/tmp/fuera.png"));
}

TEST_F(PhotoTest, GuestRamOnlyOnOneAndOnlyWithThePicture) {
  // 32 MiB, the size of the console's main memory. The poll gets only a pointer, so the buffer
  // must be as long as what it dumps.
  std::vector<uint8_t> ram(0x200'0000, 0xA5);
  struct Case {
    const char* value;  // VELK_CAPTURA_RAM, null: unset
    const char* name;
    bool dumped;
  };
  const Case cases[] = {
      {"", "a.png", false}, {"0", "b.png", false}, {nullptr, "c.png", false},
      {"1", "d.raw", true}, {"1", "e.bmp", false},  // the picture fails: no RAM either
  };
  for (const Case& c : cases) {
    // Unset and set to an empty string are different states for getenv, so both are tried.
    if (c.value)
      setenv("VELK_CAPTURA_RAM", c.value, 1);
    else
      unsetenv("VELK_CAPTURA_RAM");
    resetCaptureState();
    request(std::string(c.name) + "\n");
    testing::internal::CaptureStderr();
    pollCaptureRequest(pattern(4, 4), 4, 4, 4, ram.data());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fs::exists(folder / (std::string(c.name) + ".ram")), c.dumped) << c.name;
    if (c.dumped) {
      EXPECT_EQ(fs::file_size(folder / (std::string(c.name) + ".ram")), ram.size());
    }
    EXPECT_FALSE(fs::exists(root / "peticion")) << c.name;
  }
  // A ".raw" capture is the bare pixels with no header: 4 x 4 x 4 = 64 bytes.
  EXPECT_EQ(fs::file_size(folder / "d.raw"), 4u * 4 * 4);
  EXPECT_FALSE(fs::exists(folder / "e.bmp"));
  // The environment belongs to the whole process and would reach the tests that follow.
  unsetenv("VELK_CAPTURA_RAM");
}

TEST_F(PhotoTest, RequestReadOnTheFirstPollThenEveryEleventh) {
  testing::internal::CaptureStdout();
  pollCaptureRequest(pattern(4, 4), 4, 4, 4, nullptr);  // no file yet: tried, nothing
  request("uno.png\n");
  // The first poll found nothing, so these ten do not look at the file even though it now exists;
  // the eleventh does.
  for (int i = 0; i < 10; ++i) pollCaptureRequest(pattern(4, 4), 4, 4, 4, nullptr);
  EXPECT_FALSE(fs::exists(folder / "uno.png"));
  pollCaptureRequest(pattern(4, 4), 4, 4, 4, nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::exists(folder / "uno.png"));
}

TEST_F(PhotoTest, ARequestBeforeTheFirstPictureWaitsForIt) {
  request("pronto.png\n");
  testing::internal::CaptureStdout();
  pollCaptureRequest({}, 0, 0, 0, nullptr);  // no guest picture yet
  EXPECT_TRUE(fs::exists(root / "peticion"));
  EXPECT_FALSE(fs::exists(folder / "pronto.png"));
  // These use up the ten polls that skip the file, so the next one reads it again, now with a
  // picture to save.
  for (int i = 0; i < 10; ++i) pollCaptureRequest({}, 0, 0, 0, nullptr);
  pollCaptureRequest(pattern(4, 4), 4, 4, 4, nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[captura] " + (folder / "pronto.png").string()),
            std::string::npos);
  EXPECT_TRUE(fs::exists(folder / "pronto.png"));
  EXPECT_FALSE(fs::exists(root / "peticion"));
}

// Standard output that notes, at each line it is given, whether the request
// file is still there.
class RequestWatchingOutput : public std::streambuf {
 public:
  explicit RequestWatchingOutput(fs::path request) : m_request(std::move(request)) {}
  std::string text;
  bool requestPresentAtALine = false;

 protected:
  // No buffer is ever set up, so each character arrives here singly and the file check happens
  // exactly when the newline is written. EOF means there is no character to store; returning 0
  // reports success, where returning EOF would report failure.
  int overflow(int c) override {
    if (c == EOF) return 0;
    text += char(c);
    if (c == '\n' && fs::exists(m_request)) requestPresentAtALine = true;
    return c;
  }

 private:
  fs::path m_request;
};

TEST_F(PhotoTest, TheRequestIsGoneBeforeTheCaptureIsAnnounced) {
  // A tool asks again the moment it reads "[captura]": had the request file
  // still been there, its next request would be removed with the old one.
  RequestWatchingOutput output(root / "peticion");
  std::streambuf* saved = std::cout.rdbuf(&output);
  request("primera.png\n");
  pollCaptureRequest(pattern(4, 4), 4, 4, 4, nullptr);
  // Put back before the checks, since std::cout would otherwise keep pointing at `output` after
  // the test destroys it.
  std::cout.rdbuf(saved);
  EXPECT_NE(output.text.find("[captura] " + (folder / "primera.png").string()), std::string::npos) << output.text;
  EXPECT_FALSE(output.requestPresentAtALine);
  EXPECT_FALSE(fs::exists(root / "peticion"));
}

TEST_F(PhotoTest, WindowCaptureWithAnEmptyLineIsAnEmptyFrameCapture) {
  setenv("VELK_CAPTURA_VENTANA", "1", 1);
  request("\n");
  pollCaptureRequest(pattern(4, 4), 4, 4, 4, nullptr);
  EXPECT_FALSE(fs::exists(root / "peticion"));
  // An empty name is dropped without even creating the captures folder.
  EXPECT_FALSE(fs::exists(folder));
  // Makes the next poll read the file, so that a request still present afterwards was kept and not
  // merely unread.
  resetCaptureState();
  request("ventana.png\n");
  pollCaptureRequest(pattern(4, 4), 4, 4, 4, nullptr);
  EXPECT_TRUE(fs::exists(root / "peticion"));  // kept until the window is drawn
  unsetenv("VELK_CAPTURA_VENTANA");
}

}  // namespace
}  // namespace velk
