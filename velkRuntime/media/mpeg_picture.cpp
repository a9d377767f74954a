// sceMpegGetPicture: the next movie picture at the time its PTS names on the
// guest's vblank clock, written into the game's buffer as 16x16 RGBA32
// macroblocks stored column by column; sceMpegGetPictureRAW8 and
// sceMpegGetPictureRAW8xy give the same picture as the IPU's RAW8
// macroblocks (Y 16x16, Cb 8x8, Cr 8x8), column by column and row by row
// (the x-y order). The handlers are restartable: when it
// must wait, or run one of the game's callbacks first, it leaves through the
// kernel and runs again on the same thread context afterwards, so that to the
// game it stays one library call.

#include "video.h"

#include "mpeg_guest.h"
#include "mpeg_library.h"

#include "core/guest_branch.h"
#include "core/ps2_runtime.h"
#include "kernel/ee_kernel.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace velk::media {
namespace {

constexpr uint32_t kMacroblockRowBytes = 64;  // 16 pixels of 4 bytes
constexpr uint32_t kRgb32MacroblockBytes = 16 * kMacroblockRowBytes;
constexpr uint32_t kRaw8MacroblockBytes = 384;  // Y 16x16, Cb 8x8, Cr 8x8
constexpr uint32_t kBlackPixel = 0x8000'0000u;  // R = G = B = 0, alpha 0x80
constexpr int64_t kPtsWrap = int64_t{1} << 33;
constexpr uint32_t kCallbackRecordBytes = 32;

// Once a run (mpegResetPictureReports starts them over): a picture larger
// than the buffer the game said it has; RAW8 asked of a movie whose chroma is
// not 4:2:0.
std::atomic<bool> g_clipReported{false};
std::atomic<bool> g_raw8PlanesReported{false};

// The bytes of the buffer the game gave (a2 macroblocks of `macroblockBytes`;
// 0 names no size) that a write of `needed` bytes may use.
uint64_t clippedBytes(int width, int height, uint64_t needed, uint32_t macroblocks, uint32_t macroblockBytes) {
  const uint64_t room = uint64_t{macroblocks} * macroblockBytes;
  if (macroblocks == 0 || needed <= room) return needed;
  if (!g_clipReported.exchange(true)) {
    std::fprintf(stderr,
                 "[MPEG] a %dx%d picture needs %llu macroblocks, the game's buffer holds %u: the rest is not "
                 "written\n",
                 width, height, static_cast<unsigned long long>(needed / macroblockBytes), macroblocks);
  }
  return room;
}

// Each 64-byte row of the column layout in turn: column i, row j at
// A + (i * H16 + j) * 64; rows past `limit` bytes or that do not translate
// are not written.
template <class FillRow>
void forEachMacroblockRow(uint8_t* rdram, uint32_t address, int columns, int rows16, uint64_t limit, FillRow fill) {
  for (int i = 0; i < columns; ++i) {
    for (int j = 0; j < rows16; ++j) {
      const uint64_t offset = (static_cast<uint64_t>(i) * rows16 + j) * kMacroblockRowBytes;
      if (offset >= limit) return;
      uint8_t* row = mpegGuestBytes(rdram, address + static_cast<uint32_t>(offset), kMacroblockRowBytes);
      if (row != nullptr) fill(row, i, j);
    }
  }
}

}  // namespace

void mpegResetPictureReports() {
  g_clipReported.store(false);
  g_raw8PlanesReported.store(false);
}

int64_t mpegPtsToVBlanks(uint64_t ticks) {
  const uint64_t v = ticks * 100;
  const uint64_t b = 9 * uint64_t{eeVBlankPeriodUs()};
  return static_cast<int64_t>((v / b) * (uint64_t{1} << 32) + (((v % b) << 32) + b / 2) / b);
}

void mpegWriteMacroblocks(uint8_t* rdram, uint32_t address, const MpegPicture& picture, uint32_t macroblocks) {
  const int width = picture.width;
  const int height = picture.height;
  const int columns = (width + 15) / 16;
  const int rows16 = (height + 15) & ~15;
  const uint64_t limit =
      clippedBytes(width, height, uint64_t(columns) * rows16 * kMacroblockRowBytes, macroblocks, kRgb32MacroblockBytes);
  forEachMacroblockRow(rdram, address, columns, rows16, limit, [&](uint8_t* row, int i, int j) {
    for (int k = 0; k < 16; ++k) {
      const int x = 16 * i + k;
      uint8_t* out = row + 4 * k;
      if (x < width && j < height) {
        const uint8_t* in = picture.pixels.data() + (static_cast<size_t>(j) * width + x) * 4;
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
      } else {
        out[0] = out[1] = out[2] = 0;
      }
      out[3] = 0x80;
    }
  });
}

void mpegFillBlack(uint8_t* rdram, uint32_t address, int width, int height, uint32_t macroblocks) {
  const int columns = width == 0 ? 20 : (width + 15) / 16;
  const int rows16 = height == 0 ? 240 : (height + 15) & ~15;
  const uint64_t limit =
      clippedBytes(width, height, uint64_t(columns) * rows16 * kMacroblockRowBytes, macroblocks, kRgb32MacroblockBytes);
  forEachMacroblockRow(rdram, address, columns, rows16, limit, [](uint8_t* row, int, int) {
    for (int k = 0; k < 16; ++k) std::memcpy(row + 4 * k, &kBlackPixel, 4);
  });
}

void mpegWriteRaw8Macroblocks(uint8_t* rdram, uint32_t address, const MpegPicture& picture, uint32_t macroblocks,
                              MpegRaw8Order order) {
  // Without 4:2:0 planes of the picture's size (or without a size) the
  // macroblocks are black: Y 16, Cb and Cr 128, as outside the picture.
  const int width = picture.width > 0 ? picture.width : 320;
  const int height = picture.height > 0 ? picture.height : 240;
  const int columns = (width + 15) / 16, rows = (height + 15) / 16;
  const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  const size_t lumaBytes = static_cast<size_t>(width) * height;
  const size_t chromaBytes = static_cast<size_t>(chromaWidth) * chromaHeight;
  const bool planes = picture.width > 0 && picture.height > 0 && picture.yuv.size() >= lumaBytes + 2 * chromaBytes;
  const uint64_t count =
      clippedBytes(width, height, uint64_t(columns) * rows * kRaw8MacroblockBytes, macroblocks, kRaw8MacroblockBytes) /
      kRaw8MacroblockBytes;
  // No pointer is formed from the planes unless they are there.
  const uint8_t* luma = planes ? picture.yuv.data() : nullptr;
  const uint8_t* cb = planes ? luma + lumaBytes : nullptr;
  const uint8_t* cr = planes ? cb + chromaBytes : nullptr;
  const auto sample = [&](const uint8_t* plane, int w, int h, int x, int y, uint8_t black) {
    return planes && x < w && y < h ? plane[static_cast<size_t>(y) * w + x] : black;
  };
  for (uint64_t n = 0; n < count; ++n) {
    const int mx = static_cast<int>(order == MpegRaw8Order::ColumnByColumn ? n / rows : n % columns);
    const int my = static_cast<int>(order == MpegRaw8Order::ColumnByColumn ? n % rows : n / columns);
    uint8_t* out =
        mpegGuestBytes(rdram, address + static_cast<uint32_t>(n * kRaw8MacroblockBytes), kRaw8MacroblockBytes);
    if (out == nullptr) continue;
    for (int j = 0; j < 16; ++j)
      for (int i = 0; i < 16; ++i) out[j * 16 + i] = sample(luma, width, height, mx * 16 + i, my * 16 + j, 16);
    for (int j = 0; j < 8; ++j) {
      for (int i = 0; i < 8; ++i) {
        out[256 + j * 8 + i] = sample(cb, chromaWidth, chromaHeight, mx * 8 + i, my * 8 + j, 128);
        out[320 + j * 8 + i] = sample(cr, chromaWidth, chromaHeight, mx * 8 + i, my * 8 + j, 128);
      }
    }
  }
}

}  // namespace velk::media

namespace ps2_stubs {

using namespace velk::media;

namespace {

// What the game asked the picture as.
enum class PictureFormat { Rgb32, Raw8, Raw8xy };

void getPicture(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, PictureFormat format);

void runAgain(uint8_t* rdram, PS2Runtime* runtime, R5900Context& resumed, PictureFormat format) {
  if (resumed.gpr[kRegV0].s32[0] < 0) return;  // deleted while waiting: the wait's result is the answer
  getPicture(rdram, &resumed, runtime, format);
}

// The first plain callback of type 4 (background), else of type 1 (no data),
// with a function.
const MpegRegisteredCallback* pictureCallback(const MpegLibraryState& library, uint32_t handle) {
  const auto found = library.callbacks.find(handle);
  if (found == library.callbacks.end()) return nullptr;
  for (int32_t type : {4, 1}) {
    for (const MpegRegisteredCallback& callback : found->second) {
      if (!callback.stream && callback.type == type && callback.function != 0) return &callback;
    }
  }
  return nullptr;
}

void getPicture(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, PictureFormat format) {
  const uint32_t handle = mpegArgument(ctx, 0);
  const uint32_t output = mpegArgument(ctx, 1);
  const uint32_t macroblocks = mpegArgument(ctx, 2);
  deliverPendingAudio(rdram, ctx, runtime, handle,
                      format == PictureFormat::Rgb32  ? ps2_stubs::sceMpegGetPicture
                      : format == PictureFormat::Raw8 ? ps2_stubs::sceMpegGetPictureRAW8
                                                      : ps2_stubs::sceMpegGetPictureRAW8xy);

  EeKernel* kernel = runtime ? runtime->kernel() : nullptr;
  MpegPicture picture;
  bool taken = false;
  bool over = false;
  int32_t width = 0, height = 0, index = 0;
  {
    std::unique_lock lock(mpegMutex());
    MpegLibraryState& library = mpegLibrary();
    MpegHandleState& state = mpegFindOrCreateHandle(library, handle);
    if (!state.pictures.empty()) {
      const MpegPicture& front = state.pictures.front();
      const int64_t now = kernel ? static_cast<int64_t>(eeVblankCount(*kernel) << 32) : 0;
      const int64_t frame = state.frameDuration != 0 ? state.frameDuration : 2 * kMpegOneVblank;
      const int64_t duration =
          std::max(((static_cast<int64_t>(std::max(front.repeatCount, 0)) + 2) * frame + 1) / 2, kMpegOneVblank);
      int64_t due = 0;
      bool takeNow = false;
      if (front.pts < 0) {
        due = state.nextDeadline;
        if (due == -1) due = state.nextDeadline = now;
      } else if (state.ptsBase < 0) {
        state.ptsBase = front.pts;
        state.vblankBase = now;
        takeNow = true;
      } else {
        int64_t delta = (front.pts - state.ptsBase) & (kPtsWrap - 1);
        if (delta >= (int64_t{1} << 32)) delta -= kPtsWrap;
        if (delta >= 0) {
          due = state.vblankBase + mpegPtsToVBlanks(static_cast<uint64_t>(delta));
        } else {
          const int64_t back = mpegPtsToVBlanks(static_cast<uint64_t>(-delta));
          due = state.vblankBase > back ? state.vblankBase - back : 0;
        }
      }
      int64_t shown = now;
      if (!takeNow) {
        if (now < due && kernel != nullptr) {
          lock.unlock();
          const uint64_t target = static_cast<uint64_t>((due + kMpegOneVblank - 1) >> 32) - 1;
          eeWaitForVBlankThen(*kernel, target, -1, [rdram, runtime, format](R5900Context& resumed) {
            runAgain(rdram, runtime, resumed, format);
          });
        }
        if (now > due && now - due >= duration) {
          // Late by a whole display time or more: shown now, and the movie's
          // timeline moves to now so the next pictures are paced from here.
          if (front.pts >= 0 && state.ptsBase >= 0) state.vblankBase += now - due;
        } else if (now >= due) {
          shown = due;
        }
      }
      picture = std::move(state.pictures.front());
      state.pictures.pop_front();
      state.width = picture.width;
      state.height = picture.height;
      index = state.picturesShown++;
      state.nextDeadline = state.endDeadline = shown + duration;
      width = state.width;
      height = state.height;
      taken = true;
    } else if (library.streamFinished || state.ended()) {
      width = state.width;
      height = state.height;
      index = state.picturesShown;
      over = true;
    } else {
      const MpegRegisteredCallback* callback = pictureCallback(library, handle);
      const bool nested = kernel && eeFindInvocation(*kernel, EeInvocationKind::LibraryRoutine,
                                                     kMpegPictureCallbackKey);
      if (kernel && callback && runtime->hasGuestFunction(callback->function) && !nested) {
        if (state.noProgress) {
          // The last callback consumed nothing: give the stream a vblank.
          state.noProgress = false;
          lock.unlock();
          eeWaitForVBlankThen(*kernel, eeVblankCount(*kernel), -1, [rdram, runtime, format](R5900Context& resumed) {
            getPicture(rdram, &resumed, runtime, format);
          });
        }
        const uint32_t record = runtime->guestMalloc(kCallbackRecordBytes, 16);
        uint8_t* bytes = record ? mpegGuestBytes(rdram, record, kCallbackRecordBytes) : nullptr;
        if (bytes != nullptr) {
          std::memset(bytes, 0, kCallbackRecordBytes);
          std::memcpy(bytes, &callback->type, 4);
          const int64_t consumedBefore = state.bytesConsumed;
          EeInvocation invocation;
          invocation.kind = EeInvocationKind::LibraryRoutine;
          invocation.key = kMpegPictureCallbackKey;
          invocation.context = *ctx;
          invocation.context.pc = callback->function;
          mpegSetRegister(invocation.context, kRegA0, handle);
          mpegSetRegister(invocation.context, kRegA1, record);
          mpegSetRegister(invocation.context, kRegA2, callback->data);
          invocation.context.gpr[kRegSp].u64[0] = 0;
          invocation.context.gpr[kRegRa].u64[0] = 0;
          invocation.completion = [rdram, runtime, handle, record, consumedBefore, format](const R5900Context&,
                                                                                           R5900Context& resumed) {
            runtime->guestFree(record);
            {
              std::lock_guard relock(mpegMutex());
              MpegHandleState& after = mpegFindOrCreateHandle(mpegLibrary(), handle);
              after.noProgress = after.bytesConsumed == consumedBefore;
            }
            getPicture(rdram, &resumed, runtime, format);
          };
          lock.unlock();
          eePushInvocation(*kernel, std::move(invocation));
        }
        if (record != 0) runtime->guestFree(record);
      }
      lock.unlock();
      if (kernel == nullptr) {
        mpegSetResult(ctx, 0);
        return;
      }
      eeBlockCurrentOn(*kernel, EeWaitType::MPEG, 1, handle,
                       [rdram, runtime, format](R5900Context& resumed) { runAgain(rdram, runtime, resumed, format); });
    }
  }

  mpegWrite32(rdram, handle + 0, static_cast<uint32_t>(width));
  mpegWrite32(rdram, handle + 4, static_cast<uint32_t>(height));
  mpegWrite32(rdram, handle + 8, static_cast<uint32_t>(index));
  if (const uint32_t area = mpegRead32(rdram, handle + 64); area != 0) {
    mpegWrite32(rdram, area + 0xB0, 1);
    mpegWrite32(rdram, area + 0xD8, (output & 0x0FFF'FFFFu) | 0x2000'0000u);
    mpegWrite32(rdram, area + 0xE4, macroblocks);
    mpegWrite64(rdram, area + 0xDC, 0);
    mpegWrite32(rdram, area + 0x00, over ? 1 : 0);
  }
  if (format == PictureFormat::Rgb32) {
    if (taken && rdram && output != 0 && picture.width > 0 && picture.height > 0 && !picture.pixels.empty()) {
      mpegWriteMacroblocks(rdram, output, picture, macroblocks);
    }
    if (over && index == 0 && rdram && output != 0) mpegFillBlack(rdram, output, width, height, macroblocks);
  } else if (rdram && output != 0 && ((taken && picture.width > 0 && picture.height > 0) || (over && index == 0))) {
    if (taken && picture.yuv.empty() && !g_raw8PlanesReported.exchange(true)) {
      std::fprintf(stderr, "[MPEG] the movie's pictures have no 4:2:0 planes: RAW8 pictures are black\n");
    }
    if (!taken) {
      picture = MpegPicture{};
      picture.width = width;
      picture.height = height;
    }
    mpegWriteRaw8Macroblocks(rdram, output, picture, macroblocks,
                             format == PictureFormat::Raw8 ? MpegRaw8Order::ColumnByColumn : MpegRaw8Order::RowByRow);
  }
  mpegSetResult(ctx, 0);
}

}  // namespace

void sceMpegGetPicture(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  getPicture(rdram, ctx, runtime, PictureFormat::Rgb32);
}

void sceMpegGetPictureRAW8(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  getPicture(rdram, ctx, runtime, PictureFormat::Raw8);
}

void sceMpegGetPictureRAW8xy(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  getPicture(rdram, ctx, runtime, PictureFormat::Raw8xy);
}

}  // namespace ps2_stubs
