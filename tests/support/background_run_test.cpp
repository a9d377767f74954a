// A run in the background that the test gives up on (a failed ASSERT leaves
// it running) ends whole with the test's object: the shell, the program and
// the private display's server, whose folder goes too.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"
// Last: Xlib defines macros (None, Status, True) that other headers may use as names.
#include "x11/background_run.h"

namespace fs = std::filesystem;

namespace {

// The display folders with-display.sh made for the process `pid`.
size_t displayFolders(pid_t pid) {
  size_t n = 0;
  const std::string prefix = "vexra-display-p" + std::to_string(pid) + "-";
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::temp_directory_path()))
    n += entry.path().filename().string().rfind(prefix, 0) == 0;
  return n;
}

TEST(BackgroundRunTest, ARunGivenUpOnEndsWithItsDisplay) {
  const test_support::TempFolder folder("vexra-support-run-");
  ASSERT_FALSE(folder.path().empty());
  pid_t group = 0, wrapper = 0;
  {
    // A private display even under the caller's (-u DISPLAY); the program
    // notes the display wrapper's process, its parent.
    vexra_test::BackgroundRun run(folder.path(), "-u DISPLAY", "sh -c 'echo $PPID > envoltorio; exec sleep 600'");
    ASSERT_NE(run.display(), nullptr) << run.output();
    ASSERT_TRUE(vexra_test::waitFor([&] { return fs::exists(folder.path() / "envoltorio"); }, 30));
    std::ifstream(folder.path() / "envoltorio") >> wrapper;
    ASSERT_GT(wrapper, 0);
    group = ::getpgid(wrapper);
    ASSERT_GT(group, 0);
    EXPECT_NE(group, ::getpgrp()) << "the run is a group of its own";
    EXPECT_EQ(displayFolders(wrapper), 1u);
    EXPECT_FALSE(run.ended());
  }
  errno = 0;
  EXPECT_EQ(::kill(-group, 0), -1) << "a process of the run is left";
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(displayFolders(wrapper), 0u) << "the display's folder is left";
}

}  // namespace
