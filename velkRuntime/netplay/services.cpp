// Services shared by the host and the guest: the network log line, the
// millisecond clock of every protocol time stamp, socket error texts and a
// bounded blocking write on a non-blocking socket. Sockets are POSIX; no
// start-up is needed before the first one.

#include "netplay/netplay.h"

#include "host/audio_thread_priority.h"

#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace velk::netplay {
namespace {

constexpr uint64_t kSendGiveUpMs = 2000;
constexpr int kSendWaitMs = 20;

std::string formatLine(const char* format, va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);  // cuts to 511 bytes and terminates
  return text;
}

}  // namespace

void netLog(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  netLogObserved({}, format, arguments);
  va_end(arguments);
}

void netLogObserved(const std::function<void(const std::string&)>& observer, const char* format, va_list arguments) {
  const std::string text = formatLine(format, arguments);
  // One write per line, so that lines of several threads do not mix.
  std::fprintf(stderr, "[red] %s\n", text.c_str());
  std::fflush(stderr);
  if (observer) observer(text);
}

std::string netLogText(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = formatLine(format, arguments);
  va_end(arguments);
  return text;
}

uint64_t netplayNowMs() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 1'000'000);
}

std::string socketErrorText(int code) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  std::string message = text ? text : "";
  if (message.empty() || message.rfind("Unknown error", 0) == 0) return "error " + std::to_string(code);
  while (!message.empty() && std::strchr("\r\n .", message.back()) != nullptr) message.pop_back();
  return message + " (" + std::to_string(code) + ")";
}

bool sendAllWithTimeout(int socket, const uint8_t* bytes, size_t length, const NetplayClock& clock) {
  if (length == 0) return true;
  const uint64_t start = clock();
  size_t sent = 0;
  while (sent < length) {
    const ssize_t result = ::send(socket, bytes + sent, length - sent, MSG_NOSIGNAL);
    if (result > 0) {
      sent += size_t(result);
      continue;
    }
    if (result < 0 && errno == EINTR) continue;
    if (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (clock() - start > kSendGiveUpMs) return false;
    pollfd writable{socket, POLLOUT, 0};
    ::poll(&writable, 1, kSendWaitMs);
  }
  return true;
}

namespace {
// The nice value the user started the process with (`nice -n 10 vexra`):
// the main thread's, which nothing in the program changes. Thread
// priorities are set relative to it, never to an absolute value.
int processNice() {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
  return errno == 0 ? nice : 0;
}
}  // namespace

void raiseThreadPriority() {
  // Both threads sleep between bounded pieces of work (a 2 ms turn, a 5 ms
  // poll), so they cannot hold a CPU; the round-robin policy still shares it
  // with an equal one. The audio device's thread runs a step above them.
  if (host::requestRealtimeTurns(0)) return;
  // Refused: two nice steps below the process's where the process may lower
  // it (CAP_SYS_NICE or RLIMIT_NICE), reset on fork as the policy would be.
  sched_param none{};
  const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
  ::sched_setscheduler(self, SCHED_OTHER | SCHED_RESET_ON_FORK, &none);
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(self), std::max(processNice() - 2, -20));
}

void takeProcessPriority() {
  sched_param none{};
  const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
  ::sched_setscheduler(self, SCHED_OTHER, &none);
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(self), processNice());
}

}  // namespace velk::netplay
