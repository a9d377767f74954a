// The GPU rasteriser: batches, tile lists and their submission.
#include "gpu_raster.h"

#include "raster.spv.h"
#include "raster_full.spv.h"

#include "gs/raster/gs_swizzle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kTileShift = 4;  // 16 x 16 pixels, the program's work group
constexpr uint32_t kTilesPerRow = 2048 >> kTileShift;
// A submission's limits (records; tile-list and row-span words): past them
// it goes to the device and the other upload area fills.
constexpr size_t kMaxRecords = 1 << 15;
constexpr uint64_t kMaxListEntries = 1 << 22;

struct PushConstants {
  uint32_t frameBlock, frameWidth, zBlock, zFormat, headerOffset;
  uint32_t frameShadow, zShadow, shadowMask;
  uint32_t frameLayout;
};

// The records' windows (shaders/raster.comp: kRecordWindows, the fewest
// dynamic uniform buffers every device has), each as much of a uniform buffer
// as the device lets a program see, up to 64 KiB (256 records); the start of
// a window (a multiple of 256 bytes) meets every device's offset alignment.
constexpr uint32_t kRecordWindows = 8;
constexpr uint64_t kMostWindowBytes = 64 << 10;

// GS memory, the swizzle tables, records (windows from each batch's first),
// tile lists, data, texture tables, shadows, the buffers' layouts.
constexpr uint32_t kRasterBindings = 8;
std::vector<VkDescriptorType> rasterBindings() {
  std::vector<VkDescriptorType> kinds(kRasterBindings, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
  kinds[2] = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
  kinds[7] = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  return kinds;
}
// The records' binding holds the windows.
const std::vector<uint32_t> kRasterCounts = {1, 1, kRecordWindows, 1, 1, 1, 1, 1};

uint32_t recordWindowBytes(const VulkanDevice& device) {
  const uint64_t bytes = std::min(kMostWindowBytes, device.maxUniformBufferBytes());
  return uint32_t(bytes / sizeof(GpuPrimitive) * sizeof(GpuPrimitive));
}

// The drawing program's specialisation: the sample grid, texture samples,
// the records' window in elements of four words.
std::vector<uint32_t> rasterConstants(const SampleGrid& grid, bool textures, uint32_t windowBytes) {
  return {grid.cellsX, grid.cellsY, grid.perCell, textures ? 1u : 0u, windowBytes / 16};
}

// The pages [first, last] of a buffer that the pixels [x0, x1] x [y0, y1]
// lie in: pages of 64 x 32 pixels of 32 bits, or 64 x 64 of 16 bits.
void pageSpan(uint32_t block, uint32_t width, const GpuTarget& t, uint32_t& first, uint32_t& last,
              bool sixteenBit = false) {
  const uint32_t rowShift = sixteenBit ? 6 : 5;
  first = (block >> 5) + (uint32_t(t.y0) >> rowShift) * width;
  last = (block >> 5) + (uint32_t(t.y1) >> rowShift) * width + (uint32_t(t.x1) >> 6);
}

bool spansMeet(uint32_t firstA, uint32_t lastA, uint32_t firstB, uint32_t lastB) {
  return firstA <= lastB && firstB <= lastA;
}

bool sameDepthBuffer(const GpuTarget& a, const GpuTarget& b) {
  if (a.depth == GpuDepth::Untouched || b.depth == GpuDepth::Untouched) return true;
  return a.depth == b.depth && a.zBlock == b.zBlock;
}

}  // namespace

bool drawingLayouts(std::array<uint32_t, kGpuLayoutWords>& words) {
  buildSwizzleTables();
  const uint16_t* tables[4] = {gsSwizzleTables.ct32, gsSwizzleTables.ct16, gsSwizzleTables.ct16s, gsSwizzleTables.z32};
  const uint32_t rowsPerPage[4] = {32, 64, 64, 32};
  words.fill(0);
  for (uint32_t f = 0; f < 4; ++f) {
    // A page's rows and columns from a buffer that starts on a page (the
    // tables' first block offset): a row's offset is its first pixel's, a
    // column's the distance from the row's first pixel (depth pages do not
    // start with their first pixel). Sums wrap as the program's do.
    const uint16_t* table = tables[f];
    uint32_t* rows = &words[f * 128];
    uint32_t* columns = rows + 64;
    for (uint32_t r = 0; r < rowsPerPage[f]; ++r) rows[r] = table[r * 64];
    for (uint32_t c = 0; c < 64; ++c) columns[c] = uint32_t(table[c]) - table[0];
    for (uint32_t r = 0; r < rowsPerPage[f]; ++r)
      for (uint32_t c = 0; c < 64; ++c)
        if (table[r * 64 + c] != rows[r] + columns[c]) return false;
  }
  return true;
}

GpuRasteriser::GpuRasteriser(VulkanDevice& device, const VulkanBuffer& vram, const VulkanBuffer& tables)
    : m_device(device),
      m_vram(vram),
      m_tables(tables),
      m_shadows(device),
      m_tileCounts(kTilesPerRow * kTilesPerRow, 0),
      m_windowBytes(recordWindowBytes(device)),
      m_windowRecords(m_windowBytes / uint32_t(sizeof(GpuPrimitive))),
      m_batchRecords(m_windowRecords * kRecordWindows) {
  if (!device.hasFloat64() || m_windowRecords == 0) return;
  // The PSMT8 and PSMT4 swizzle tables, two entries a word.
  buildSwizzleTables();
  constexpr uint32_t kEntries = kGsSwizzle8Entries + kGsSwizzle4Entries;
  if (!device.createBuffer(m_textureTables, kEntries * 2, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT)) return;
  uint16_t* entries = reinterpret_cast<uint16_t*>(m_textureTables.mapped);
  std::memcpy(entries, gsSwizzleTables.t8, kGsSwizzle8Entries * 2);
  std::memcpy(entries + kGsSwizzle8Entries, gsSwizzleTables.t4, kGsSwizzle4Entries * 2);
  device.flushBuffer(m_textureTables, 0, m_textureTables.size);
  std::array<uint32_t, kGpuLayoutWords> layouts;
  if (!drawingLayouts(layouts) ||
      !device.createBuffer(m_layouts, sizeof layouts, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT))
    return;
  std::memcpy(m_layouts.mapped, layouts.data(), sizeof layouts);
  device.flushBuffer(m_layouts, 0, m_layouts.size);
  // The program with texturing, points and lines is built when the first
  // primitive needs it (fullProgramsReady).
  m_program = device.createProgram(kRasterSpirv, sizeof kRasterSpirv, rasterBindings(), sizeof(PushConstants),
                                   rasterConstants(SampleGrid{}, false, m_windowBytes), kRasterCounts);
  if (!m_program) return;
  for (Upload& upload : m_uploads) {
    upload.commands = device.allocateCommandBuffer();
    upload.set = device.allocateSet(m_program);
    if (!upload.commands || !upload.set) {
      device.destroyProgram(m_program);
      return;
    }
  }
}

GpuRasteriser::~GpuRasteriser() {
  for (uint32_t i = 0; i < 2; ++i) waitUpload(i);
  for (Upload& upload : m_uploads) {
    m_device.destroyFence(upload.fence);
    m_device.destroyBuffer(upload.prims);
    m_device.destroyBuffer(upload.lists);
    m_device.destroyBuffer(upload.spans);
  }
  m_device.destroyProgram(m_program);
  m_device.destroyProgram(m_fullProgram);
  m_device.destroyProgram(m_superProgram);
  m_device.destroyProgram(m_superFullProgram);
  m_device.destroyBuffer(m_textureTables);
  m_device.destroyBuffer(m_layouts);
}

uint32_t GpuRasteriser::setSuperSampling(uint32_t factor, bool textures) {
  finish();
  const SampleGrid grid = sampleGrid(factor);
  factor = grid.samples();
  // The same again keeps the shadows.
  if (factor == m_shadows.factor() && (factor == 1 || textures == m_textureSamples)) return factor;
  m_textureSamples = textures;
  m_device.destroyProgram(m_superProgram);
  m_device.destroyProgram(m_superFullProgram);
  m_superFullFailed = false;
  m_superGrid = grid;
  if (factor > 1 && ready()) {
    m_superProgram =
        m_device.createProgram(kRasterSpirv, sizeof kRasterSpirv, rasterBindings(), sizeof(PushConstants),
                               rasterConstants(grid, textures, m_windowBytes), kRasterCounts);
    if (!m_superProgram) factor = 1;
  } else {
    factor = 1;
  }
  m_shadows.configure(factor);
  return factor;
}

// A CPU Vulkan driver takes a good part of a second to build the full
// program, so it is built on first use, at each factor: drawing without
// textures, points and lines (and a change of factor) never waits for it.
// A build that fails is not tried again until the factor changes; the
// primitives that need it stay with the CPU.
bool GpuRasteriser::fullProgramsReady() {
  auto build = [&](ComputeProgram& program, bool& failed, const SampleGrid& grid, bool textures) {
    if (!program && !failed) {
      program = m_device.createProgram(kRasterFullSpirv, sizeof kRasterFullSpirv, rasterBindings(),
                                       sizeof(PushConstants), rasterConstants(grid, textures, m_windowBytes),
                                       kRasterCounts);
      failed = !program;
    }
    return bool(program);
  };
  // A super-sampled submission may still draw some batches at the GS
  // resolution (16-bit frames, a full shadow store): it needs both.
  if (!build(m_fullProgram, m_fullFailed, SampleGrid{}, false)) return false;
  return m_shadows.factor() == 1 || build(m_superFullProgram, m_superFullFailed, m_superGrid, m_textureSamples);
}

bool GpuRasteriser::targetIsSafe(const GpuTarget& t) {
  if (t.x1 < t.x0 || t.y1 < t.y0) return true;
  if (t.x0 < 0 || t.y0 < 0 || uint32_t(t.x1) >= t.frameWidth * 64) return false;
  uint32_t frameFirst, frameLast;
  pageSpan(t.frameBlock, t.frameWidth, t, frameFirst, frameLast, t.frameLayout != 0);
  if (frameLast > 511) return false;
  const bool reads = t.readFirst <= t.readLast;
  if (reads && spansMeet(t.readFirst, t.readLast, frameFirst, frameLast)) return false;
  if (t.depth == GpuDepth::Untouched) return true;
  uint32_t depthFirst, depthLast;
  pageSpan(t.zBlock, t.frameWidth, t, depthFirst, depthLast);
  if (reads && spansMeet(t.readFirst, t.readLast, depthFirst, depthLast)) return false;
  return depthLast <= 511 && !spansMeet(depthFirst, depthLast, frameFirst, frameLast);
}

bool GpuRasteriser::tryAdd(const GpuPrimitive& record, const GpuTarget& target, const std::vector<uint32_t>& data,
                           const GpuPalette& palette) {
  if (!ready() || !targetIsSafe(target)) return false;
  if ((record.words[0] & (kGpuTexturedFlag | kGpuPixelsFlag)) && !fullProgramsReady()) return false;
  const bool empty = target.x1 < target.x0 || target.y1 < target.y0;
  if (empty) return true;  // covers no pixel: nothing to draw
  const uint64_t entries = uint64_t((target.x1 >> kTileShift) - (target.x0 >> kTileShift) + 1) *
                           uint64_t((target.y1 >> kTileShift) - (target.y0 >> kTileShift) + 1);
  const bool newPalette =
      palette.entries && (palette.entries != m_palette.entries || palette.generation != m_palette.generation ||
                          palette.key != m_palette.key);
  if (m_spans.size() + data.size() + (newPalette ? 256 : 0) > kMaxListEntries) submit();
  if (m_open) {
    GpuTarget merged = m_batch;
    bool fits = merged.frameBlock == target.frameBlock && merged.frameWidth == target.frameWidth &&
                merged.frameLayout == target.frameLayout && sameDepthBuffer(merged, target);
    if (fits) {
      if (merged.depth == GpuDepth::Untouched) {
        merged.depth = target.depth;
        merged.zBlock = target.zBlock;
      }
      merged.x0 = std::min(merged.x0, target.x0);
      merged.x1 = std::max(merged.x1, target.x1);
      merged.y0 = std::min(merged.y0, target.y0);
      merged.y1 = std::max(merged.y1, target.y1);
      if (target.readFirst <= target.readLast) {
        const bool reads = merged.readFirst <= merged.readLast;
        merged.readFirst = reads ? std::min(merged.readFirst, target.readFirst) : target.readFirst;
        merged.readLast = reads ? std::max(merged.readLast, target.readLast) : target.readLast;
      }
      fits = targetIsSafe(merged);
    }
    fits = fits && m_records.size() - m_batchFirst < m_batchRecords;
    if (fits && m_records.size() < kMaxRecords && m_lists.size() + m_batchEntries + entries <= kMaxListEntries) {
      m_batch = merged;
    } else {
      closeBatch();
    }
  }
  if (!m_open) {
    if (m_records.size() >= kMaxRecords || m_lists.size() + entries > kMaxListEntries) submit();
    m_open = true;
    m_batch = target;
    m_batchFirst = uint32_t(m_records.size());
    m_batchEntries = 0;
    m_batchFull = false;
  }
  m_records.push_back(record);
  if (!data.empty()) {
    m_records.back().words[kGpuSpanWord] = uint32_t(m_spans.size());
    m_spans.insert(m_spans.end(), data.begin(), data.end());
  }
  if (palette.entries) {
    // A submission starts without palettes (m_palette is cleared with it).
    if (palette.entries != m_palette.entries || palette.generation != m_palette.generation ||
        palette.key != m_palette.key) {
      m_palette = palette;
      m_paletteOffset = uint32_t(m_spans.size());
      m_spans.insert(m_spans.end(), palette.entries, palette.entries + 256);
    }
    m_records.back().words[kGpuPaletteWord] = m_paletteOffset;
  }
  m_batchEntries += entries;
  ++m_primitivesDrawn;
  if (record.words[0] & kGpuTexturedFlag) ++m_texturedDrawn;
  if (record.words[0] & (kGpuTexturedFlag | kGpuPixelsFlag)) m_batchFull = true;
  return true;
}

// The open batch's tile headers and lists, by counting: how many primitives
// each tile has, where its list starts, then the lists in submission order.
void GpuRasteriser::closeBatch() {
  if (!m_open) return;
  m_open = false;
  const uint32_t end = uint32_t(m_records.size());
  auto tileRange = [&](uint32_t index, uint32_t& tx0, uint32_t& tx1, uint32_t& ty0, uint32_t& ty1) {
    const uint32_t* w = m_records[index].words;
    tx0 = w[1] >> kTileShift;
    tx1 = w[2] >> kTileShift;
    ty0 = w[3] >> kTileShift;
    ty1 = w[4] >> kTileShift;
  };
  m_touched.clear();
  for (uint32_t i = m_batchFirst; i < end; ++i) {
    uint32_t tx0, tx1, ty0, ty1;
    tileRange(i, tx0, tx1, ty0, ty1);
    for (uint32_t ty = ty0; ty <= ty1; ++ty)
      for (uint32_t tx = tx0; tx <= tx1; ++tx) {
        uint32_t& count = m_tileCounts[ty * kTilesPerRow + tx];
        if (count++ == 0) m_touched.push_back(ty * kTilesPerRow + tx);
      }
  }
  if (m_touched.empty()) return;
  const uint32_t headerOffset = uint32_t(m_lists.size());
  uint32_t cursor = headerOffset + uint32_t(m_touched.size()) * 3;
  m_lists.resize(cursor);
  for (size_t n = 0; n < m_touched.size(); ++n) {
    const uint32_t tile = m_touched[n];
    uint32_t* header = &m_lists[headerOffset + n * 3];
    header[0] = (tile % kTilesPerRow) | (tile / kTilesPerRow) << 16;
    header[1] = cursor;
    header[2] = 0;
    cursor += m_tileCounts[tile];
    m_tileCounts[tile] = uint32_t(n);  // from here on: the tile's header number
  }
  m_lists.resize(cursor);
  for (uint32_t i = m_batchFirst; i < end; ++i) {
    uint32_t tx0, tx1, ty0, ty1;
    tileRange(i, tx0, tx1, ty0, ty1);
    for (uint32_t ty = ty0; ty <= ty1; ++ty)
      for (uint32_t tx = tx0; tx <= tx1; ++tx) {
        uint32_t* header = &m_lists[headerOffset + m_tileCounts[ty * kTilesPerRow + tx] * 3];
        m_lists[header[1] + header[2]++] = i - m_batchFirst;  // numbered from the batch's first
      }
  }
  for (uint32_t tile : m_touched) m_tileCounts[tile] = 0;
  Dispatch d;
  d.frameBlock = m_batch.frameBlock;
  d.frameWidth = m_batch.frameWidth;
  d.frameLayout = m_batch.frameLayout;
  d.zBlock = m_batch.zBlock;
  d.depth = uint32_t(m_batch.depth);
  d.headerOffset = headerOffset;
  d.recordFirst = m_batchFirst;
  d.tiles = uint32_t(m_touched.size());
  d.full = m_batchFull;
  // 16-bit frames are drawn at the GS resolution: their pixels share words.
  if (m_shadows.factor() > 1 && m_batch.frameLayout == 0) {
    // The shadows hold the batch's rows to the end of its last tile; without
    // room for the frame's the batch is drawn at the GS resolution.
    const uint32_t rows = ((uint32_t(m_batch.y1) >> kTileShift) + 1) << kTileShift;
    Shadow frame, depth;
    if (m_shadows.ensure(m_batch.frameBlock, m_batch.frameWidth, ShadowKind::Colour, rows, frame)) {
      d.superSampled = true;
      d.frameShadow = uint32_t(frame.offsetWords);
      d.shadowMask = 1;
      if (m_batch.depth != GpuDepth::Untouched &&
          m_shadows.ensure(m_batch.zBlock, m_batch.frameWidth, ShadowKind::Depth, rows, depth)) {
        d.zShadow = uint32_t(depth.offsetWords);
        d.shadowMask |= 2;
      }
    }
  }
  m_dispatches.push_back(d);
}

bool GpuRasteriser::waitUpload(uint32_t index) {
  if (!m_inFlight[index]) return true;
  m_inFlight[index] = false;
  return m_device.waitFence(m_uploads[index].fence, FenceMode::Block) == FenceWait::Signalled;
}

void GpuRasteriser::submit() {
  closeBatch();
  if (m_records.empty()) return;
  const uint32_t index = m_next;
  m_next ^= 1;
  waitUpload(index);
  Upload& upload = m_uploads[index];
  const uint64_t primBytes = m_records.size() * sizeof(GpuPrimitive);
  // The last batch's windows reach past the last record.
  const uint64_t primBufferBytes = primBytes + uint64_t(m_windowBytes) * kRecordWindows;
  const uint64_t listBytes = std::max<size_t>(m_lists.size(), 1) * 4;
  const uint64_t spanBytes = std::max<size_t>(m_spans.size(), 1) * 4;
  bool ok = true;
  if (!upload.prims.buffer || upload.prims.size < primBufferBytes)
    ok = m_device.createBuffer(upload.prims, std::max<uint64_t>(primBufferBytes, 128 << 10),
                               VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  if (ok && (!upload.lists.buffer || upload.lists.size < listBytes))
    ok = m_device.createBuffer(upload.lists, std::max<uint64_t>(listBytes, 256 << 10),
                               VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
  if (ok && (!upload.spans.buffer || upload.spans.size < spanBytes))
    ok = m_device.createBuffer(upload.spans, std::max<uint64_t>(spanBytes, 64 << 10),
                               VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
  const VulkanFunctions& vk = m_device.vk();
  VkCommandBuffer commands = upload.commands;
  if (ok) {
    std::memcpy(upload.prims.mapped, m_records.data(), primBytes);
    if (!m_lists.empty()) std::memcpy(upload.lists.mapped, m_lists.data(), m_lists.size() * 4);
    if (!m_spans.empty()) std::memcpy(upload.spans.mapped, m_spans.data(), m_spans.size() * 4);
    m_device.flushBuffer(upload.spans, 0, spanBytes);
    m_device.flushBuffer(upload.prims, 0, primBytes);
    m_device.flushBuffer(upload.lists, 0, listBytes);
    m_device.flushBuffer(m_vram, 0, m_vram.size);  // what the CPU drew before

    // Without super-sampling the shadows' binding is never read: GS memory stands in.
    const VulkanBuffer* shadows = m_shadows.buffer().buffer ? &m_shadows.buffer() : &m_vram;
    const VulkanBuffer* buffers[kRasterBindings] = {&m_vram,         &m_tables,        &upload.prims,
                                                    &upload.lists,   &upload.spans,    &m_textureTables,
                                                    shadows,         &m_layouts};
    const std::vector<VkDescriptorType> kinds = rasterBindings();
    VkDescriptorBufferInfo infos[kRasterBindings];
    VkDescriptorBufferInfo windows[kRecordWindows];
    VkWriteDescriptorSet writes[kRasterBindings];
    for (uint32_t b = 0; b < kRasterBindings; ++b) {
      infos[b] = {buffers[b]->buffer, 0, VK_WHOLE_SIZE};
      writes[b] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
      writes[b].dstSet = upload.set;
      writes[b].dstBinding = b;
      writes[b].descriptorCount = kRasterCounts[b];
      writes[b].descriptorType = kinds[b];
      writes[b].pBufferInfo = &infos[b];
    }
    // The windows start where each dispatch puts them (dynamic offsets).
    for (VkDescriptorBufferInfo& window : windows) window = {upload.prims.buffer, 0, m_windowBytes};
    writes[2].pBufferInfo = windows;
    vk.vkUpdateDescriptorSets(m_device.device(), kRasterBindings, writes, 0, nullptr);
    vk.vkResetCommandBuffer(commands, 0);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    ok = vk.vkBeginCommandBuffer(commands, &begin) == VK_SUCCESS;
  }
  if (ok) {
    // Each batch sees what the batches (and submissions) before it wrote,
    // and the windows of records from its first on.
    const ComputeProgram* bound = nullptr;
    for (const Dispatch& d : m_dispatches) {
      const ComputeProgram* program =
          d.superSampled ? (d.full ? &m_superFullProgram : &m_superProgram) : (d.full ? &m_fullProgram : &m_program);
      if (program != bound) {
        bound = program;
        vk.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, program->pipeline);
      }
      uint32_t starts[kRecordWindows];
      for (uint32_t w = 0; w < kRecordWindows; ++w)
        starts[w] = (d.recordFirst + w * m_windowRecords) * uint32_t(sizeof(GpuPrimitive));
      vk.vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, program->layout, 0, 1, &upload.set,
                                 kRecordWindows, starts);
      memoryBarrier(vk, commands, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
                    VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
      const PushConstants push{d.frameBlock,  d.frameWidth, d.zBlock,     d.depth,      d.headerOffset,
                               d.frameShadow, d.zShadow,    d.shadowMask, d.frameLayout};
      vk.vkCmdPushConstants(commands, program->layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, &push);
      vk.vkCmdDispatch(commands, d.tiles, 1, 1);
    }
    memoryBarrier(vk, commands, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT | VK_ACCESS_HOST_WRITE_BIT,
                  VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT);
    ok = vk.vkEndCommandBuffer(commands) == VK_SUCCESS;
  }
  if (ok) {
    m_device.destroyFence(upload.fence);
    upload.fence = m_device.createFence();
    ok = upload.fence && m_device.submit(commands, upload.fence);
  }
  m_inFlight[index] = ok;
  if (ok && !m_reported) {
    m_reported = true;
    std::fprintf(stderr, "[gs:gpu] dibujo: primer lote en el dispositivo (%zu primitivas)\n", m_records.size());
  }
  m_records.clear();
  m_spans.clear();
  m_palette = {};
  m_lists.clear();
  m_dispatches.clear();
  // A full store starts again once the device is done with what it was given.
  if (m_shadows.full()) m_shadows.reset();
}

void GpuRasteriser::finish() {
  submit();
  for (uint32_t i = 0; i < 2; ++i) waitUpload(i);
  m_device.invalidateBuffer(m_vram);
}
