#pragma once
// PgsContext: everything one bridge context owns. The exports (exports.cpp)
// check their arguments and call into the parts: the Vulkan device
// (vulkan_device.h), the GS on the VRAM buffer (gs_renderer.h), and the
// vertical-blank step with its readback ring (readback.cpp).

#include "gs_renderer.h"
#include "vantor/pgs.h"
#include "vulkan_device.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// One scanned circuit (or the merged picture): an image of at least 1 x 1.
struct ScanResult {
  uint32_t width = 0, height = 0;
  uint32_t displayWidth = 0, displayHeight = 0;
  bool highResolution = false;
  bool field = false;
};

// A display circuit's set-up as far as where its pixels lie: the format's
// layout (0 for PSMCT32 and PSMCT24, 2 PSMCT16, 10 PSMCT16S), the buffer
// width in pages, DBX and DBY, and the video clocks a buffer pixel lasts
// when the picture is in the mode's pixels (MAGH + 1; 0 when it follows MAGH,
// one buffer column a picture column).
// ox and oy: where the circuit's display window starts in the picture;
// the layout marks the rows and columns before it as outside the window.
struct LayoutKey {
  uint32_t format = ~0u, bw = 0, dbx = 0, dby = 0, clocks = 0, ox = 0, oy = 0;
  bool operator==(const LayoutKey&) const = default;
};

// Where a display circuit's pixels lie in GS memory, in units of its format
// (words, halfwords at 16 bits) from its buffer's first page: a pixel's is its
// row's offset plus its column's (every format a display reads keeps a
// pixel's row and column in bits of their own). Rows and columns count from
// DBX and DBY, as many as a display area may have.
struct DisplayLayout {
  // As many as the overscan area has (readback.cpp: Screen).
  static constexpr uint32_t kRows = 576, kColumns = 712;
  LayoutKey key;
  std::array<uint32_t, kRows> rows{};
  std::array<uint32_t, kColumns> columns{};
};

struct ReadbackSlot {
  VulkanBuffer readback;                // the picture, read by the host when taken
  VulkanBuffer work;                    // a composition's circuits (it writes the readback buffer)
  VulkanBuffer snapshot;                // GS memory as of the step, what the scan-out reads
  VulkanBuffer layouts;                 // the circuits' DisplayLayout rows and columns the scan-out reads
  std::array<LayoutKey, 2> layoutKeys;  // what layouts holds for each circuit
  VkCommandBuffer commands = VK_NULL_HANDLE;
  std::array<VkDescriptorSet, 2> scanSets{};
  VkDescriptorSet composeSet = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  uint32_t width = 0, height = 0;
  uint32_t displayWidth = 0, displayHeight = 0;
  uint8_t fieldFlag = 0;
  uint32_t circuitMask = 0;
  uint32_t scale = 1;
  uint32_t superSampling = 1;
  uint8_t composed = 0, pending = 0;
  uint64_t sequence = 0;
};

// A finished picture taken out of its slot when the slot was needed again
// before anyone asked for it: the frame take delivers it while no newer
// picture has finished.
struct HeldPicture {
  std::vector<uint8_t> pixels;
  PgsFrame frame{};  // everything but pixels and framesDelivered
  bool held = false;
};

struct PgsContext {
  VulkanDevice device;
  VantorGs gs;
  PgsDeviceIdentity identity{};
  bool cacheInUse = false;
  std::vector<uint8_t> cacheBlob;          // the copy pgs_get_pipeline_cache returns
  std::mutex cacheBlobLock;                // pgs_get_pipeline_cache may run on the saver thread
  std::atomic<uint32_t> programsBuilt{0};  // kProgram* bits, named in the serialised cache
  uint32_t superSampling = 1;              // in force (exports.cpp: applySuperSampling)
  uint32_t highestSuperSampling = 1;
  bool textureSuperSampling = false;
  bool superSamplingExplained = false;  // the line saying why it stays x1 was written

  VulkanBuffer vram;    // GS memory, drawn by the CPU GS
  VulkanBuffer tables;  // the swizzle tables the device draws with
  // Each circuit's layout for the scan-out, made again only when its set-up
  // changes; a slot takes a copy when it holds another.
  std::array<DisplayLayout, 2> layouts;
  ComputeProgram scanProgram;
  // Pipelines of the scan-out program for the parts a scan-out needs
  // (readback.cpp: scanPipeline), built on first use; scanProgram's own
  // pipeline does everything.
  std::array<VkPipeline, 16> scanPipelines{};
  ComputeProgram composeProgram;                 // built on the first composed step
  std::array<VkPipeline, 4> composePipelines{};  // likewise (readback.cpp: composePipeline)
  std::array<ReadbackSlot, 3> slots;
  uint32_t nextSlot = 0;
  uint64_t readbackCounter = 0;
  std::vector<uint8_t> staging;  // the delivered picture
  HeldPicture held;
  PgsFrame lastFrame{};
  uint64_t framesDelivered = 0;
  PgsStats stats{};
  // VEXRA_GS_GPU_COLGAR: the device hangs after this many vertical-blank
  // steps (0: never).
  uint64_t hangAfterSteps = 0;
};

// readback.cpp
bool createScanOut(PgsContext& ctx);
bool buildComposeProgram(PgsContext& ctx);
void releaseSlots(PgsContext& ctx);
int32_t verticalBlankStep(PgsContext& ctx, const PgsPrivRegs& regs, int32_t field, uint32_t flags,
                          const PgsComposeInfo* compose);
bool takeFrame(PgsContext& ctx, bool wait);
