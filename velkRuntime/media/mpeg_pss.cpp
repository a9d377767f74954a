// The PSS demultiplexer's walk over pack headers and PES packets.

#include "mpeg_pss.h"

#include <algorithm>

namespace velk::media {
namespace {

// A 33-bit timestamp as MPEG systems code it: 3 + 15 + 15 bits, each group
// followed by a marker bit, in five bytes.
int64_t readTimestamp(const uint8_t* b) {
  return (static_cast<int64_t>((b[0] >> 1) & 7) << 30) | (static_cast<int64_t>(b[1]) << 22) |
         (static_cast<int64_t>(b[2] >> 1) << 15) | (static_cast<int64_t>(b[3]) << 7) | (b[4] >> 1);
}

// Index of the first 00 00 01 at or after `from` that has a fourth byte.
std::optional<size_t> findStartCode(const uint8_t* bytes, size_t size, size_t from) {
  for (size_t i = from; i + 3 < size; ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) return i;
  }
  return std::nullopt;
}

// System packets that carry nothing for the player: system header, program
// stream map, padding, private stream 2, ECM/EMM, DSM-CC, ITU-T H.222 type E
// and the program stream directory.
bool isSkippedStream(uint8_t id) {
  switch (id) {
    case 0xBB: case 0xBC: case 0xBE: case 0xBF: case 0xF0: case 0xF1: case 0xF2: case 0xF8: case 0xFF:
      return true;
    default:
      return false;
  }
}

bool isVideoStream(uint8_t id) { return id >= 0xE0 && id <= 0xEF; }
bool isAudioStream(uint8_t id) { return id == 0xBD || (id >= 0xC0 && id <= 0xDF); }

}  // namespace

PesHeader mpegParsePesHeader(const uint8_t* b, uint32_t n) {
  PesHeader header;
  header.headerLength = n;
  if (n <= 6) return header;
  if (n >= 9 && (b[6] & 0xC0) == 0x80) {
    // MPEG-2: flags in byte 7, header data length in byte 8.
    header.headerLength = std::min<uint32_t>(b[8] + 9u, n);
    const unsigned flags = b[7] >> 6;
    if ((flags == 2 || flags == 3) && header.headerLength >= 14) header.pts = readTimestamp(b + 9);
    if (flags == 3 && header.headerLength >= 19) header.dts = readTimestamp(b + 14);
    return header;
  }
  // MPEG-1: stuffing, then optional buffer fields, then the timestamp byte.
  uint32_t index = 6;
  while (index < n && b[index] == 0xFF) ++index;
  if (index < n && (b[index] & 0xC0) == 0x40 && index + 1 < n) index += 2;
  if (index >= n) return header;
  const uint8_t c = b[index];
  if ((c & 0xF0) == 0x20 && index + 5 <= n) {
    header.pts = readTimestamp(b + index);
    header.headerLength = index + 5;
  } else if ((c & 0xF0) == 0x30 && index + 10 <= n) {
    header.pts = readTimestamp(b + index);
    header.dts = readTimestamp(b + index + 5);
    header.headerLength = index + 10;
  } else {
    header.headerLength = std::min<uint32_t>(index + (c == 0x0F ? 1u : 0u), n);
  }
  return header;
}

void PssPending::append(const uint8_t* data, uint32_t count, uint32_t firstGuestAddress) {
  bytes.insert(bytes.end(), data, data + count);
  addresses.reserve(addresses.size() + count);
  for (uint32_t i = 0; i < count; ++i) addresses.push_back(firstGuestAddress + i);
}

void PssPending::consume(size_t count) {
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size())));
  if (addresses.size() < count) {
    addresses.clear();
  } else {
    addresses.erase(addresses.begin(), addresses.begin() + static_cast<std::ptrdiff_t>(count));
  }
}

void PssPending::clear() {
  bytes.clear();
  addresses.clear();
}

void mpegDemuxPss(PssPending& pending, PssDemuxSink& sink, PssDemuxMode mode) {
  const bool final = mode == PssDemuxMode::Final;
  // The walk advances an offset and moves the remainder to the front once.
  size_t offset = 0;
  const uint8_t* const all = pending.bytes.data();
  const size_t total = pending.bytes.size();
  auto finish = [&](size_t consumed) { pending.consume(consumed); };
  // A pack or packet whose end has not arrived: wait for more bytes, or, when
  // the stream is over, throw the rest away.
  auto incomplete = [&](const char* what) {
    if (!final) return finish(offset);
    sink.onDiscarded(static_cast<uint32_t>(total - offset), what);
    finish(total);
  };

  for (;;) {
    if (pending.ended) return finish(total);
    const std::optional<size_t> found = findStartCode(all, total, offset);
    if (!found) {
      // Keep what may be the start of a start code split across calls.
      if (final) return finish(total);
      return finish(total - offset >= 4 ? total - 3 : offset);
    }
    offset = *found;
    const uint8_t* b = all + offset;
    const size_t n = total - offset;
    const uint8_t id = b[3];

    if (id == 0xB9) {
      pending.ended = true;
      sink.onProgramEnd();
      return finish(total);
    }
    if (id == 0xBA) {
      if (n < 12) return incomplete("cabecera de pack cortada");
      size_t length = 12;
      if ((b[4] & 0xC0) == 0x40) {
        if (n < 14) return incomplete("cabecera de pack cortada");
        length = 14 + (b[13] & 7u);
        if (n < length) return incomplete("cabecera de pack cortada");
      }
      offset += length;
      continue;
    }
    if (n < 6) return incomplete("cabecera de paquete cortada");
    const size_t declared = (static_cast<size_t>(b[4]) << 8) | b[5];
    size_t packet = declared + 6;
    if (isSkippedStream(id)) {
      if (n < packet) return incomplete("paquete de sistema cortado");
      offset += packet;
      continue;
    }
    if (declared != 0 && n < packet) {
      if (!final) return finish(offset);
      sink.onDiscarded(static_cast<uint32_t>(packet - n), "paquete PES cortado al final del flujo");
      packet = n;
    } else if (declared == 0) {
      // An unbounded packet runs to the next start code.
      const std::optional<size_t> next = n > 9 ? findStartCode(b, n, 6) : std::nullopt;
      if (next) {
        packet = *next;
      } else if (final) {
        packet = n;
      } else {
        return finish(offset);
      }
    }

    if (isVideoStream(id) || isAudioStream(id)) {
      const PesHeader header = mpegParsePesHeader(b, static_cast<uint32_t>(packet));
      const size_t h = header.headerLength;
      if (h < packet) {
        const size_t at = offset + h;
        const std::optional<uint32_t> address =
            at < pending.addresses.size() ? std::optional<uint32_t>(pending.addresses[at]) : std::nullopt;
        const uint32_t size = static_cast<uint32_t>(packet - h);
        if (isVideoStream(id)) {
          sink.onVideo(address, b + h, size, header.pts, header.dts);
        } else if (address) {
          sink.onAudio(*address, b + h, size, header.pts, header.dts);
        }
      }
    }
    offset += packet;
  }
}

}  // namespace velk::media
