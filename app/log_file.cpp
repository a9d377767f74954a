/*
 * Moves the output at descriptor level, so that C++ streams, stdio and raw writes all end up in
 * the same log. setupLogFile decides whether to do it, and redirectToLogFile rotates, opens and
 * duplicates in that order. An empty path in the result means the redirection did not complete,
 * even if the old log was already rotated.
 */
#include "log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>

namespace fs = std::filesystem;

namespace velk {

std::string logTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return buffer;
}

LogFileResult redirectToLogFile(const fs::path& programPath, const fs::path& logsFolder, const std::string& stem,
                                int outputFd, int errorFd) {
  LogFileResult result;
  std::error_code error;
  fs::create_directories(logsFolder, error);
  fs::path logPath = logsFolder / (stem + ".log");
  // symlink_status does not follow links, so a dangling link is also set aside instead of being
  // written through.
  if (fs::symlink_status(logPath, error).type() != fs::file_type::not_found && !error) {
    std::error_code renameError;
    fs::rename(logPath, logsFolder / (stem + ".anterior.log"), renameError);
    if (renameError) {
      logPath = logsFolder / (stem + "-" + std::to_string(::getpid()) + ".log");
    } else {
      result.rotated = true;
    }
  }

  // Text still buffered belongs to the old output and would otherwise surface in the log.
  std::cout.flush();
  std::fflush(stdout);
  std::string notice = "[registro] " + logPath.string() + "\n";
  (void)!::write(outputFd, notice.data(), notice.size());

  // dup2 does not copy the close-on-exec flag, so child processes inherit the redirected output
  // but not this extra descriptor.
  const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return result;  // output stays where it was
  std::cerr.flush();
  std::fflush(stderr);
  const bool ok = ::dup2(fd, outputFd) >= 0 && ::dup2(fd, errorFd) >= 0;
  ::close(fd);
  if (!ok) return result;
  result.path = logPath;
  const std::string header = "[registro] " + logTimestamp() + " " + programPath.string() + "\n";
  (void)!::write(outputFd, header.data(), header.size());
  return result;
}

void setupLogFile(const fs::path& programPath, const fs::path& logsFolder, const std::string& stem) {
  if (!::isatty(STDOUT_FILENO)) return;
  if (const char* flag = std::getenv("VELK_LOG"); flag && flag[0] == '0') return;
  redirectToLogFile(programPath, logsFolder, stem, STDOUT_FILENO, STDERR_FILENO);
}

}  // namespace velk
