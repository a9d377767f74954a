// The game's picture into the frame texture, once per pass: a new picture
// is fetched from the GS device only when the guest reached a new vblank (or
// the GPU renderer a new frame), uploaded whole into the frame texture, which
// only grows; until the guest shows one, a magenta placeholder.

#include "presenter_state.h"

#include <core/host_state.h>
#include <core/ps2_runtime.h>
#include <gs/gs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace velk {
namespace {

constexpr uint32_t kPlaceholderWidth = 640, kPlaceholderHeight = 448;
constexpr int kInitialTextureWidth = 640, kInitialTextureHeight = 512;

host::TextureFilter startupSampling() {
  const char* filter = std::getenv("VELK_FILTRO");
  return filter && filter[0] == '0' ? host::TextureFilter::Nearest : host::TextureFilter::Linear;
}

// The largest texture the driver takes; pictures never exceed it in practice
// (the GS shows at most 1024 lines of 2048 pixels).
int maxTextureSize() {
  static const int size = [] {
    const int reported = host::currentGlInfo().maxTextureSize;
    return reported > 0 ? reported : 2048;
  }();
  return size;
}

class RuntimeFrameSource final : public FrameSource {
 public:
  explicit RuntimeFrameSource(PS2Runtime& runtime) : m_runtime(runtime) {}
  uint64_t vblankCount() override {
    // The kernel copies its count here at every vblank start; an atomic
    // that the main thread may read while the game thread counts.
    return m_runtime.memory.gsPrivilegedRegisters().slots[kGsSlotVblankCount].load(std::memory_order_acquire);
  }
  uint64_t gpuFrameNumber() override { return recentGpuFrameNumber(); }
  void presentGsFrame() override {
    if (m_runtime.gs) m_runtime.gs->presentGsFrame();
  }
  bool copyPresentedFrame(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) override {
    if (!m_runtime.gs) {
      rgba.clear();
      width = height = 0;
      return false;
    }
    return m_runtime.gs->copyPresentedFrame(rgba, width, height);
  }
  const uint8_t* guestRam() override { return m_runtime.memory.getRDRAM(); }

 private:
  PS2Runtime& m_runtime;
};

void growTexture(host::Texture& texture, uint32_t width, uint32_t height) {
  const int wantedWidth = int(std::min<uint32_t>(width, uint32_t(maxTextureSize())));
  const int wantedHeight = int(std::min<uint32_t>(height, uint32_t(maxTextureSize())));
  if (texture.width() >= wantedWidth && texture.height() >= wantedHeight) return;
  const int newWidth = std::max(texture.width(), wantedWidth);
  const int newHeight = std::max(texture.height(), wantedHeight);
  std::string error;
  std::optional<host::Texture> grown = host::Texture::create(newWidth, newHeight, nullptr, startupSampling(), error);
  if (!grown || !grown->valid()) return;  // the old texture stays; the picture is cropped to it
  texture = std::move(*grown);
  std::fprintf(stderr, "[ventana] textura del fotograma: %dx%d\n", newWidth, newHeight);
}

void uploadPicture(host::Texture& texture, FrameUpload& upload, uint32_t width, uint32_t height) {
  const size_t textureWidth = size_t(texture.width()), textureHeight = size_t(texture.height());
  upload.uploadBuffer.assign(textureWidth * textureHeight * 4, 0);
  const size_t rows = std::min<size_t>(textureHeight, height);
  const size_t rowBytes = std::min<size_t>(textureWidth, width) * 4;
  for (size_t row = 0; row < rows; ++row) {
    const size_t from = row * size_t(width) * 4;
    if (from + rowBytes > upload.pixels.size()) break;  // a short picture stops here
    std::memcpy(upload.uploadBuffer.data() + row * textureWidth * 4, upload.pixels.data() + from, rowBytes);
  }
  texture.update(upload.uploadBuffer.data());
}

void showPlaceholder(host::Texture& texture, FrameUpload& upload) {
  upload.uploadBuffer.resize(size_t(texture.width()) * texture.height() * 4);
  for (size_t i = 0; i < upload.uploadBuffer.size(); i += 4) {
    upload.uploadBuffer[i] = 255;
    upload.uploadBuffer[i + 1] = 0;
    upload.uploadBuffer[i + 2] = 255;
    upload.uploadBuffer[i + 3] = 255;
  }
  texture.update(upload.uploadBuffer.data());
}

}  // namespace

std::unique_ptr<FrameSource> makeRuntimeFrameSource(PS2Runtime& runtime) {
  return std::make_unique<RuntimeFrameSource>(runtime);
}

std::optional<host::Texture> makeFrameTexture(std::string& error) {
  return host::Texture::create(kInitialTextureWidth, kInitialTextureHeight, nullptr, startupSampling(), error);
}

void presentFrame(host::Texture& texture, FrameSource& source, FrameUpload& upload, FrameTrace* trace, uint32_t& width,
                  uint32_t& height) {
  // Photos and captures take the picture the player saw: the last upload.
  if (upload.pictureShown) {
    const uint32_t rowPixels = uint32_t(texture.width());
    pollCaptureRequest(upload.uploadBuffer, rowPixels, upload.lastPictureWidth, upload.lastPictureHeight,
                       source.guestRam());
    if (takePhotoRequest())
      SavePhoto(upload.uploadBuffer, rowPixels, upload.lastPictureWidth, upload.lastPictureHeight);
  }

  const uint64_t vblanks = source.vblankCount();
  const uint64_t gpuFrame = source.gpuFrameNumber();
  const bool due =
      !upload.fetchedOnce || (gpuFrame != 0 ? gpuFrame != upload.lastGpuFrame : vblanks != upload.lastVblankCount);
  if (due) {
    source.presentGsFrame();
    upload.lastVblankCount = vblanks;
    upload.lastGpuFrame = gpuFrame;
    upload.fetchedOnce = true;
  } else if (upload.pictureShown) {
    width = upload.lastPictureWidth ? upload.lastPictureWidth : kPlaceholderWidth;
    height = upload.lastPictureHeight ? upload.lastPictureHeight : kPlaceholderHeight;
    return;
  }

  upload.pixels.clear();
  uint32_t w = 0, h = 0;
  if (!source.copyPresentedFrame(upload.pixels, w, h)) {
    showPlaceholder(texture, upload);
    width = upload.lastPictureWidth = kPlaceholderWidth;
    height = upload.lastPictureHeight = kPlaceholderHeight;
    upload.pictureShown = true;
    return;
  }
  if (trace) trace->notePicture(upload.pixels, w, h);
  growTexture(texture, w, h);
  uploadPicture(texture, upload, w, h);
  // What reached the texture: a picture larger than the texture is drawn
  // from its uploaded part, never stretched from rows that are not there.
  width = upload.lastPictureWidth = std::min(w, uint32_t(texture.width()));
  height = upload.lastPictureHeight = std::min(h, uint32_t(texture.height()));
  upload.pictureShown = true;
}

std::string readTestNotice() {
  const char* path = std::getenv("VELK_AVISO_PRUEBA");
  if (!path || !*path) return {};
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (in) std::getline(in, line);
  return line;
}

void DisplayPresenter::drawPresenterOverlays(double guestFramesPerSecond) {
  State& s = *m_state;
  checkRefreshRate(s);
  if (!s.testNoticeRead) {
    s.testNotice = readTestNotice();
    s.testNoticeRead = true;
  }
  if (!s.testNotice.empty())
    drawHostNotice(s.testNotice, HostOverlayPlace::BottomCentre, 1.0f, {252, 1, 1, 255}, size_t(-1));
  if (s.current.showFps) drawHostFpsCounter(guestFramesPerSecond);
}

}  // namespace velk
