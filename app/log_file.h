#pragma once
// The log file: when the program runs on a terminal, standard output and
// standard error go into <registros>/<stem>.log, and the previous run's log
// stays as <stem>.anterior.log.

#include <filesystem>
#include <string>

namespace velk {

struct LogFileResult {
  std::filesystem::path path;  // the file now holding the output; empty when none
  bool rotated = false;        // the previous log became ".anterior.log"
};

// --- log_file.cpp ------------------------------------------------------------------
// Does nothing unless standard output is a terminal and VELK_LOG does not
// begin with '0'.
void setupLogFile(const std::filesystem::path& programPath, const std::filesystem::path& logsFolder,
                  const std::string& stem);
// The redirection itself, for any pair of descriptors: rotates the previous
// log, opens the new file first and only then duplicates it onto the
// descriptors, so a failure leaves the old log whole and the output where it
// was. When the previous log cannot be set aside, another name is used
// (<stem>-<pid>.log) rather than truncating it.
LogFileResult redirectToLogFile(const std::filesystem::path& programPath, const std::filesystem::path& logsFolder,
                                const std::string& stem, int outputFd, int errorFd);
// "%Y-%m-%d %H:%M:%S" of the local time.
std::string logTimestamp();

}  // namespace velk
