// The video half of the media unit: the game's MPEG library answered on the
// host (its movies are PSS streams demultiplexed here, decoded with FFmpeg
// and handed to the game paced on the vblank clock) and the IPU device with
// its intra decoding command. Internal pieces:
//   mpeg_pss.h      the PSS demultiplexer
//   mpeg_decoder.h  MPEG-2 decoding and the frame rates
//   mpeg_state.h    a handle's state and its video path
//   mpeg_library.h  the library state, the stream hooks, audio delivery
//   ipu.h           the IPU device and IDEC

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class PS2Runtime;
struct R5900Context;

namespace velk::media {

struct MpegPicture;

// --- video_handlers.cpp --------------------------------------------------------

// Puts the MPEG and IPU library handlers behind their rows of the library
// name table (once, at start-up); returns how many were installed.
size_t installVideoHandlers();
std::vector<std::string_view> videoHandlerNames();

// --- mpeg_picture.cpp ----------------------------------------------------------

// A 90 kHz tick count as 32.32 vblank periods of the active video timing.
int64_t mpegPtsToVBlanks(uint64_t ticks);
// The picture as 16x16 RGBA32 macroblocks, column by column, alpha 0x80,
// black outside the picture. `macroblocks` is the room the game gave (0: not
// said); a larger picture is cut there (reported once a run).
void mpegWriteMacroblocks(uint8_t* rdram, uint32_t address, const MpegPicture& picture, uint32_t macroblocks);
// The picture writers' once-a-run reports (a cut picture, RAW8 without 4:2:0
// planes) may be given again; mpegResetAll calls it at a run's start.
void mpegResetPictureReports();
// Black macroblocks for a width x height picture (20 columns of 240 rows
// when the size is unknown).
void mpegFillBlack(uint8_t* rdram, uint32_t address, int width, int height, uint32_t macroblocks);
// The picture as the IPU's RAW8 macroblocks of 384 bytes (Y 16x16, Cb 8x8,
// Cr 8x8 from its 4:2:0 planes), column by column (sceMpegGetPictureRAW8)
// or row by row (sceMpegGetPictureRAW8xy); black (Y 16, Cb and Cr 128)
// outside the picture, and for the whole of a picture without planes (a
// 320x240 one when its size is 0). Cut at `macroblocks` as above.
enum class MpegRaw8Order { ColumnByColumn, RowByRow };
void mpegWriteRaw8Macroblocks(uint8_t* rdram, uint32_t address, const MpegPicture& picture, uint32_t macroblocks,
                              MpegRaw8Order order);

}  // namespace velk::media

// The library handlers, with the library's own names.
namespace ps2_stubs {

#define VELK_VIDEO_HANDLER(name) void name(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// mpeg_handles.cpp
VELK_VIDEO_HANDLER(sceMpegInit)
VELK_VIDEO_HANDLER(sceMpegCreate)
VELK_VIDEO_HANDLER(sceMpegDelete)
VELK_VIDEO_HANDLER(sceMpegReset)
VELK_VIDEO_HANDLER(sceMpegAddCallback)
VELK_VIDEO_HANDLER(sceMpegAddStrCallback)
// mpeg_demux_handlers.cpp
VELK_VIDEO_HANDLER(sceMpegDemuxPss)
VELK_VIDEO_HANDLER(sceMpegDemuxPssRing)
// mpeg_picture.cpp
VELK_VIDEO_HANDLER(sceMpegGetPicture)
VELK_VIDEO_HANDLER(sceMpegGetPictureRAW8)
VELK_VIDEO_HANDLER(sceMpegGetPictureRAW8xy)
// mpeg_small_handlers.cpp
VELK_VIDEO_HANDLER(sceMpegAddBs)
VELK_VIDEO_HANDLER(sceMpegFlush)
VELK_VIDEO_HANDLER(sceMpegIsEnd)
VELK_VIDEO_HANDLER(sceMpegIsRefBuffEmpty)
VELK_VIDEO_HANDLER(sceMpegClearRefBuff)
VELK_VIDEO_HANDLER(sceMpegDispWidth)
VELK_VIDEO_HANDLER(sceMpegDispHeight)
VELK_VIDEO_HANDLER(sceMpegDispCenterOffX)
VELK_VIDEO_HANDLER(sceMpegDispCenterOffY)
VELK_VIDEO_HANDLER(sceMpegGetDecodeMode)
VELK_VIDEO_HANDLER(sceMpegSetDecodeMode)
VELK_VIDEO_HANDLER(sceMpegSetImageBuff)
VELK_VIDEO_HANDLER(sceMpegSetDefaultPtsGap)
VELK_VIDEO_HANDLER(sceMpegResetDefaultPtsGap)
// ipu_handlers.cpp
VELK_VIDEO_HANDLER(sceIpuInit)
VELK_VIDEO_HANDLER(sceIpuRestartDMA)
VELK_VIDEO_HANDLER(sceIpuStopDMA)
VELK_VIDEO_HANDLER(sceIpuSync)
#undef VELK_VIDEO_HANDLER

}  // namespace ps2_stubs
