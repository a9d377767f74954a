// The VAAPI encoder's side of the host's picture encoder: Intel and AMD GPUs
// encode H.264 through this platform's video acceleration interface. The
// encoder takes only GPU surfaces, so the encoder gets a device opened on
// the first render node that opens, a pool of NV12 surfaces of its size, and
// each scaled picture is uploaded into a surface before it is sent.
//
// A machine without such a GPU has no render node, or none that opens: the
// open fails with a text naming what was tried, and the encoder list goes on
// with the next candidate.

#include "netplay/codecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
}

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace velk::netplay {
namespace {

// Surfaces the encoder may hold at once: the picture being uploaded, the one
// being encoded (one in flight) and spares; the reference pictures are the
// encoder's own.
constexpr int kSurfacePool = 4;

// "renderD*" entries of `folder`, in name order.
std::vector<std::string> renderNodes(const std::string& folder) {
  std::vector<std::string> nodes;
  std::error_code failure;
  for (std::filesystem::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("renderD", 0) == 0) nodes.push_back(it->path().string());
  }
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

}  // namespace

bool ImageEncoder::attachVaapiSurfaces(std::string& error) {
  const std::vector<std::string> nodes = renderNodes(m_settings.vaapiNodes);
  if (nodes.empty()) {
    error = "sin dispositivo VAAPI (ningun nodo de render en " + m_settings.vaapiNodes + ")";
    return false;
  }
  AVBufferRef* device = nullptr;
  std::string tried;
  for (const std::string& node : nodes) {
    const int result = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, node.c_str(), nullptr, 0);
    if (result >= 0) {
      m_device = node;
      break;
    }
    tried += (tried.empty() ? "" : "; ") + node + ": " + ffmpegErrorText(result);
  }
  if (device == nullptr) {
    error = "ningun dispositivo VAAPI abre (" + tried + ")";
    return false;
  }
  m_surfaces = av_hwframe_ctx_alloc(device);
  av_buffer_unref(&device);  // the surface pool keeps its own reference
  if (m_surfaces == nullptr) {
    error = "sin memoria";
    return false;
  }
  auto* pool = reinterpret_cast<AVHWFramesContext*>(m_surfaces->data);
  pool->format = AV_PIX_FMT_VAAPI;
  pool->sw_format = AV_PIX_FMT_NV12;
  pool->width = m_context->width;
  pool->height = m_context->height;
  pool->initial_pool_size = kSurfacePool;
  if (const int result = av_hwframe_ctx_init(m_surfaces); result < 0) {
    error = "superficies VAAPI de " + std::to_string(pool->width) + "x" + std::to_string(pool->height) + " en " +
            m_device + ": " + ffmpegErrorText(result);
    return false;
  }
  m_context->hw_frames_ctx = av_buffer_ref(m_surfaces);
  if (m_context->hw_frames_ctx == nullptr) {
    error = "sin memoria";
    return false;
  }
  return true;
}

bool ImageEncoder::uploadToSurface(std::string& error) {
  av_frame_unref(m_hardwareFrame);
  if (const int result = av_hwframe_get_buffer(m_surfaces, m_hardwareFrame, 0); result < 0) {
    error = "sin superficie VAAPI libre: " + ffmpegErrorText(result);
    return false;
  }
  if (const int result = av_hwframe_transfer_data(m_hardwareFrame, m_frame, 0); result < 0) {
    av_frame_unref(m_hardwareFrame);
    error = "no se puede subir la imagen a la GPU: " + ffmpegErrorText(result);
    return false;
  }
  m_hardwareFrame->color_range = m_frame->color_range;
  m_hardwareFrame->colorspace = m_frame->colorspace;
  return true;
}

}  // namespace velk::netplay
