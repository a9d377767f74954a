// Pacing measurements, fed once per pass of the host loop: the guest
// frame-rate meter (pictures the game flips to, from the display-buffer
// registers) and the frame trace of VELK_TRAZA_FOTOGRAMAS (frozen pictures,
// a report a second, and a CSV row per changed picture).

#include "present.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace velk {
namespace {

// Only these low nine bits decide whether a display buffer moved; a write that alters other bits
// of the register is not taken as a flip.
constexpr uint64_t kFrameBaseMask = 0x1FF;  // DISPFB's FBP field
// The divisors 48 and 64 in frameLumaGrid are twice these counts, and notePicture divides by their
// product, 768, so all of them must change together.
constexpr int kGridRows = 24, kGridColumns = 32;

}  // namespace

double secondsSinceProgramStart() {
  return static_cast<double>(host::steadyNanoseconds() - host::startNanoseconds()) * 1e-9;
}

bool GuestFrameRateMeter::sample(uint64_t changeCount, uint64_t dispfb1, uint64_t dispfb2, uint8_t pmode, double now) {
  if (haveSample && changeCount > lastChangeCount) {
    // Each circuit whose base moved counts one, so a game that flips both registers per picture
    // gives 2. If the change count then rose from 10 to 14, that is 4 / 2 = 2 frames.
    const uint32_t changed =
        (((dispfb1 ^ lastDispfb1) & kFrameBaseMask) ? 1u : 0u) + (((dispfb2 ^ lastDispfb2) & kFrameBaseMask) ? 1u : 0u);
    // The divisor is remembered, so a later sample whose bases match the previous ones still
    // converts its changes with the last learned value.
    if (changed > 0) {
      changesPerFrame = changed;
    } else if (changesPerFrame == 0) {
      // Nothing to learn from: count one change per enabled read circuit.
      changesPerFrame = std::max(1u, uint32_t(pmode & 1) + uint32_t((pmode >> 1) & 1));
    }
    frames += double(changeCount - lastChangeCount) / double(changesPerFrame);
  }
  // Stored even when the count did not rise: after a counter restarts lower, nothing is added and
  // counting resumes from the new value.
  lastChangeCount = changeCount;
  lastDispfb1 = dispfb1;
  lastDispfb2 = dispfb2;
  haveSample = true;
  if (!rateStarted) {
    baseTime = now;
    baseFrames = frames;
    rateStarted = true;
    return false;
  }
  // Dividing by the real elapsed time keeps late samples correct: 75 frames over 1.25 s give 60.
  if (now - baseTime < 1.0) return false;
  rate = (frames - baseFrames) / (now - baseTime);
  baseTime = now;
  baseFrames = frames;
  return true;
}

// The first call only sets the starting times. Later calls leave lastGuestGap nonzero only on a
// pass that brought a changed picture, which is what endPass relies on.
void FrameTimeStats::addFrame(double now, bool changedPicture) {
  lastGuestGap = 0;
  if (!started) {
    started = true;
    startTime = lastTime = lastGuestTime = now;
    haveGuestFrame = changedPicture;
    hostFramesSinceGuest = 0;
    return;
  }
  const double interval = (now - lastTime) * 1000.0;
  lastTime = now;
  ++hostFrames;
  sumMs += interval;
  sumSquaresMs += interval * interval;
  maxMs = std::max(maxMs, interval);
  // Counted before the picture test, so a picture that changes on every pass falls in bucket 1 and
  // one that changes on every second pass in bucket 2.
  ++hostFramesSinceGuest;
  if (!changedPicture) return;
  ++guestFrames;
  if (haveGuestFrame) ++histogram[int(hostFramesSinceGuest)];
  lastGuestGap = now - lastGuestTime;
  longestGuestGap = std::max(longestGuestGap, lastGuestGap);
  haveGuestFrame = true;
  lastGuestTime = now;
  hostFramesSinceGuest = 0;
}

bool FrameTimeStats::takeReport(double period, FrameTimeReport& report) {
  if (!started || lastTime - startTime < period || hostFrames == 0) return false;
  report.duration = lastTime - startTime;
  report.hostFrames = int(hostFrames);
  report.guestFrames = int(guestFrames);
  report.histogram = histogram;
  report.meanMs = sumMs / hostFrames;
  // Rounding can push the variance slightly below zero, and the root would then be NaN. Intervals
  // of 10 and 20 ms give 250 - 225 = 25, a deviation of 5 ms.
  report.stdDevMs = std::sqrt(std::max(0.0, sumSquaresMs / hostFrames - report.meanMs * report.meanMs));
  report.maxMs = maxMs;
  // A picture still frozen at the end of the period counts too.
  report.longestGuestGapMs = std::max(longestGuestGap, lastTime - lastGuestTime) * 1000.0;
  // lastGuestTime and hostFramesSinceGuest are kept, so a freeze that crosses two reports is still
  // measured at its full length.
  startTime = lastTime;
  hostFrames = guestFrames = 0;
  sumMs = sumSquaresMs = maxMs = longestGuestGap = 0;
  histogram.clear();
  return true;
}

uint64_t framePictureHash(const std::vector<uint8_t>& pixels) {
  uint64_t hash = 0x9E37'79B9'7F4A'7C15ull;
  const size_t words = pixels.size() / 8;
  for (size_t i = 0; i < words; ++i) {
    uint64_t word;
    std::memcpy(&word, pixels.data() + 8 * i, 8);  // little-endian host
    hash = (hash ^ word) * 1099511628211ull;
  }
  return hash ^ uint64_t(pixels.size());
}

std::vector<uint8_t> frameLumaGrid(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height) {
  std::vector<uint8_t> grid;
  if (width == 0 || height == 0 || pixels.size() < size_t(width) * height * 4) return grid;
  grid.resize(kGridRows * kGridColumns);
  for (uint32_t r = 0; r < kGridRows; ++r) {
    // Samples the middle of each cell and stays inside the picture: with 448 rows, r = 0 reads row
    // 9 and r = 23 reads row 438.
    const uint32_t y = (2 * r + 1) * height / 48;
    for (uint32_t c = 0; c < kGridColumns; ++c) {
      const uint32_t x = (2 * c + 1) * width / 64;
      const uint8_t* p = pixels.data() + (size_t(y) * width + x) * 4;
      // The weights add up to 256, so white stays 255 and the result fits a byte.
      grid[r * kGridColumns + c] = uint8_t((77 * p[0] + 150 * p[1] + 29 * p[2]) / 256);
    }
  }
  return grid;
}

FrameTrace::FrameTrace(bool on, std::string csvPath, std::function<double()> clock)
    : m_on(on), m_csvPath(std::move(csvPath)), m_clock(std::move(clock)), m_previousGrid(kGridRows * kGridColumns, 0) {}

FrameTrace::~FrameTrace() {
  if (m_csv) std::fclose(m_csv);
}

void FrameTrace::notePicture(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height) {
  if (!m_on) return;
  const uint64_t hash = framePictureHash(pixels);
  m_frameChanged = hash != m_lastHash;
  m_lastHash = hash;
  if (!m_csvTried) {
    // Set before opening, so a path that cannot be opened is not tried again for every picture.
    m_csvTried = true;
    if (!m_csvPath.empty()) {
      m_csv = std::fopen(m_csvPath.c_str(), "w");
      if (m_csv) std::fputs("t,diferencia\n", m_csv);
    }
  }
  if (!m_csv || !m_frameChanged) return;
  const std::vector<uint8_t> grid = frameLumaGrid(pixels, width, height);
  if (grid.empty()) return;
  uint32_t sum = 0;
  for (size_t i = 0; i < grid.size(); ++i) sum += uint32_t(std::abs(int(grid[i]) - int(m_previousGrid[i])));
  m_previousGrid = grid;
  // The sum over 768 cells becomes a mean difference per cell, from 0 to 255; the first row is
  // measured against an all-zero grid.
  std::fprintf(m_csv, "%.4f,%.2f\n", m_clock(), double(sum) / 768.0);
  std::fflush(m_csv);
}

void FrameTrace::endPass(uint64_t displayChanges, uint64_t vblanks, std::FILE* out) {
  if (!m_on) return;
  if (!m_baselines) {
    m_baselines = true;
    m_displayBaseline = displayChanges;
    m_vblankBaseline = vblanks;
  }
  const double t = m_clock();
  m_stats.addFrame(t, m_frameChanged);
  // Cleared once consumed, so a pass in which notePicture is not called counts as an unchanged
  // picture.
  m_frameChanged = false;
  // The line appears when a freeze of 100 ms or more ends, not while it lasts.
  if (m_stats.lastGuestGap >= 0.1) {
    std::ostringstream line;  // the time in the stream's default form
    line << "[velk:congelada] t=" << t << " ms=" << static_cast<long long>(m_stats.lastGuestGap * 1000.0) << "\n";
    std::fputs(line.str().c_str(), out);
  }
  FrameTimeReport report;
  if (!m_stats.takeReport(1.0, report)) return;
  const double d = report.duration;
  char buffer[256];
  std::snprintf(buffer, sizeof buffer,
                "[velk:fotogramas] t=%.3f ventana/s=%.1f dtMedio=%.2f dtDesv=%.2f dtMax=%.1f imagenes/s=%.1f "
                "vsync/s=%.1f cambiosDispfb/s=%.1f congeladaMax=%.0f refrescos=",
                t, report.hostFrames / d, report.meanMs, report.stdDevMs, report.maxMs, report.guestFrames / d,
                double(vblanks - m_vblankBaseline) / d, double(displayChanges - m_displayBaseline) / d,
                report.longestGuestGapMs);
  // The histogram has no fixed length, so it is appended outside the buffer; "2:30" means 30
  // pictures that each came two passes after the one before.
  std::string line = buffer;
  for (const auto& [frames, count] : report.histogram)
    line += std::to_string(frames) + ":" + std::to_string(count) + " ";
  line += "\n";
  std::fputs(line.c_str(), out);
  std::fflush(out);
  // Moved only after a report, so the next differences cover the same period as its duration.
  m_displayBaseline = displayChanges;
  m_vblankBaseline = vblanks;
}

}  // namespace velk
