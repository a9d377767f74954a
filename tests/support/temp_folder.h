// A temporary folder that goes away with its owner, also when a failed ASSERT
// returns early from the test that made it (program tests leave tens of MB of
// discs, captures and logs behind otherwise).
//
// A test killed outright (the time limit's SIGKILL takes the test and every
// process it started) runs no destructor, so its folders stay. Their names
// carry the process that made them, "<prefix>p<pid>-XXXXXX", and the first
// TempFolder of every later test process sweeps the folders of that form
// whose process has gone (tests/with-display.sh names its display folders so
// too).
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

namespace test_support {

// The process that made a swept folder, from its name: "vexra-...-p<pid>-XXXXXX";
// 0 when the name is not of that form.
inline pid_t tempFolderOwner(const std::string& name) {
  if (name.rfind("vexra-", 0) != 0 || name.size() < 6 + 10) return 0;
  const size_t dash = name.size() - 7;  // before the six characters mkdtemp chose
  if (name[dash] != '-') return 0;
  size_t digits = dash;
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  if (digits == dash || digits < 2 || name[digits - 1] != 'p' || name[digits - 2] != '-' || dash - digits > 9)
    return 0;
  return static_cast<pid_t>(std::atol(name.substr(digits, dash - digits).c_str()));
}

// Removes the folders of tests whose process has gone (ours only: the same
// user's, of the named form).
inline void sweepLeftTempFolders() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return;
  for (std::filesystem::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
    const pid_t owner = tempFolderOwner(it->path().filename().string());
    if (owner <= 0 || owner == ::getpid()) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;  // still running
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}

class TempFolder {
 public:
  // `prefix` names the test in /tmp, e.g. "vexra-demo-keys-".
  explicit TempFolder(const std::string& prefix) {
    static std::once_flag swept;
    std::call_once(swept, sweepLeftTempFolders);
    const std::string name = prefix + (prefix.empty() || prefix.back() == '-' ? "" : "-") + "p" +
                             std::to_string(::getpid()) + "-XXXXXX";
    std::string pattern = (std::filesystem::temp_directory_path() / name).string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Empty when the folder could not be made.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
