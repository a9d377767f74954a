#pragma once
// The real program on the demo disc as a subprocess: a copy of its own in a
// portable folder of the test's (so its folders are the test's, HOME too),
// the SDL dummy audio driver (it pulls the stream at the sound card's pace),
// the caller's VELK_ switches left out and the test's own added.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/program_process.h"

namespace demo_test {

namespace fs = std::filesystem;

class DemoProgram : public vexra_test::ProgramProcess {
 public:
  DemoProgram(const fs::path& dir, const std::vector<std::string>& settings)
      : ProgramProcess(portable(dir), VEXRA_PROGRAM, "vexra", {VEXRA_DEMO_ISO}, environment(dir, settings)) {}

  // A minute at the most, as the demo's tone and capture waits expect.
  bool waitForLine(const std::string& text) { return ProgramProcess::waitForLine(text, 60); }

 private:
  static const fs::path& portable(const fs::path& dir) {
    std::ofstream(dir / "portable.txt") << "";
    return dir;
  }
  static std::vector<std::string> environment(const fs::path& dir, const std::vector<std::string>& settings) {
    std::vector<std::string> env{"SDL_AUDIODRIVER=dummy", "VEXRA_DIALOGOS=cancelar", "HOME=" + dir.string()};
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
  }
};

using vexra_test::waitFor;

}  // namespace demo_test
