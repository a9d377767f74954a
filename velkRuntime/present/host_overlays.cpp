// The presenter's own overlays: the test notice and the frame counter. Both
// are drawn in the game's own bitmap fonts, which reach the host through the
// game-asset store; until those are loaded neither has a font to draw with,
// and the frame counter, like the game's, is then left out.

#include "present.h"

namespace velk {

HostOverlayBox drawHostNotice(const std::string&, HostOverlayPlace, float, HostOverlayColor, size_t) { return {}; }

void drawHostFpsCounter(double) {}

}  // namespace velk
