// Host name lookup for the guest, bounded in time. getaddrinfo cannot be
// interrupted and may take many seconds on a broken resolver, which would
// hold the session thread past the stop the window asked for: the lookup
// runs on a detached thread of its own and the session waits for it in
// 50 ms steps, leaving when it is told to stop or the limit passes. The
// lookup's state is shared, so a thread left behind finishes and frees it.

#include "netplay/guest.h"

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace velk::netplay {
namespace {

constexpr auto kWaitStep = std::chrono::milliseconds(50);

struct Lookup {
  std::mutex lock;
  std::condition_variable signal;
  bool done = false;
  bool found = false;
  std::vector<ResolvedAddress> addresses;
};

}  // namespace

bool lookUpHost(const std::string& host, uint16_t port, std::vector<ResolvedAddress>& out) {
  const std::string service = std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  std::vector<ResolvedAddress> addresses;
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0) {
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
      ResolvedAddress address;
      address.family = entry->ai_family;
      address.type = entry->ai_socktype;
      address.protocol = entry->ai_protocol;
      const auto* bytes = reinterpret_cast<const uint8_t*>(entry->ai_addr);
      address.address.assign(bytes, bytes + entry->ai_addrlen);
      addresses.push_back(std::move(address));
    }
    ::freeaddrinfo(list);
  }
  out = std::move(addresses);
  return !out.empty();
}

ResolveResult resolveHostBounded(const HostLookup& lookUp, const std::string& host, uint16_t port, uint64_t limitMs,
                                 const ResolveWait& keepWaiting, std::vector<ResolvedAddress>& out) {
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, lookUp, host, port] {
      takeProcessPriority();  // asked for by the session thread, which may be real-time
      std::vector<ResolvedAddress> addresses;
      const bool found = lookUp(host, port, addresses);
      std::lock_guard<std::mutex> guard(lookup->lock);
      lookup->found = found && !addresses.empty();
      lookup->addresses = std::move(addresses);
      lookup->done = true;
      lookup->signal.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return ResolveResult::kFailed;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  std::unique_lock<std::mutex> guard(lookup->lock);
  while (!lookup->done) {
    if (!keepWaiting()) return ResolveResult::kGaveUp;
    if (std::chrono::steady_clock::now() >= deadline) return ResolveResult::kFailed;
    lookup->signal.wait_for(guard, kWaitStep);
  }
  if (!lookup->found) return ResolveResult::kFailed;
  out = std::move(lookup->addresses);
  return ResolveResult::kResolved;
}

}  // namespace velk::netplay
