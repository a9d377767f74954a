#pragma once
// VantorGs: the bridge's GS. Our own GS device and software renderer draw into
// GS memory that lives in one host-visible Vulkan buffer, in the software
// GS's layout, so the GPU scans out exactly the bytes the CPU drew.
//
// GIF data arrives per path; each path keeps the bytes of a tag whose data
// has not fully arrived, so a packet may be split anywhere across transfers.
// Resetting a path hands what it holds of a cut tag to the GS (a real GS has
// taken those quadwords already) and starts the path on a new tag.
//
// The software renderer draws with band workers (VELK_GS_HILOS, as the
// program's own software GS); with the drawing switch on, the sprites and
// triangles the device draws exactly go to the GPU rasteriser instead
// (draw_backend.h). finish() returns once everything handed over is in GS
// memory, and every reader of the memory calls it first.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class DrawBackend;
class GS;
class ShadowStore;
class VulkanDevice;
struct VulkanBuffer;

// Whether sprites and triangles the device can draw exactly are drawn on it
// (the rest, and everything when not, by the software GS): VELK_GS_GPU_DIBUJO
// "1" on, "0" off; unset, on for a graphics card and off for a device that is
// the CPU itself (lavapipe), where the software GS's band workers are faster
// than the same CPU emulating a GPU.
bool gpuDrawingChosen(bool deviceOnTheCpu);

class VantorGs {
 public:
  VantorGs();
  ~VantorGs();
  VantorGs(const VantorGs&) = delete;
  VantorGs& operator=(const VantorGs&) = delete;

  // Binds the GS to 4 MiB of GS memory (the mapped VRAM buffer).
  void initialize(uint8_t* vram);
  // Draws on the device from here on, into the VRAM buffer; false (and
  // everything stays on the CPU) when the device cannot.
  bool enableGpuDrawing(VulkanDevice& device, const VulkanBuffer& vram, const VulkanBuffer& tables);
  // Primitives drawn so far by the device and by the CPU.
  uint64_t gpuPrimitives() const;
  uint64_t gpuTexturedPrimitives() const;
  uint64_t cpuPrimitives() const;
  bool drawsOnGpu() const;
  // Super-sampling of what the device draws: the factor in force (1 while
  // everything is drawn on the CPU) and the shadows the scan-out reads.
  uint32_t setSuperSampling(uint32_t factor, bool textures);
  const ShadowStore* shadowStore() const;
  void gifTransfer(uint32_t path, const uint8_t* data, uint64_t bytes);
  void writeRegister(uint32_t reg, uint64_t value);
  void resetPath(uint32_t path);
  // Local-to-host data of the open transfer; missing bytes read as 0.
  void readTransferFifo(uint8_t* destination, uint32_t quadwords);
  void finish();

 private:
  std::unique_ptr<GS> m_gs;
  DrawBackend* m_backend = nullptr;  // owned by m_gs
  std::array<uint64_t, 20> m_privileged{};
  std::array<std::vector<uint8_t>, 4> m_pathBytes;
};

// Bytes of the whole tags at the start of data (tag and its data), for the
// tag forms the GS parses: PACKED, REGLIST (padded to a quadword), IMAGE;
// FLG 3 carries no data.
uint64_t completeGifTagBytes(const uint8_t* data, uint64_t bytes);
