#pragma once
// Tones found in captured sound: the stretches where one channel is heard
// (10 ms windows whose peak passes a threshold), each with its pitch from
// rising zero crossings and its levels. The tests compare these with what
// the register values that made the sound ask for.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tone_test {

inline constexpr uint32_t kWindow = 480;  // 10 ms at 48 kHz

struct Tone {
  size_t first = 0, end = 0;  // frames [first, end)
  double frequency = 0;       // Hz: the median of 50 ms pieces of the stretch's middle 80 %
  int peak = 0;               // the largest magnitude of the stretch
  int headPeak = 0;           // of its first and last 50 ms
  int tailPeak = 0;
  double seconds() const { return static_cast<double>(end - first) / 48'000.0; }
};

inline int peakOf(const std::vector<int16_t>& s, size_t from, size_t to) {
  int p = 0;
  for (size_t i = from; i < to && i < s.size(); ++i) p = std::max(p, std::abs(static_cast<int>(s[i])));
  return p;
}

// Hz from the first to the last rising zero crossing in [from, to), each
// placed between its two samples; 0 with fewer than two crossings.
inline double crossingFrequency(const std::vector<int16_t>& s, size_t from, size_t to) {
  double firstAt = -1, lastAt = -1;
  int count = 0;
  for (size_t i = from + 1; i < to && i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      const double at = static_cast<double>(i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]);
      if (firstAt < 0) firstAt = at;
      lastAt = at;
      ++count;
    }
  }
  if (count < 2) return 0;
  return (count - 1) * 48'000.0 / (lastAt - firstAt);
}

// The median of crossingFrequency over 50 ms pieces of [from, to): a cut
// inside the stretch (a fade and a jump of the sound stream) spoils only
// the piece it falls in.
inline double medianFrequency(const std::vector<int16_t>& s, size_t from, size_t to) {
  constexpr size_t kPiece = 2'400;
  std::vector<double> pieces;
  for (size_t at = from; at + kPiece <= to; at += kPiece) pieces.push_back(crossingFrequency(s, at, at + kPiece));
  if (pieces.empty()) return crossingFrequency(s, from, to);
  std::sort(pieces.begin(), pieces.end());
  return pieces[pieces.size() / 2];
}

// Every stretch of at least `minWindows` windows louder than `threshold`.
inline std::vector<Tone> findTones(const std::vector<int16_t>& s, int threshold = 1000, size_t minWindows = 3) {
  std::vector<Tone> tones;
  size_t start = 0;
  bool inside = false;
  const size_t windows = s.size() / kWindow;
  for (size_t w = 0; w <= windows; ++w) {
    const bool loud = w < windows && peakOf(s, w * kWindow, (w + 1) * kWindow) > threshold;
    if (loud && !inside) {
      start = w;
      inside = true;
    } else if (!loud && inside) {
      inside = false;
      if (w - start < minWindows) continue;
      Tone t;
      t.first = start * kWindow;
      t.end = w * kWindow;
      const size_t margin = (t.end - t.first) / 10;
      t.frequency = medianFrequency(s, t.first + margin, t.end - margin);
      t.peak = peakOf(s, t.first, t.end);
      t.headPeak = peakOf(s, t.first, t.first + 5 * kWindow);
      t.tailPeak = peakOf(s, t.end - 5 * kWindow, t.end);
      tones.push_back(t);
    }
  }
  return tones;
}

// One channel of interleaved frames.
inline std::vector<int16_t> channel(const std::vector<int16_t>& frames, int which, int channels = 2) {
  std::vector<int16_t> out;
  out.reserve(frames.size() / channels);
  for (size_t i = static_cast<size_t>(which); i < frames.size(); i += channels) out.push_back(frames[i]);
  return out;
}

}  // namespace tone_test
