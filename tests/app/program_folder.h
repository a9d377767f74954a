#pragma once
// The fixture of the tests that start the program itself: a temporary folder
// of the test's own with the program copied in as ./vexra (a run starts there
// and finds its files beside it), removed after the test.
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

class ProgramFolderTest : public ::testing::Test {
 protected:
  // `folderPrefix` names the test's folder in /tmp.
  explicit ProgramFolderTest(const char* folderPrefix) : folder(folderPrefix), dir(folder.path()) {}

  void SetUp() override {
    namespace fs = std::filesystem;
    ASSERT_FALSE(dir.empty());
    fs::create_directories(dir);
    fs::copy_file(VEXRA_PROGRAM, dir / "vexra");
    fs::permissions(dir / "vexra", fs::perms::owner_all);
  }

  // A portable.txt beside the program: its settings and data stay in its folder.
  void portable() { std::ofstream(dir / "portable.txt") << ""; }

  test_support::TempFolder folder;
  const std::filesystem::path dir;
};
