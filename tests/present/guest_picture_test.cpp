// A guest program draws a known picture through the GS; the real program
// shows it letterboxed in its window, and capture requests read it back: the
// window with its bars at several sizes and aspects, and the guest picture
// itself. The program runs as a subprocess under the test's display.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/planted_links.h"
#include "support/png_file.h"
#include "support/program_process.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using vexra_test::Png;
using vexra_test::readPng;
using vexra_test::Rgb;

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0};

// The program, started in its own folder (development mode: the captures go
// to "capturas" beside it; the memory cards, which would lie beside the ELF
// in the build folder all the tests of this folder share, go there too).
class Program : public vexra_test::ProgramProcess {
 public:
  Program(const fs::path& dir, const std::vector<std::string>& settings)
      : ProgramProcess(dir, VEXRA_PICTURE_PROGRAM, "programa", {VEXRA_PICTURE_ELF}, withDefaults(dir, settings)),
        m_dir(dir) {}

  // A capture that shows the guest's picture (`expected` at x, y, a point of
  // the last band the GS draws): under a loaded machine the window can still
  // show the placeholder, or a frame buffer the GS has not finished drawing
  // for the first time, when the first request comes; ask again, a bounded
  // number of times.
  Png captureShowing(const std::string& name, int x, int y, Rgb expected) {
    Png png;
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (!requestCapture(name)) {
        std::string files;
        for (const auto& e : fs::directory_iterator(m_dir)) files += e.path().filename().string() + " ";
        if (fs::exists(m_dir / "capturas"))
          for (const auto& e : fs::directory_iterator(m_dir / "capturas")) files += "capturas/" + e.path().filename().string() + " ";
        ADD_FAILURE() << "attempt " << attempt << " unserved; files: " << files;
        return {};
      }
      png = readPng(m_dir / "capturas" / name);
      if (png.width <= x || png.height <= y || png.at(x, y) == expected) return png;
      fs::remove(m_dir / "capturas" / name);
    }
    return png;
  }

 private:
  static std::vector<std::string> withDefaults(const fs::path& dir, std::vector<std::string> settings) {
    settings.insert(settings.begin(),
                    {"VELK_LOG=0", "VEXRA_CIERRE_TRAS_PASADAS=100000",  // a bound; the test ends the run
                     "VELK_TARJETAS=" + (dir / "tarjetas").string()});
    return settings;
  }
  fs::path m_dir;
};

class GuestPicture : public testing::Test {
 protected:
  void SetUp() override {
    dir = temporary.path();
    ASSERT_FALSE(dir.empty());
  }
  test_support::TempFolder temporary{"vexra-present-guest-"};
  fs::path dir;
};

// The four quadrants inside `picture` (a window rectangle), away from the
// filtered edges, and black bars outside it.
void expectQuadrants(const Png& png, int x, int y, int width, int height) {
  const int qx = width / 4, qy = height / 4;
  EXPECT_EQ(png.at(x + qx, y + qy), kRed);
  EXPECT_EQ(png.at(x + 3 * qx, y + qy), kGreen);
  EXPECT_EQ(png.at(x + qx, y + 3 * qy), kBlue);
  EXPECT_EQ(png.at(x + 3 * qx, y + 3 * qy), kWhite);
  EXPECT_EQ(png.at(x + 3, y + 3), kRed);
  EXPECT_EQ(png.at(x + width - 4, y + height - 4), kWhite);
  if (x > 2) {
    EXPECT_EQ(png.at(x - 3, y + height / 2), kBlack);
  }
  if (y > 2) {
    EXPECT_EQ(png.at(x + width / 2, y - 3), kBlack);
    EXPECT_EQ(png.at(x + width / 2, y + height + 2), kBlack);
  }
}

TEST_F(GuestPicture, ShownLetterboxedAndCapturedAsDrawn) {
  Program program(dir, {"VELK_CAPTURA_VENTANA=1", "VELK_ASPECTO=16:9"});
  ASSERT_TRUE(program.waitForLine("imagen lista")) << program.log();
  const Png window = program.captureShowing("ventana.png", 720, 585, kWhite);
  ASSERT_EQ(window.width, 960) << program.log();
  ASSERT_EQ(window.height, 720);
  expectQuadrants(window, 0, 90, 960, 540);
  EXPECT_EQ(program.stop(), 0) << program.log();
  EXPECT_FALSE(fs::exists(dir / "peticion"));
}

TEST_F(GuestPicture, TheGuestPictureItself) {
  Program program(dir, {"VELK_FILTRO=cercano"});
  ASSERT_TRUE(program.waitForLine("imagen lista")) << program.log();
  const Png frame = program.captureShowing("cuadro.png", 639, 447, kWhite);
  ASSERT_EQ(frame.width, 640) << program.log();
  ASSERT_EQ(frame.height, 448);
  // Exact to the pixel: the quadrants meet at 320, 224.
  EXPECT_EQ(frame.at(319, 223), kRed) << program.log();
  EXPECT_EQ(frame.at(320, 223), kGreen);
  EXPECT_EQ(frame.at(319, 224), kBlue);
  EXPECT_EQ(frame.at(320, 224), kWhite);
  EXPECT_EQ(frame.at(0, 0), kRed);
  EXPECT_EQ(frame.at(639, 447), kWhite);
  EXPECT_EQ(program.stop(), 0) << program.log();
}

// Links left in the captures folder under the names of captures, of the
// RAM dumps beside them and of their temporaries: each capture replaces the
// link with a file of its own, and what the links point to (files outside
// the folder) stays whole.
TEST_F(GuestPicture, CapturesReplaceLinksPlantedUnderTheirNames) {
  const fs::path captures = dir / "capturas";
  fs::create_directories(captures);
  const auto readWhole = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  vexra_test::PlantedLinks links(dir);
  for (const char* name : {"cuadro.raw", "cuadro.raw.ram", "cuadro.raw.tmp", "cuadro.qoi", "cuadro.qoi.ram",
                           "cuadro.png", "cuadro.png.ram.tmp"})
    links.plant(captures / name);
  Program program(dir, {"VELK_FILTRO=cercano", "VELK_CAPTURA_RAM=1"});
  ASSERT_TRUE(program.waitForLine("imagen lista")) << program.log();
  // The whole picture drawn before the captures that are looked at.
  ASSERT_EQ(program.captureShowing("listo.png", 639, 447, kWhite).width, 640) << program.log();

  for (const char* name : {"cuadro.raw", "cuadro.qoi", "cuadro.png"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(program.requestCapture(name)) << program.log();
    for (const fs::path& written : {captures / name, captures / (std::string(name) + ".ram")}) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(written))) << written;
    }
    EXPECT_EQ(fs::file_size(captures / (std::string(name) + ".ram")), 32u << 20);
  }
  const std::string raw = readWhole(captures / "cuadro.raw");
  ASSERT_EQ(raw.size(), 640u * 448 * 4);
  EXPECT_EQ(raw.substr(0, 4), std::string("\xFF\x00\x00\xFF", 4)) << "red at the top left";
  EXPECT_EQ(raw.substr(raw.size() - 4), std::string("\xFF\xFF\xFF\xFF", 4)) << "white at the bottom right";
  EXPECT_EQ(readWhole(captures / "cuadro.qoi").substr(0, 4), "qoif");
  const Png png = readPng(captures / "cuadro.png");
  ASSERT_EQ(png.width, 640);
  EXPECT_EQ(png.at(0, 0), kRed);
  EXPECT_EQ(links.followed(), std::vector<fs::path>{}) << "links whose targets were written";
  EXPECT_EQ(program.stop(), 0) << program.log();
}

TEST_F(GuestPicture, WindowSizesAndAspects) {
  struct Case {
    const char* size;
    const char* aspect;  // null: automatic, 4:3 until the game says otherwise
    int x, y, width, height;
  };
  const Case cases[] = {
      {"1280x720", nullptr, 160, 0, 960, 720},
      {"800x600", "pixel", 0, 20, 800, 560},
  };
  for (const Case& c : cases) {
    std::vector<std::string> settings{"VELK_CAPTURA_VENTANA=1", std::string("VELK_TAMANO_VENTANA=") + c.size};
    if (c.aspect) settings.push_back(std::string("VELK_ASPECTO=") + c.aspect);
    fs::remove_all(dir);
    fs::create_directories(dir);
    Program program(dir, settings);
    ASSERT_TRUE(program.waitForLine("imagen lista")) << program.log();
    const Png window = program.captureShowing("ventana.png", c.x + c.width * 3 / 4, c.y + c.height * 3 / 4, kWhite);
    EXPECT_EQ(std::to_string(window.width) + "x" + std::to_string(window.height), c.size) << program.log();
    if (window.width > 0) {
      expectQuadrants(window, c.x, c.y, c.width, c.height);
    }
    EXPECT_EQ(program.stop(), 0);
  }
}

}  // namespace
