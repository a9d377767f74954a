// Binds the MPEG and IPU handlers to their rows of the library name table.

#include "video.h"

#include "core/handler_names.h"

#include <iterator>

namespace velk::media {
namespace {

// One constant table pairs each MPEG and IPU handler's name with its function. Both public
// functions walk that table, so the names reported are exactly the ones offered for installation.
// A handler declared in the header but left out of the table is neither installed here nor listed.
struct Installation {
  const char* name;
  GuestFunction handler;
};

// Stringizing the same token that names the function keeps the two from drifting apart:
// sceMpegInit gives {"sceMpegInit", &ps2_stubs::sceMpegInit}.
#define VELK_VIDEO(name) {#name, &ps2_stubs::name}

const Installation kInstallations[] = {
    VELK_VIDEO(sceMpegInit),           VELK_VIDEO(sceMpegCreate),          VELK_VIDEO(sceMpegDelete),
    VELK_VIDEO(sceMpegReset),          VELK_VIDEO(sceMpegAddCallback),     VELK_VIDEO(sceMpegAddStrCallback),
    VELK_VIDEO(sceMpegDemuxPss),       VELK_VIDEO(sceMpegDemuxPssRing),    VELK_VIDEO(sceMpegGetPicture),
    VELK_VIDEO(sceMpegAddBs),          VELK_VIDEO(sceMpegFlush),           VELK_VIDEO(sceMpegIsEnd),
    VELK_VIDEO(sceMpegIsRefBuffEmpty), VELK_VIDEO(sceMpegClearRefBuff),    VELK_VIDEO(sceMpegDispWidth),
    VELK_VIDEO(sceMpegDispHeight),     VELK_VIDEO(sceMpegDispCenterOffX),  VELK_VIDEO(sceMpegDispCenterOffY),
    VELK_VIDEO(sceMpegGetDecodeMode),  VELK_VIDEO(sceMpegSetDecodeMode),   VELK_VIDEO(sceMpegSetImageBuff),
    VELK_VIDEO(sceMpegSetDefaultPtsGap), VELK_VIDEO(sceMpegResetDefaultPtsGap), VELK_VIDEO(sceMpegGetPictureRAW8),
    VELK_VIDEO(sceMpegGetPictureRAW8xy), VELK_VIDEO(sceIpuInit),           VELK_VIDEO(sceIpuRestartDMA),
    VELK_VIDEO(sceIpuStopDMA),         VELK_VIDEO(sceIpuSync),
};

#undef VELK_VIDEO

}  // namespace

// Counts only the entries that were accepted, so a result below the size of videoHandlerNames()
// means some were refused.
size_t installVideoHandlers() {
  size_t installed = 0;
  for (const Installation& entry : kInstallations)
    if (installHandlerImplementation(HandlerList::Library, entry.name, entry.handler)) ++installed;
  return installed;
}

// The views point at string literals, so they stay valid after the vector is gone.
std::vector<std::string_view> videoHandlerNames() {
  std::vector<std::string_view> names;
  names.reserve(std::size(kInstallations));
  for (const Installation& entry : kInstallations) names.emplace_back(entry.name);
  return names;
}

}  // namespace velk::media
