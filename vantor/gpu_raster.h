#pragma once
// GpuRasteriser: draws sprites and triangles, flat, shaded and textured, and
// points and lines (as lists of their pixels) on the Vulkan device, with the compute program shaders/raster.comp,
// straight into the GS memory buffer (the software GS's layout), byte for byte as the software GS would.
//
// Primitives are gathered into batches: a batch draws into one frame buffer
// (one layout) and one depth buffer, and covers only pixels whose frame
// pixels and depth words are all distinct (16-bit pixels sharing a word are
// written with atomics, each its own half); the pages its textures are read from are pages it does
// not write (tryAdd refuses a primitive that would break either; the caller
// then closes the batch or draws on the CPU). A batch becomes one
// dispatch over the 16 x 16 tiles it touches; each tile lists its primitives
// in submission order, and the program reads the batch's records through
// windows of a uniform buffer (2048 records on most devices), so a batch
// holds no more than that. Batches go to the device in submissions of up to two
// at a time (two upload areas), each ended by a fence.
//
// Ordering with the CPU: submit() hands everything gathered to the device;
// finish() also waits until the device has written it all into GS memory.
// The caller finishes before any CPU access to GS memory and makes CPU
// drawing complete before submit.
//
// Super-sampling (setSuperSampling): each batch draws into the shadows of
// its frame and depth buffers (shadow_store.h), several samples per pixel,
// and GS memory receives the resolved pixels.
//
// Threading: one thread (the bridge's caller) uses an instance.

#include "shadow_store.h"
#include "vulkan_device.h"

#include <array>
#include <cstdint>
#include <vector>

struct GsPrimitive;
struct GsPrimitiveSetup;
struct GsTex0;

// One primitive as the program reads it (shaders/raster.comp names the words).
inline constexpr uint32_t kGpuRecordWords = 64;
// Where the primitive's data starts: a triangle's row spans, a textured
// sprite's texel columns and rows.
inline constexpr uint32_t kGpuSpanWord = 26;
inline constexpr uint32_t kGpuPaletteWord = 45;    // where its palette starts
inline constexpr uint32_t kGpuTexturedFlag = 256;  // in word 0
inline constexpr uint32_t kGpuPixelsFlag = 512;    // a point or a line: a list of pixels
inline constexpr uint32_t kGpuCt24Flag = 1024;     // into a PSMCT24 frame (a 32-bit batch)
// A triangle's row spans: first pixel | last pixel << 16; this one is empty.
inline constexpr uint32_t kGpuEmptyRow = 1;
struct GpuPrimitive {
  uint32_t words[kGpuRecordWords] = {};
};

// The depth formats of a batch.
enum class GpuDepth : uint32_t { Z32 = 0, Z24 = 1, Untouched = 2 };

// Where one primitive draws, the pixels it may touch, and the pages of GS
// memory its texture is read from (none when readFirst > readLast). The
// frame's layout: 0 for PSMCT32 and PSMCT24 (32-bit words), 2 PSMCT16,
// 10 PSMCT16S (two pixels a word).
struct GpuTarget {
  uint32_t frameBlock = 0, frameWidth = 1, zBlock = 0;
  uint32_t frameLayout = 0;
  GpuDepth depth = GpuDepth::Untouched;
  int32_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
  uint32_t readFirst = 1, readLast = 0;
};

// A palettised texture's finished palette (256 RGBA8 entries) and what
// identifies it: equal identities hold equal entries.
struct GpuPalette {
  const uint32_t* entries = nullptr;
  uint64_t generation = 0, key = 0;
};

// A sprite's words: its edges in sixteenths of a pixel (left and top
// inclusive, right and bottom exclusive), and the pixels it covers whole
// (the box the GS itself draws, scissored).
inline constexpr uint32_t kGpuSpriteEdgesWord = 15, kGpuSpriteBoxWord = 19;

// The GPU's answer to one primitive from the GS: its record, target and data
// (a triangle's span of every row from its first to its last; a textured
// sprite's texel columns, then rows; a point's or line's pixels), or false when the software GS must
// draw it (other formats, states the program does not carry out). The setup
// is the software GS's own, texture part included. With `sampledEdges` (the
// rasteriser super-samples) a sprite's target reaches the pixels its edges
// cross past the whole pixels.
bool describeGpuPrimitive(const GsPrimitive& primitive, const GsPrimitiveSetup& setup, GpuPrimitive& record,
                          GpuTarget& target, std::vector<uint32_t>& data, bool sampledEdges = false);

// The texture part of a record (gpu_texture.cpp): the texture's words, the
// pages it is read from, and a sprite's texel columns and rows. False when
// the program cannot sample it (formats, addresses past the end of GS memory).
bool describeGpuTexture(const GsPrimitiveSetup& setup, const GsTex0& tex0, GpuPrimitive& record, GpuTarget& target,
                        std::vector<uint32_t>& data);

// Where the drawing program finds a frame or depth buffer's pixels in a
// page: for PSMCT32, PSMCT16, PSMCT16S and PSMZ32 (128 words each) the
// offsets of a page's rows (64 words), then of its columns (64), from the
// software GS's swizzle tables; a pixel's place is its row's plus its
// column's. False if a table is not made that way (the device then draws
// nothing).
inline constexpr uint32_t kGpuLayoutWords = 4 * 128;
bool drawingLayouts(std::array<uint32_t, kGpuLayoutWords>& words);

class GpuRasteriser {
 public:
  GpuRasteriser(VulkanDevice& device, const VulkanBuffer& vram, const VulkanBuffer& tables);
  ~GpuRasteriser();
  GpuRasteriser(const GpuRasteriser&) = delete;
  GpuRasteriser& operator=(const GpuRasteriser&) = delete;

  // False when the device cannot run the program (no 64-bit floats, or it
  // failed to build); the caller then draws everything on the CPU.
  bool ready() const { return bool(m_program); }
  // A target every one of whose pixels owns its words, and that reads its
  // texture from none of the pages it writes (see above).
  static bool targetIsSafe(const GpuTarget& target);

  // Adds the primitive to the open batch, opening a new batch when the
  // target's buffers differ. False when even a batch of its own could not
  // draw it, or it needs texturing, points or lines and the device could not
  // build that program (the primitive is then not added).
  // A palettised texture's palette goes with the record (once per submission
  // for each identity).
  bool tryAdd(const GpuPrimitive& record, const GpuTarget& target, const std::vector<uint32_t>& data,
              const GpuPalette& palette = {});
  bool idle() const { return m_records.empty() && !m_inFlight[0] && !m_inFlight[1]; }
  bool pending() const { return !m_records.empty(); }
  void submit();
  void finish();

  uint64_t primitivesDrawn() const { return m_primitivesDrawn; }
  uint64_t texturedDrawn() const { return m_texturedDrawn; }

  // Draws with that many samples per pixel from now on (1, 2, 4, 8 or 16;
  // with textures, texture and colour sampled per sample too), after
  // everything gathered is drawn; every shadow starts afresh. Returns the
  // factor in force: 1 when the device cannot build the program (the one
  // with texturing, points and lines is built on first use).
  uint32_t setSuperSampling(uint32_t factor, bool textures);
  uint32_t superSampling() const { return m_shadows.factor(); }
  const ShadowStore& shadows() const { return m_shadows; }

 private:
  struct Dispatch {
    uint32_t frameBlock = 0, frameWidth = 0, frameLayout = 0, zBlock = 0, depth = 0, headerOffset = 0, tiles = 0;
    uint32_t recordFirst = 0;  // the batch's first record in the submission
    bool full = false;  // the program with texturing, points and lines
    bool superSampled = false;
    uint32_t frameShadow = 0, zShadow = 0, shadowMask = 0;
  };
  struct Upload {
    VulkanBuffer prims, lists, spans;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
  };

  void closeBatch();
  bool waitUpload(uint32_t index);
  // The programs with texturing, points and lines for the factor in force,
  // built on first use; false when the device could not build them.
  bool fullProgramsReady();

  VulkanDevice& m_device;
  const VulkanBuffer& m_vram;
  const VulkanBuffer& m_tables;
  VulkanBuffer m_textureTables;                       // PSMT8 and PSMT4 swizzle tables
  VulkanBuffer m_layouts;                             // drawingLayouts
  ComputeProgram m_program, m_fullProgram;            // without and with texturing, points and lines
  ComputeProgram m_superProgram, m_superFullProgram;  // the same, super-sampled
  bool m_fullFailed = false, m_superFullFailed = false;
  SampleGrid m_superGrid;
  ShadowStore m_shadows;
  bool m_textureSamples = false;
  std::array<Upload, 2> m_uploads;
  std::array<bool, 2> m_inFlight{};
  uint32_t m_next = 0;

  // What is gathered for the next submission.
  std::vector<GpuPrimitive> m_records;
  std::vector<uint32_t> m_spans;  // the primitives' data: row spans, texel columns and rows, palettes
  std::vector<uint32_t> m_lists;  // per closed batch: its tile headers, then its tile lists
  std::vector<Dispatch> m_dispatches;
  // The palette last added to this submission and where it starts.
  GpuPalette m_palette;
  uint32_t m_paletteOffset = 0;
  // The open batch: its buffers, the pixels it covers and the pages it reads,
  // its first record and the tile-list entries it will need.
  bool m_open = false;
  GpuTarget m_batch;
  uint32_t m_batchFirst = 0;
  bool m_batchFull = false;
  uint64_t m_batchEntries = 0;
  std::vector<uint32_t> m_tileCounts;  // 128 x 128 tiles
  std::vector<uint32_t> m_touched;
  // The program sees a batch's records through windows of a uniform
  // buffer: a batch holds at most what they do.
  uint32_t m_windowBytes = 0, m_windowRecords = 0, m_batchRecords = 0;

  uint64_t m_primitivesDrawn = 0, m_texturedDrawn = 0;
  bool m_reported = false;  // the first submission's line was written
};
