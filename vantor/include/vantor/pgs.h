/* The C interface of libvantor.so, the GPU GS bridge.
 *
 * The program loads the library at run time (dlopen beside the executable),
 * resolves the 21 functions below by name, refuses any library whose
 * pgs_api_version is not PGS_API_VERSION, and from then on feeds it GIF data,
 * GS register writes and one vertical-blank step per displayed field; it reads
 * back finished pictures, the GS memory and local-to-host transfer data, and
 * keeps the Vulkan pipeline cache on disk between runs.
 *
 * Records are little-endian with natural alignment on a 64-bit target; their
 * sizes and offsets are part of the interface (checked below). A record that
 * begins with `size` is used only when `size` reaches its minimum.
 *
 * Every function taking a context accepts null and then does nothing and
 * returns 0, null or "". Calls on one context come from one thread at a time,
 * except pgs_get_pipeline_cache_size and pgs_get_pipeline_cache, which a second
 * thread (the program's cache saver) may call at any time. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PGS_API_VERSION 5
#define PGS_VRAM_BYTES 0x400000u

/* pgs_vsync flags: bits 0 to 5 are scan-out switches, bit 6 reads the enabled
 * circuits back one by one, stacked in one picture (circuit 1 on top). */
#define PGS_SCAN_PROGRESSIVE 0x01u
#define PGS_SCAN_OVERSCAN 0x02u
#define PGS_SCAN_ANTI_BLUR 0x04u
#define PGS_SCAN_KEEP_OFFSETS 0x08u
#define PGS_SCAN_FOLLOW_MAGH 0x10u
#define PGS_SCAN_HIGH_RESOLUTION 0x20u
#define PGS_SCAN_SEPARATE_CIRCUITS 0x40u
#define PGS_SCAN_DEFAULT 0x11u

/* pgs_vsync and pgs_vsync_composed answer this in place of 0 once the device
 * is lost (the driver said so, or a fence did not signal within the wait
 * limit): the context takes no step and delivers no picture again, and the
 * caller's own GS has to take over. */
#define PGS_DEVICE_LOST (-1)

/* PgsCreateInfo.flags */
#define PGS_CREATE_DYNAMIC_SUPERSAMPLING 0x1u
#define PGS_CREATE_TEXTURE_SUPERSAMPLING 0x2u
/* Refuse a device that is the CPU itself (VK_PHYSICAL_DEVICE_TYPE_CPU, the
 * only kind left on a machine without a graphics card): pgs_create then fails
 * with PGS_ERROR_CPU_DEVICE_ONLY followed by the device's name. */
#define PGS_CREATE_REFUSE_CPU_DEVICE 0x4u
#define PGS_ERROR_CPU_DEVICE_ONLY "only a CPU Vulkan device: "

typedef struct PgsContext PgsContext;

typedef struct PgsCreateInfo {
  uint32_t size; /* 56 */
  uint32_t superSampling;
  uint32_t flags;
  uint32_t vendorID; /* identity of the device that produced cacheData */
  uint32_t deviceID;
  uint32_t driverVersion;
  uint8_t pipelineCacheUUID[16];
  const void* cacheData;
  uint64_t cacheSize;
} PgsCreateInfo;

typedef struct PgsDeviceIdentity {
  uint32_t vendorID;
  uint32_t deviceID;
  uint32_t driverVersion;
  uint8_t pipelineCacheUUID[16];
} PgsDeviceIdentity;

typedef struct PgsPrivRegs {
  uint64_t PMODE, SMODE1, SMODE2, DISPFB1, DISPLAY1, DISPFB2, DISPLAY2, EXTBUF, EXTDATA, EXTWRITE, BGCOLOR;
} PgsPrivRegs;

typedef struct PgsComposeInfo {
  uint32_t size;        /* 36 */
  uint32_t circuitMask; /* bit 0 circuit 1, bit 1 circuit 2; within PMODE's enable bits */
  uint32_t mode;        /* bit 0: circuit 1 is 16-bit colour; bit 1: circuit 2 */
  uint32_t width;       /* picture size, 1 to 2048 */
  uint32_t height;
  uint32_t width1; /* display areas of the circuits in the picture */
  uint32_t width2;
  uint32_t height1;
  uint32_t height2;
} PgsComposeInfo;

typedef struct PgsFrame {
  const uint8_t* pixels; /* width x height RGBA8, rows packed; owned by the context */
  uint32_t width;
  uint32_t height;
  uint32_t displayWidth;
  uint32_t displayHeight;
  uint32_t fieldFlag;
  uint32_t reserved;
  uint64_t framesDelivered; /* this one included */
  uint32_t circuitMask;     /* 0: the merged scan-out */
  uint32_t composed;
  uint64_t sequence; /* readback number, from 1 */
  uint32_t scale;
  uint32_t superSampling;
} PgsFrame;

typedef struct PgsStats {
  uint64_t gifBytes, gifTransfers, vsyncs, framesRead, fifoBytes, vramMaps;
} PgsStats;

#ifdef __cplusplus
#define PGS_STATIC_ASSERT static_assert
#else
#define PGS_STATIC_ASSERT _Static_assert
#endif
PGS_STATIC_ASSERT(sizeof(PgsCreateInfo) == 56, "PgsCreateInfo layout");
PGS_STATIC_ASSERT(offsetof(PgsCreateInfo, cacheData) == 40, "PgsCreateInfo layout");
PGS_STATIC_ASSERT(sizeof(PgsDeviceIdentity) == 28, "PgsDeviceIdentity layout");
PGS_STATIC_ASSERT(sizeof(PgsPrivRegs) == 88, "PgsPrivRegs layout");
PGS_STATIC_ASSERT(sizeof(PgsComposeInfo) == 36, "PgsComposeInfo layout");
PGS_STATIC_ASSERT(sizeof(PgsFrame) == 64, "PgsFrame layout");
PGS_STATIC_ASSERT(offsetof(PgsFrame, framesDelivered) == 32, "PgsFrame layout");
PGS_STATIC_ASSERT(offsetof(PgsFrame, sequence) == 48, "PgsFrame layout");
PGS_STATIC_ASSERT(sizeof(PgsStats) == 48, "PgsStats layout");

/* The 21 functions, in the order the program's table holds them; PGS_EXPORTS
 * names each once so that the loader and the tests walk one list. */
#define PGS_EXPORTS(X)                                                                                         \
  X(pgs_api_version, int32_t, (void))                                                                          \
  X(pgs_create, PgsContext*, (const PgsCreateInfo* info, char* error, uint64_t errorSize))                     \
  X(pgs_destroy, void, (PgsContext * ctx))                                                                     \
  X(pgs_device_name, const char*, (PgsContext * ctx))                                                          \
  X(pgs_get_device_identity, void, (PgsContext * ctx, PgsDeviceIdentity * out))                                \
  X(pgs_get_pipeline_cache_size, uint64_t, (PgsContext * ctx))                                                 \
  X(pgs_get_pipeline_cache, const void*, (PgsContext * ctx, uint64_t * size))                                  \
  X(pgs_gif_transfer, void, (PgsContext * ctx, uint32_t path, const void* data, uint64_t bytes))               \
  X(pgs_write_register, void, (PgsContext * ctx, uint32_t reg, uint64_t value))                                \
  X(pgs_reset_gif_path, void, (PgsContext * ctx, uint32_t path))                                               \
  X(pgs_flush, void, (PgsContext * ctx))                                                                       \
  X(pgs_map_vram_read, const void*, (PgsContext * ctx, uint64_t offset, uint64_t size))                        \
  X(pgs_map_vram_write, void*, (PgsContext * ctx, uint64_t offset, uint64_t size))                             \
  X(pgs_end_vram_write, void, (PgsContext * ctx, uint64_t offset, uint64_t size))                              \
  X(pgs_read_transfer_fifo, void, (PgsContext * ctx, void* destination, uint32_t quadwords))                   \
  X(pgs_vsync, int32_t, (PgsContext * ctx, const PgsPrivRegs* regs, int32_t field, uint32_t flags))            \
  X(pgs_vsync_composed, int32_t,                                                                               \
    (PgsContext * ctx, const PgsPrivRegs* regs, int32_t field, uint32_t flags, const PgsComposeInfo* compose)) \
  X(pgs_get_frame, int32_t, (PgsContext * ctx, int32_t wait, PgsFrame * out))                                  \
  X(pgs_get_stats, void, (PgsContext * ctx, PgsStats * out))                                                   \
  X(pgs_set_quality, uint32_t, (PgsContext * ctx, uint32_t superSampling, uint32_t flags))                     \
  X(pgs_get_super_sampling, uint32_t, (PgsContext * ctx))

#define PGS_DECLARE(name, result, params) result name params;
PGS_EXPORTS(PGS_DECLARE)
#undef PGS_DECLARE

#define PGS_POINTER_TYPE(name, result, params) typedef result(*name##_fn) params;
PGS_EXPORTS(PGS_POINTER_TYPE)
#undef PGS_POINTER_TYPE

#ifdef __cplusplus
}
#endif
