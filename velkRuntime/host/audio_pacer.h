#pragma once
// The audio device's clock on a driver without one (audio.cpp).

#include <cstdint>

namespace velk::host {

// The pace of a sound card, for a driver that has none. SDL's "dummy" driver
// sleeps a fixed 21 ms after each callback (1024 frames at 48 kHz last
// 21.33 ms): it runs 1.6 % fast on an idle machine and slower than the card
// it stands for on a busy one, where each wake-up comes late. Two programs on
// it (a network host whose sound tap follows its device, and the guest that
// plays the stream) then drift apart by more than a playback buffer can bend
// its rate, and the guest runs dry or skips. A card's clock does not drift:
// block k is due at start + k block lengths of the steady clock. A driver
// that asks early waits for that instant; one that asks late is given the
// blocks the card has played meanwhile at once (the card kept playing), up
// to `maxBlocksBehind` of them; after a longer stall the card starts afresh,
// as a real one does after an underrun.
class AudioBlockPacer {
 public:
  AudioBlockPacer(int sampleRate, int blockFrames, int maxBlocksBehind = 8);

  struct Turn {
    std::int64_t dueNs = 0;  // when the block is due: now, or later for a driver that asks early
    int blocks = 1;          // blocks played by then, this one included
  };
  // The driver asks for a block at `nowNs`.
  Turn next(std::int64_t nowNs);

 private:
  std::int64_t dueOf(std::int64_t block) const;

  int m_rate;
  int m_blockFrames;
  int m_maxBehind;
  bool m_started = false;
  std::int64_t m_startNs = 0;
  std::int64_t m_nextBlock = 0;  // blocks handed out since the start
};

}  // namespace velk::host
