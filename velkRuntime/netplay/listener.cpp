// The host's listening socket and the texts of socket addresses. The local
// addresses come from the interfaces themselves (getifaddrs), not from a
// lookup of the host name, which often answers only 127.0.1.1 on Linux.

#include "netplay/netplay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velk::netplay {
namespace {

// How many connections the kernel may hold ready while the network thread is busy between two
// accepts.
constexpr int kBacklog = 4;

// The current flags are read first so that setting O_NONBLOCK keeps the others. Without it, a
// connection that vanishes between poll and accept could leave the network thread stuck in accept.
bool setNonBlocking(int socket) {
  const int flags = ::fcntl(socket, F_GETFL);
  return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

// One listening socket on one address; the error is the failing call's text.
bool openOne(const sockaddr* address, socklen_t length, int family, NetplayListener& out, std::string& error) {
  int socket = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
  if (socket < 0) {
    error = socketErrorText(errno);
    return false;
  }
  // Linux never lets two sockets listen on one port without SO_REUSEPORT;
  // SO_REUSEADDR only lets a restarted host bind past old connections in
  // TIME_WAIT.
  const int on = 1, off = 0;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // With this off, the IPv6 socket also takes IPv4 guests, whose addresses then arrive in the
  // mapped "::ffff:" form that formatSocketAddress shortens.
  if (family == AF_INET6) ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  // The chain stops at the first failing call, so errno still belongs to it; the text is taken
  // before closeSocket, which may change errno.
  if (::bind(socket, address, length) != 0 || ::listen(socket, kBacklog) != 0 || !setNonBlocking(socket)) {
    error = socketErrorText(errno);
    closeSocket(socket);
    return false;
  }
  // The port is read back from the socket because a request for port 0 lets the system choose one.
  sockaddr_storage bound{};
  socklen_t boundLength = sizeof bound;
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  // Only written on success, when the caller becomes the owner of the socket; on failure out stays
  // as it was.
  out.socket = socket;
  out.port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  return true;
}

// Keeps the list in the order found, without duplicates and without the "?" that
// formatSocketAddress gives for an address it cannot write.
bool collect(std::vector<std::string>& texts, const std::string& text) {
  if (text == "?" || std::find(texts.begin(), texts.end(), text) != texts.end()) return false;
  texts.push_back(text);
  return true;
}

}  // namespace

// Sets the caller's variable to -1, so a second call does nothing and cannot close a descriptor
// number that has since been reused. The host's checks for a negative socket rely on this.
void closeSocket(int& socket) {
  if (socket >= 0) ::close(socket);
  socket = -1;
}

// Writes the address in numbers, with no name lookup that could stall the calling thread; null or
// an unreadable address gives "?".
std::string formatSocketAddress(const void* address, unsigned length, bool withPort) {
  char host[NI_MAXHOST], service[32];
  if (address == nullptr || ::getnameinfo(static_cast<const sockaddr*>(address), length, host, sizeof host, service,
                                          sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  std::string text = host;
  // An IPv4 guest on the dual-stack socket is shown in plain dotted form. The test for a dot
  // leaves alone an address with this prefix that is not written in dotted form.
  if (text.size() >= 7 && text.rfind("::ffff:", 0) == 0 && text.find('.') != std::string::npos) text.erase(0, 7);
  if (!withPort) return text;
  // IPv6 text has colons of its own, so brackets set it apart from the port.
  return text.find(':') != std::string::npos ? "[" + text + "]:" + service : text + ":" + service;
}

// Copies the raw address in network order and returns its size: 4, 16, or 0 with out untouched for
// null, another family or too short a length. A mapped IPv4 address counts as IPv6 here and gives
// all 16 bytes.
size_t socketAddressBytes(const void* address, unsigned length, uint8_t out[16]) {
  const auto* generic = static_cast<const sockaddr*>(address);
  if (generic == nullptr) return 0;
  if (generic->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    std::memcpy(out, &static_cast<const sockaddr_in*>(address)->sin_addr, 4);
    return 4;
  }
  if (generic->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    std::memcpy(out, &static_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
    return 16;
  }
  return 0;
}

// For the log line only: both families, loopback included, unlike listLocalAddresses.
std::string localAddressText() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return "?";
  std::vector<std::string> texts;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface without an address has a null pointer here, and on Linux the list also holds
    // link-layer entries, which the family test drops.
    if (entry->ifa_addr == nullptr) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    collect(texts, formatSocketAddress(entry->ifa_addr, family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6),
                                       false));
  }
  ::freeifaddrs(list);
  if (texts.empty()) return "?";
  std::string joined;
  for (const std::string& text : texts) joined += (joined.empty() ? "" : ", ") + text;
  return joined;
}

// The addresses offered to a guest: IPv4 only, the form addressOctets can split. If the interfaces
// cannot be read the list is empty and describeHostStatus falls back to the port alone.
std::vector<std::string> listLocalAddresses() {
  std::vector<std::string> texts;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return texts;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const std::string text = formatSocketAddress(entry->ifa_addr, sizeof(sockaddr_in), false);
    // Loopback reaches only this machine, and link-local addresses are self-assigned ones that
    // work on the local link at most.
    if (text.rfind("127.", 0) == 0 || text.rfind("169.254.", 0) == 0) continue;
    collect(texts, text);
  }
  ::freeifaddrs(list);
  return texts;
}

bool openNetplayListener(const std::string& listenAddress, uint16_t port, bool publicAddresses, NetplayListener& out,
                         std::string& error) {
  // Here the flag only chooses the end of the log line; the socket is opened the same way in both
  // cases.
  const char* suffix = publicAddresses ? "" : "; solo acepta direcciones locales, privadas y de VPN";
  if (!listenAddress.empty()) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Numeric only: a host name is refused at once and not looked up.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* results = nullptr;
    if (::getaddrinfo(listenAddress.c_str(), std::to_string(port).c_str(), &hints, &results) != 0 || !results) {
      error = "direccion para escuchar no valida: " + listenAddress;
      return false;
    }
    // Only the first result is tried. The result is kept in a variable so that the list is freed
    // on failure too.
    const bool opened = openOne(results->ai_addr, results->ai_addrlen, results->ai_family, out, error);
    ::freeaddrinfo(results);
    if (!opened) return false;
    out.logLine =
        netLogText("anfitrion escuchando en %s:%u (TCP)%s", listenAddress.c_str(), unsigned(out.port), suffix);
    return true;
  }
  sockaddr_in6 any6{};
  any6.sin6_family = AF_INET6;
  any6.sin6_addr = in6addr_any;
  any6.sin6_port = htons(port);
  // IPv6 first, since that one socket serves both families; plain IPv4 is the way out where IPv6
  // is switched off. When the second try succeeds, error still holds the text of the first, so
  // callers must go by the return value.
  if (!openOne(reinterpret_cast<sockaddr*>(&any6), sizeof any6, AF_INET6, out, error)) {
    sockaddr_in any4{};
    any4.sin_family = AF_INET;
    any4.sin_addr.s_addr = htonl(INADDR_ANY);
    any4.sin_port = htons(port);
    if (!openOne(reinterpret_cast<sockaddr*>(&any4), sizeof any4, AF_INET, out, error)) return false;
  }
  out.logLine = netLogText(
      "anfitrion escuchando en el puerto TCP %u de todas las "
      "interfaces; direcciones de este PC: %s%s",
      unsigned(out.port), localAddressText().c_str(), suffix);
  return true;
}

}  // namespace velk::netplay
