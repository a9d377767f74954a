// The 21 exported functions: argument checks, counters, and the calls into
// the device, the GS and the readback ring.
#include "context.h"
#include "pipeline_cache.h"
#include "shadow_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#define PGS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void setError(char* error, uint64_t size, const char* text) {
  // A null or zero-sized buffer means the caller wants no text. Longer messages are cut to fit,
  // and snprintf still ends them with a zero byte.
  if (!error || size == 0) return;
  std::snprintf(error, size_t(size), "%s", text);
}

bool validRange(uint64_t offset, uint64_t size) {
  // Compares by subtraction because offset + size could wrap round 64 bits and pass. An offset
  // equal to PGS_VRAM_BYTES leaves room for 0 bytes, so no non-empty range starts there.
  return size != 0 && offset <= PGS_VRAM_BYTES && size <= PGS_VRAM_BYTES - offset;
}

// Anything but 2, 4, 8 or 16 means no super-sampling.
uint32_t normaliseFactor(uint32_t factor) {
  return factor == 2 || factor == 4 || factor == 8 || factor == 16 ? factor : 1;
}

// Super-sampling is done by the device's drawing: the factor asked for,
// clamped to the context's highest, or 1 (said once) while the CPU draws.
uint32_t applySuperSampling(PgsContext& ctx, uint32_t asked, bool textures) {
  // Clamped before it is normalised: 16 asked with a highest of 4 gives 4, and 3 asked with a
  // highest of 8 gives 1, not 2.
  const uint32_t factor = normaliseFactor(std::min(asked, ctx.highestSuperSampling));
  // Tests what was asked, not factor: while the CPU draws, the highest is 1, so factor has already
  // lost the request.
  if (normaliseFactor(asked) > 1 && !ctx.gs.drawsOnGpu() && !ctx.superSamplingExplained) {
    ctx.superSamplingExplained = true;
    std::fprintf(stderr,
                 "[gs:gpu] supersampling x%u pedido, pero el GS del puente dibuja en la CPU (lo hace el dibujo en el "
                 "dispositivo, VELK_GS_GPU_DIBUJO=1): se queda en x1\n",
                 normaliseFactor(asked));
  }
  // Drawing queued so far is completed under the old factor before the change.
  ctx.gs.finish();
  // The factor returned is the one in force. It can be lower than the one passed, since the
  // rasteriser falls back to 1 when it cannot build its super-sampling program.
  ctx.superSampling = ctx.gs.setSuperSampling(factor, textures);
  ctx.textureSuperSampling = textures && ctx.superSampling > 1;
  return ctx.superSampling;
}

// A step that scheduled nothing because the device is lost says so.
int32_t stepResult(const PgsContext& ctx, int32_t scheduled) {
  // Only a step that scheduled nothing is replaced by the error; with a working device its 0 stays
  // 0, so the caller can tell the two apart.
  return scheduled == 0 && ctx.device.lost() ? PGS_DEVICE_LOST : scheduled;
}

void destroyContext(PgsContext* ctx) {
  // Needs the live context, so it comes before the delete. pgs_create also gets here when it stops
  // halfway, so this must cope with slots that were not set up yet.
  releaseSlots(*ctx);
  delete ctx;  // the device goes last, with the GS before it
}

}  // namespace

PGS_EXPORT int32_t pgs_api_version(void) { return PGS_API_VERSION; }

PGS_EXPORT PgsContext* pgs_create(const PgsCreateInfo* info, char* error, uint64_t errorSize) {
  // Emptied first, so that after a success the caller reads an empty string and not old buffer
  // contents.
  if (error && errorSize) error[0] = 0;
  {
    // Loads the loader once on its own, only so that its absence gets a different message from a
    // missing device.
    VulkanFunctions probe;
    if (!loadVulkanLoader(probe)) {
      setError(error, errorSize, "no Vulkan loader (libvulkan.so.1)");
      return nullptr;
    }
  }
  // A failed allocation gives null here instead of an exception passing through the C interface.
  PgsContext* ctx = new (std::nothrow) PgsContext;
  if (!ctx) {
    setError(error, errorSize, "no Vulkan device");
    return nullptr;
  }
  if (!ctx->device.create()) {
    setError(error, errorSize, "no Vulkan device");
    destroyContext(ctx);
    return nullptr;
  }
  ctx->device.identity(ctx->identity);
  // A hung driver on demand, to try out what follows a lost device.
  if (const char* hang = std::getenv("VEXRA_GS_GPU_COLGAR")) ctx->hangAfterSteps = std::strtoull(hang, nullptr, 10);
  // A real GPU is always chosen before the CPU (vulkan_device.cpp): a CPU
  // device here is the only kind the machine has.
  const bool haveInfo = info && info->size >= sizeof(PgsCreateInfo);
  // An info that is null or shorter than this struct counts as absent as a whole: a CPU device is
  // accepted, no cache blob is read, and super-sampling is fixed at 1.
  if (haveInfo && (info->flags & PGS_CREATE_REFUSE_CPU_DEVICE) && ctx->device.onTheCpu()) {
    setError(error, errorSize, (PGS_ERROR_CPU_DEVICE_ONLY + ctx->device.deviceName()).c_str());
    destroyContext(ctx);
    return nullptr;
  }

  // A cache blob is taken only from the very device and driver that made it.
  CacheEnvelope blob;
  if (haveInfo && info->cacheData && info->cacheSize && info->vendorID == ctx->identity.vendorID &&
      info->deviceID == ctx->identity.deviceID && info->driverVersion == ctx->identity.driverVersion &&
      std::memcmp(info->pipelineCacheUUID, ctx->identity.pipelineCacheUUID, 16) == 0)
    readCacheEnvelope(info->cacheData, info->cacheSize, blob);
  // Failure here is not fatal: the context works on, and the two cache getters below report
  // nothing.
  ctx->cacheInUse = ctx->device.createPipelineCache(blob.driverData, size_t(blob.driverBytes));

  uint32_t asked = 1;
  bool dynamic = false, textures = false;
  if (haveInfo) {
    asked = info->superSampling;
    dynamic = info->flags & PGS_CREATE_DYNAMIC_SUPERSAMPLING;
    textures = info->flags & PGS_CREATE_TEXTURE_SUPERSAMPLING;
  }
  if (!createScanOut(*ctx)) {
    setError(error, errorSize, "vantor GS init failed");
    destroyContext(ctx);
    return nullptr;
  }
  // What the last run used is built now, not on the first frame that needs it.
  if (blob.programs & kProgramCompose) buildComposeProgram(*ctx);
  // The GS draws straight into the mapped bytes of the buffer that enableGpuDrawing passes on, so
  // both sides share one GS memory.
  ctx->gs.initialize(ctx->vram.mapped);
  if (gpuDrawingChosen(ctx->device.onTheCpu())) {
    if (ctx->gs.enableGpuDrawing(ctx->device, ctx->vram, ctx->tables)) {
      // These bits go into the header of the cache blob that pgs_get_pipeline_cache hands out.
      ctx->programsBuilt |= kProgramRaster;
      std::fprintf(stderr,
                   "[gs:gpu] dibujo en %s: puntos, lineas, sprites y triangulos en PSMCT32/24/16/16S, sin textura o "
                   "con texturas "
                   "PSMCT32/24/16/16S, PSMT8/4/8H/4HL/4HH (el resto, en la CPU)\n",
                   ctx->device.deviceName().c_str());
    } else {
      std::fprintf(stderr,
                   "[gs:gpu] dibujo en el dispositivo, pero %s no puede dibujar (sin coma flotante de 64 bits): "
                   "se dibuja en la CPU\n",
                   ctx->device.deviceName().c_str());
    }
  }
  // The device's drawing super-samples up to what its storage buffers hold.
  const uint32_t deviceHighest = ctx->gs.drawsOnGpu() ? ShadowStore::highestFactor(ctx->device) : 1;
  // Must follow the choice of who draws and precede applySuperSampling, which clamps to it. With a
  // device highest of 8 and 2 asked, a dynamic context can later go up to 8, a fixed one no
  // further than 2.
  ctx->highestSuperSampling = dynamic ? deviceHighest : normaliseFactor(std::min(asked, deviceHighest));
  applySuperSampling(*ctx, asked, textures);
  return ctx;
}

PGS_EXPORT void pgs_destroy(PgsContext* ctx) {
  if (!ctx) return;
  // Submits the batches still open, so that the wait below covers them too.
  ctx->gs.finish();
  if (ctx->gs.drawsOnGpu())
    std::fprintf(stderr, "[gs:gpu] dibujo: %llu primitivas en el dispositivo (%llu con textura), %llu en la CPU\n",
                 static_cast<unsigned long long>(ctx->gs.gpuPrimitives()),
                 static_cast<unsigned long long>(ctx->gs.gpuTexturedPrimitives()),
                 static_cast<unsigned long long>(ctx->gs.cpuPrimitives()));
  // Vulkan objects must not be destroyed while the device still uses them.
  ctx->device.waitIdle();
  destroyContext(ctx);
}

PGS_EXPORT const char* pgs_device_name(PgsContext* ctx) { return ctx ? ctx->device.deviceName().c_str() : ""; }

PGS_EXPORT void pgs_get_device_identity(PgsContext* ctx, PgsDeviceIdentity* out) {
  if (!out) return;
  if (!ctx) {
    std::memset(out, 0, sizeof *out);
    return;
  }
  *out = ctx->identity;
}

// The size at this moment only: the cache can grow before it is fetched, so the size from
// pgs_get_pipeline_cache is the one that goes with the data.
PGS_EXPORT uint64_t pgs_get_pipeline_cache_size(PgsContext* ctx) {
  if (!ctx || !ctx->cacheInUse) return 0;
  const uint64_t driverBytes = ctx->device.cacheSize();
  return driverBytes ? kCacheEnvelopeBytes + driverBytes : 0;
}

// The pointer is into the context's own blob: it holds until the next call, which may resize or
// rewrite it, or until pgs_destroy. The lock covers the building of the blob, not the caller's
// reading of it.
PGS_EXPORT const void* pgs_get_pipeline_cache(PgsContext* ctx, uint64_t* size) {
  if (size) *size = 0;
  if (!ctx || !size || !ctx->cacheInUse) return nullptr;
  std::lock_guard<std::mutex> lock(ctx->cacheBlobLock);
  // Size and contents come from separate calls, and a cache that grows in between no longer fits.
  // A failed copy therefore asks for the size again, a bounded number of times; giving up leaves
  // *size at 0.
  for (int attempt = 0; attempt < 64; ++attempt) {
    const uint64_t driverBytes = ctx->device.cacheSize();
    if (driverBytes == 0) return nullptr;
    ctx->cacheBlob.resize(kCacheEnvelopeBytes + driverBytes);
    if (ctx->device.serialiseCache(ctx->cacheBlob.data() + kCacheEnvelopeBytes, driverBytes)) {
      writeCacheEnvelopeHeader(ctx->cacheBlob.data(), ctx->programsBuilt.load(), driverBytes);
      *size = ctx->cacheBlob.size();
      return ctx->cacheBlob.data();
    }
  }
  return nullptr;
}

PGS_EXPORT void pgs_gif_transfer(PgsContext* ctx, uint32_t path, const void* data, uint64_t bytes) {
  if (!ctx || !data || path > 3 || bytes < 16) return;
  // Only whole 16-byte quadwords go on: of 40 bytes, 32 are counted and sent, and the last 8 are
  // dropped.
  const uint64_t whole = bytes & ~uint64_t(15);
  ++ctx->stats.gifTransfers;
  ctx->stats.gifBytes += whole;
  ctx->gs.gifTransfer(path, static_cast<const uint8_t*>(data), whole);
}

PGS_EXPORT void pgs_write_register(PgsContext* ctx, uint32_t reg, uint64_t value) {
  if (!ctx || reg > 127) return;
  ctx->gs.writeRegister(reg, value);
}

PGS_EXPORT void pgs_reset_gif_path(PgsContext* ctx, uint32_t path) {
  if (!ctx || path > 3) return;
  ctx->gs.resetPath(path);
}

// The GS draws on the CPU; flushing lets its band workers finish.
PGS_EXPORT void pgs_flush(PgsContext* ctx) {
  if (ctx) ctx->gs.finish();
}

PGS_EXPORT const void* pgs_map_vram_read(PgsContext* ctx, uint64_t offset, uint64_t size) {
  if (!ctx || !validRange(offset, size)) return nullptr;
  ++ctx->stats.vramMaps;
  // The pointer is to live GS memory, not a copy, so pending drawing has to land first, and later
  // drawing shows through it.
  ctx->gs.finish();
  return ctx->vram.mapped + offset;
}

PGS_EXPORT void* pgs_map_vram_write(PgsContext* ctx, uint64_t offset, uint64_t size) {
  if (!ctx || !validRange(offset, size)) return nullptr;
  ++ctx->stats.vramMaps;
  // Drawing still queued could otherwise read the caller's new bytes or overwrite them.
  ctx->gs.finish();
  return ctx->vram.mapped + offset;
}

PGS_EXPORT void pgs_end_vram_write(PgsContext* ctx, uint64_t offset, uint64_t size) {
  if (!ctx || !validRange(offset, size)) return;
  // Makes the caller's writes visible to the device, so it is called after writing, with the range
  // that was written.
  ctx->device.flushBuffer(ctx->vram, offset, size);
}

PGS_EXPORT void pgs_read_transfer_fifo(PgsContext* ctx, void* destination, uint32_t quadwords) {
  if (!ctx || !destination || quadwords == 0) return;
  // Widened before multiplying: 0x10000000 quadwords times 16 would wrap to 0 in 32 bits.
  ctx->stats.fifoBytes += uint64_t(quadwords) * 16;
  ctx->gs.readTransferFifo(static_cast<uint8_t*>(destination), quadwords);
}

PGS_EXPORT int32_t pgs_vsync(PgsContext* ctx, const PgsPrivRegs* regs, int32_t field, uint32_t flags) {
  if (!ctx || !regs) return 0;
  return stepResult(*ctx, verticalBlankStep(*ctx, *regs, field, flags, nullptr));
}

PGS_EXPORT int32_t pgs_vsync_composed(PgsContext* ctx, const PgsPrivRegs* regs, int32_t field, uint32_t flags,
                                      const PgsComposeInfo* compose) {
  if (!ctx || !regs || !compose || compose->size < sizeof(PgsComposeInfo)) return 0;
  const uint32_t enabled = uint32_t(regs->PMODE) & 3;
  // Each circuit asked for must be enabled in PMODE: with enabled = 1, a mask of 1 passes, while 2
  // and 3 are refused.
  if (compose->circuitMask == 0 || (compose->circuitMask & ~enabled)) return 0;
  // Accepts 1 to 2048 with one comparison: 2048 gives 2047 and passes, while an unsigned 0 wraps
  // to the largest value and is refused.
  if (compose->width - 1 >= 2048 || compose->height - 1 >= 2048) return 0;
  return stepResult(*ctx, verticalBlankStep(*ctx, *regs, field, flags, compose));
}

PGS_EXPORT int32_t pgs_get_frame(PgsContext* ctx, int32_t wait, PgsFrame* out) {
  if (!ctx || !out) return 0;
  // Without a frame, out keeps its old contents, so the caller must check the result before
  // reading it.
  if (!takeFrame(*ctx, wait != 0)) return 0;
  *out = ctx->lastFrame;
  return 1;
}

PGS_EXPORT void pgs_get_stats(PgsContext* ctx, PgsStats* out) {
  if (ctx && out) *out = ctx->stats;
}

PGS_EXPORT uint32_t pgs_set_quality(PgsContext* ctx, uint32_t superSampling, uint32_t flags) {
  if (!ctx) return 0;
  // The texture flag is taken afresh on each call, so leaving it out turns texture super-sampling
  // off. The result is the factor in force, which may be below the one asked for.
  return applySuperSampling(*ctx, superSampling, flags & PGS_CREATE_TEXTURE_SUPERSAMPLING);
}

// 0 means no context; a context without super-sampling gives 1.
PGS_EXPORT uint32_t pgs_get_super_sampling(PgsContext* ctx) { return ctx ? ctx->superSampling : 0; }
