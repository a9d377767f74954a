// The host's admission rules that do not touch a socket: the wrong-password
// delays per address and from anywhere, and the handshake time limits. The listener applies
// them; a delayed connection's bytes simply stay unread in its socket.

#include "netplay/netplay.h"

#include <algorithm>

namespace velk::netplay {
namespace {

constexpr uint64_t kFirstMessageMs = 2000;
constexpr uint64_t kHandshakeMs = 5000;
constexpr uint32_t kFirstDelayMs = 1000;
constexpr uint32_t kLongestDelayMs = 30000;
constexpr uint32_t kFirstGlobalDelayMs = 500;
constexpr uint32_t kLongestGlobalDelayMs = 4000;

}  // namespace

uint32_t NetplayPasswordDelays::recordWrongPassword(const std::string& key, uint64_t nowMs) {
  auto found = m_table.find(key);
  if (found == m_table.end()) {
    if (m_table.size() >= kMaxEntries) {
      std::erase_if(m_table, [&](const auto& entry) { return nowMs - entry.second.lastFailure > kForgiveMs; });
    }
    if (m_table.size() >= kMaxEntries) {
      // The first in key order among equally old ones.
      auto oldest = std::min_element(m_table.begin(), m_table.end(), [](const auto& a, const auto& b) {
        return a.second.lastFailure < b.second.lastFailure;
      });
      m_table.erase(oldest);
    }
    found = m_table.emplace(key, Failure{}).first;
  }
  Failure& failure = found->second;
  uint32_t previous = failure.count;
  if (previous != 0 && nowMs - failure.lastFailure > kForgiveMs) previous = 0;
  failure.count = previous + 1;
  failure.lastFailure = nowMs;
  const uint32_t delay = std::min(kFirstDelayMs << std::min(previous, 5u), kLongestDelayMs);
  failure.earliestNextRead = nowMs + delay;

  if (m_global.count != 0 && nowMs - m_global.lastFailure > kGlobalForgiveMs) m_global = Failure{};
  ++m_global.count;
  m_global.lastFailure = nowMs;
  if (m_global.count > kFreeGlobalFailures) {
    const uint32_t past = std::min(m_global.count - kFreeGlobalFailures - 1, 3u);
    m_global.earliestNextRead = nowMs + std::min(kFirstGlobalDelayMs << past, kLongestGlobalDelayMs);
  }
  return delay;
}

uint64_t NetplayPasswordDelays::earliestRead(const std::string& key) const {
  const auto found = m_table.find(key);
  return std::max(found == m_table.end() ? 0 : found->second.earliestNextRead, m_global.earliestNextRead);
}

const char* handshakeDeadlineReason(uint64_t startMs, uint64_t earliestReadMs, bool messageSeen, uint64_t nowMs) {
  const uint64_t base = std::max(startMs, earliestReadMs);
  if (nowMs < base) return nullptr;
  const uint64_t elapsed = nowMs - base;
  if (!messageSeen && elapsed > kFirstMessageMs) return "sin HELLO en 2 s";
  if (elapsed > kHandshakeMs) return "saludo sin terminar en 5 s";
  return nullptr;
}

}  // namespace velk::netplay
