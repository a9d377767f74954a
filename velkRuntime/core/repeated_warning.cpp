// Bounded reports of repeated events.
#include "repeated_warning.h"

#include <cstdio>
#include <mutex>

namespace {

// Sites link themselves into one list on first use, and a site's atomic counter numbers each
// occurrence to decide what is printed. This lock guards the list links, not the counters.
std::mutex g_sitesLock;
RepeatedWarning* g_sites = nullptr;

}  // namespace

WarningTurn repeatedWarningTurn(uint64_t occurrence, uint32_t shown, uint64_t firstCount) {
  if (occurrence < shown) return WarningTurn::Show;
  if (occurrence == shown) return WarningTurn::ShowLast;
  // A firstCount of 0 turns count lines off; returning here also keeps the loop below from
  // multiplying 0 forever.
  if (firstCount == 0 || occurrence < firstCount) return WarningTurn::Silent;
  // With firstCount 1000, occurrences 5000 and 10000 both stop at step 10000, but only the latter
  // counts. The division check stops step from overflowing.
  uint64_t step = firstCount;
  while (step < occurrence && step <= UINT64_MAX / 10) step *= 10;
  return step == occurrence ? WarningTurn::Count : WarningTurn::Silent;
}

std::string repeatedWarningNotice(const char* site) {
  return std::string("[avisos] ") + site + ": los siguientes solo se cuentan\n";
}

std::string repeatedWarningCount(const char* site, uint64_t occurrences) {
  return std::string("[avisos] ") + site + ": " + std::to_string(occurrences) + " veces\n";
}

void RepeatedWarning::list() {
  // The exchange lets one thread link the site; linking it twice could make the list circular.
  // Nothing unlinks a site, so it must outlive later resets.
  if (m_listed.load(std::memory_order_acquire) || m_listed.exchange(true, std::memory_order_acq_rel)) return;
  std::lock_guard<std::mutex> hold(g_sitesLock);
  m_next = g_sites;
  g_sites = this;
}

void resetRepeatedWarnings() {
  std::lock_guard<std::mutex> hold(g_sitesLock);
  // Sites stay linked; only their counts return to 0.
  for (RepeatedWarning* site = g_sites; site; site = site->m_next) site->m_count.store(0, std::memory_order_relaxed);
}

WarningTurn RepeatedWarning::take() {
  list();
  // fetch_add returns the old count, so n starts at 1 and concurrent callers get different
  // numbers.
  const uint64_t n = m_count.fetch_add(1, std::memory_order_relaxed) + 1;
  const WarningTurn turn = repeatedWarningTurn(n, m_shown, m_firstCount);
  if (turn == WarningTurn::Count) {
    std::fputs(repeatedWarningCount(m_site, n).c_str(), stderr);
    std::fflush(stderr);
  }
  return turn;
}

void RepeatedWarning::notice() const {
  std::fputs(repeatedWarningNotice(m_site).c_str(), stderr);
  std::fflush(stderr);
}

void RepeatedWarning::report(const std::string& text) {
  const WarningTurn turn = take();
  // For a Count turn, take() has already written the line.
  if (turn != WarningTurn::Show && turn != WarningTurn::ShowLast) return;
  std::fputs(text.c_str(), stderr);
  if (turn == WarningTurn::ShowLast) notice();
  std::fflush(stderr);
}

void RepeatedWarning::reportf(const char* format, ...) {
  const WarningTurn turn = take();
  if (turn != WarningTurn::Show && turn != WarningTurn::ShowLast) return;
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  if (turn == WarningTurn::ShowLast) notice();
  std::fflush(stderr);
}
