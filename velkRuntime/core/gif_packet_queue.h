#pragma once
// GifPacketQueue: the sink and packet list between guest memory's GIF paths and
// the GS device. This holds the sink and hands each packet on at once; the
// ordering of PATH1/2/3 packets arrives with the GIF path model.

#include <cstdint>
#include <functional>

class GifPacketQueue {
 public:
  using Sink = std::function<bool(const uint8_t* data, uint32_t size)>;

  void setSink(Sink sink) { m_sink = std::move(sink); }
  bool hasSink() const { return static_cast<bool>(m_sink); }
  // Hands one packet of `path` to the sink; false without a sink.
  bool push(uint32_t path, const uint8_t* data, uint32_t size);

 private:
  Sink m_sink;
};
