// What photo mode, the replay keys and the help read besides the keyboard:
// player 1's pad, whether a pad is connected, and the host clock. The input
// unit hands its pad over at start-up; until then (and in programs without
// it) the pad is idle and absent. Tests pass fakes. Set before the run and
// read on the main thread only.

#include "present.h"

namespace velk {
namespace {

OverlayInputServices& services() {
  static auto* instance = new OverlayInputServices;  // lives until exit
  return *instance;
}

}  // namespace

void setOverlayInputServices(OverlayInputServices replacement) { services() = std::move(replacement); }

HostPadState readOverlayPad() {
  const auto& read = services().readHostPadState;
  return read ? read() : HostPadState{};
}

bool overlayPadConnected() {
  const auto& connected = services().padConnected;
  return connected && connected();
}

bool overlayInputBlocked() {
  const auto& blocked = services().inputBlocked;
  return blocked && blocked();
}

double hostSeconds() {
  const auto& clock = services().hostSeconds;
  return clock ? clock() : secondsSinceProgramStart();
}

}  // namespace velk
