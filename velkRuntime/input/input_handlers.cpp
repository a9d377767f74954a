// The pad library's handlers behind their names in the library-name table.

#include "core/handler_names.h"
#include "input/input.h"

#include <iterator>

namespace velk::input {
namespace {

// Ties pad library function names to the functions that implement them: one constant table feeds
// both the installer, which registers each row in the library handler list, and the name listing,
// so the two cover the same set.
struct Installation {
  const char* name;
  GuestFunction handler;
};

// Builds both fields from one token, so name and function cannot drift apart: VELK_PAD(scePadRead)
// becomes {"scePadRead", &scePadRead}.
#define VELK_PAD(name) {#name, &name}
constexpr Installation kInstallations[] = {
    VELK_PAD(scePadInit),          VELK_PAD(scePadInit2),          VELK_PAD(scePadEnd),
    VELK_PAD(scePadPortOpen),      VELK_PAD(scePadPortClose),      VELK_PAD(scePadRead),
    VELK_PAD(scePadGetState),      VELK_PAD(scePadGetReqState),    VELK_PAD(scePadSetReqState),
    VELK_PAD(scePadReqIntToStr),   VELK_PAD(scePadStateIntToStr),  VELK_PAD(scePadInfoMode),
    VELK_PAD(scePadSetMainMode),   VELK_PAD(scePadInfoPressMode),  VELK_PAD(scePadEnterPressMode),
    VELK_PAD(scePadExitPressMode), VELK_PAD(scePadSetButtonInfo),  VELK_PAD(scePadGetButtonMask),
    VELK_PAD(scePadInfoAct),       VELK_PAD(scePadSetActAlign),    VELK_PAD(scePadSetActDirect),
    VELK_PAD(scePadInfoComb),      VELK_PAD(scePadGetDmaStr),      VELK_PAD(scePadGetFrameCount),
    VELK_PAD(scePadGetPortMax),    VELK_PAD(scePadGetSlotMax),     VELK_PAD(scePadGetModVersion),
    VELK_PAD(scePadSetVrefParam),  VELK_PAD(scePadSetWarningLevel),
};
#undef VELK_PAD
// Adding or dropping a row stops the build until this count is changed too.
static_assert(std::size(kInstallations) == 29);

}  // namespace

// Counts only the registrations that succeed, so a result below 29 means some were refused; a
// refusal does not stop the rest.
size_t installInputHandlers() {
  size_t installed = 0;
  for (const Installation& entry : kInstallations)
    if (installHandlerImplementation(HandlerList::Library, entry.name, entry.handler)) ++installed;
  return installed;
}

// The views point at string literals, so they stay valid after the call.
std::vector<std::string_view> inputHandlerNames() {
  std::vector<std::string_view> names;
  names.reserve(std::size(kInstallations));
  for (const Installation& entry : kInstallations) names.emplace_back(entry.name);
  return names;
}

}  // namespace velk::input
