// Super-sampling, high-resolution scan-out and texture super-sampling: what
// the environment asks for, what the bridge accepted, and changes while the
// game runs (from the options menu).
#include "gs/gpu_backend_impl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> g_ignoredReported{false};

bool exactly(const char* value, const char* text) { return value && std::strcmp(value, text) == 0; }

}  // namespace

// Only the exact texts count: "4" gives x4, while "3", "04" or an unset variable leave the default
// factor.
GSGpuQuality requestedGpuQuality() {
  GSGpuQuality q;
  const char* factor = std::getenv("VELK_GS_SSAA");
  for (uint32_t f : {2u, 4u, 8u, 16u})
    if (exactly(factor, std::to_string(f).c_str())) q.superSampling = f;
  q.highResolution = exactly(std::getenv("VELK_GS_ALTA_RES"), "1");
  q.textureSuperSampling = exactly(std::getenv("VELK_GS_SSAA_TEXTURAS"), "1");
  return q;
}

// The default quality returns before the flag is touched, so only a real message uses up the
// single report per process.
void warnGpuQualityIgnored() {
  const GSGpuQuality q = requestedGpuQuality();
  if (q == GSGpuQuality{}) return;
  if (g_ignoredReported.exchange(true)) return;
  std::fprintf(stderr,
               "[gs:gpu] supersampling = %u y alta_resolucion = %d son del GS por GPU: con el GS de CPU no se usan\n",
               q.superSampling, q.highResolution ? 1 : 0);
}

// `factor` is what the bridge granted, which may differ from what was wanted. Runs on the worker,
// at start-up and from SetQuality. The flag bit is changed with atomic or/and, so the other
// scan-out flags keep their values.
GSGpuQuality GSGpuBackend::Impl::applyQuality(const GSGpuQuality& wanted, uint32_t factor) {
  GSGpuQuality result;
  result.superSampling = factor;
  // The CPU composition of separate circuits works at the GS resolution.
  result.highResolution = wanted.highResolution && !cpuCompose;
  // With a granted factor of 1, texture super-sampling is reported as off even if it was asked
  // for.
  result.textureSuperSampling = wanted.textureSuperSampling && factor > 1;
  if (result.highResolution)
    scanOutFlags.fetch_or(PGS_SCAN_HIGH_RESOLUTION);
  else
    scanOutFlags.fetch_and(~PGS_SCAN_HIGH_RESOLUTION);
  std::lock_guard<std::mutex> lock(qualityMutex);
  currentQuality = result;
  return result;
}

// Returns a copy without waiting for the worker, so a change still in the queue does not show yet.
GSGpuQuality GSGpuBackend::GetQuality() const {
  std::lock_guard<std::mutex> lock(m_impl->qualityMutex);
  return m_impl->currentQuality;
}

// The change takes its turn in the queue: packets queued earlier are still drawn at the old
// quality. Capturing locals by reference works because runOnWorker returns only after the closure
// has run.
GSGpuQuality GSGpuBackend::SetQuality(const GSGpuQuality& wanted) {
  GSGpuQuality result{1, false, false};
  Impl& impl = *m_impl;
  impl.runOnWorker([&] {
    const uint32_t factor =
        impl.api.pgs_set_quality(impl.context, wanted.superSampling, wanted.textureSuperSampling ? 2 : 0);
    result = impl.applyQuality(wanted, factor);
  });
  std::fprintf(stderr, "[gs:gpu] calidad: supersampling x%u (pedido x%u), alta_resolucion=%d, texturas=%d\n",
               result.superSampling, wanted.superSampling, result.highResolution ? 1 : 0,
               result.textureSuperSampling ? 1 : 0);
  return result;
}
