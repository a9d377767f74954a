// Temporary folders: named after the process that made them, gone with
// their owner, and the folders of a process that was killed outright swept
// by the next one, never those of a process still running.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using test_support::TempFolder;

TEST(TempFolderTest, TheOwnerIsReadFromNamesOfTheSweptFormOnly) {
  const std::pair<const char*, pid_t> cases[] = {
      {"vexra-red-p1234-AbC123", 1234},
      {"vexra-display-p77-x1Y2z3", 77},
      {"vexra-opciones-AGgS5d", 0},      // made before folders carried their process
      {"vexra-red-1234-AbC123", 0},      // no p
      {"vexra-red-p-AbC123", 0},         // no number
      {"vexra-redp1234-AbC123", 0},      // the p not after a dash
      {"vexra-red-p1234-AbC12", 0},      // five characters, not mkdtemp's six
      {"vexra-red-p1234xAbC123", 0},     // no dash before them
      {"otra-cosa-p1234-AbC123", 0},     // not ours
      {"vexra-red-p12345678901-AbC123", 0},  // no process number is that long
  };
  for (const auto& [name, owner] : cases) EXPECT_EQ(test_support::tempFolderOwner(name), owner) << name;
}

TEST(TempFolderTest, AFolderCarriesItsProcessAndGoesWithItsOwner) {
  fs::path made;
  {
    const TempFolder folder("vexra-support-own-");
    made = folder.path();
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_EQ(test_support::tempFolderOwner(made.filename().string()), ::getpid()) << made;
    std::ofstream(made / "archivo") << "x";
  }
  EXPECT_FALSE(fs::exists(made));
}

TEST(TempFolderTest, TheSweepRemovesTheFoldersOfProcessesThatEndedOnly) {
  // A process that has ended (reaped, so its number names nobody now).
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const fs::path base = fs::temp_directory_path();
  const auto make = [&](const std::string& name) {
    std::string pattern = (base / (name + "XXXXXX")).string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr) << name;
    fs::create_directories(fs::path(pattern) / "mc0");
    std::ofstream(fs::path(pattern) / "mc0" / "tarjeta") << "x";
    return fs::path(pattern);
  };
  const fs::path left = make("vexra-support-left-p" + std::to_string(ended) + "-");
  const fs::path running = make("vexra-support-running-p" + std::to_string(::getppid()) + "-");
  const fs::path unnamed = make("vexra-support-unnamed-");
  test_support::sweepLeftTempFolders();
  EXPECT_FALSE(fs::exists(left)) << left;
  EXPECT_TRUE(fs::exists(running / "mc0" / "tarjeta")) << running;
  EXPECT_TRUE(fs::exists(unnamed / "mc0" / "tarjeta")) << unnamed;
  fs::remove_all(running);
  fs::remove_all(unnamed);
}

}  // namespace
