// The guest's picture half: complete encoded pictures go into a short queue
// that a decoder thread of their own empties, so that a slow picture never
// holds up the pad or the sound; the newest decoded picture is handed to the
// window by swapping vectors, so no pixel is copied between threads. After a
// loss only key pictures are decoded until one succeeds, and the session
// asks the host for one.

#include "netplay/codecs.h"
#include "netplay/guest.h"

#include <pthread.h>

#include <utility>

namespace velk::netplay {
namespace {

constexpr size_t kMaxWaitingItems = 8;
constexpr uint32_t kLoggedDecodeFailures = 20;

}  // namespace

void NetplayGuest::queueForDecoder(NetplayDecodeItem item) {
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (item.kind == 0 && m_queue.size() >= kMaxWaitingItems) {
      // The decoder is behind: what waits is older than what just came.
      // Configurations stay in their order; the new picture follows a gap.
      std::deque<NetplayDecodeItem> kept;
      for (NetplayDecodeItem& waiting : m_queue) {
        if (waiting.kind == 0) {
          m_picturesLost.fetch_add(1, std::memory_order_relaxed);
        } else {
          kept.push_back(std::move(waiting));
        }
      }
      m_queue = std::move(kept);
      item.gap = 1;
    }
    m_queue.push_back(std::move(item));
  }
  m_queueSignal.notify_one();
}

void NetplayGuest::holdDecoder(bool hold) {
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_decoderHeld = hold;
  }
  m_queueSignal.notify_one();
}

size_t NetplayGuest::waitingDecodeItems() {
  std::lock_guard<std::mutex> lock(m_queueLock);
  return m_queue.size();
}

void NetplayGuest::startDecoder() {
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queue.clear();
    m_decoderStop = false;
  }
  m_picturesDecoded.store(0, std::memory_order_relaxed);
  m_picturesLost.store(0, std::memory_order_relaxed);
  m_decoderThread = std::thread([this] { decodeImage(); });
}

void NetplayGuest::stopDecoder() {
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_decoderStop = true;
  }
  m_queueSignal.notify_one();
  if (m_decoderThread.joinable()) m_decoderThread.join();
}

void NetplayGuest::decodeImage() {
  takeProcessPriority();  // started by the session thread, which may be real-time
  pthread_setname_np(pthread_self(), "Red decodifica");
  ImageDecoder decoder;
  bool keyPictureNeeded = true;
  std::vector<uint8_t> output;
  uint32_t failuresLogged = 0;
  for (;;) {
    NetplayDecodeItem item;
    {
      std::unique_lock<std::mutex> lock(m_queueLock);
      m_queueSignal.wait(lock, [this] { return m_decoderStop || (!m_queue.empty() && !m_decoderHeld); });
      if (m_decoderStop) break;
      item = std::move(m_queue.front());
      m_queue.pop_front();
    }
    if (item.kind == 1) {
      std::string error;
      if (!decoder.open(item.config, error)) {
        log("imagen: no se puede abrir el decodificador %s: %s", videoCodecName(item.config.codec), error.c_str());
      }
      keyPictureNeeded = true;
      continue;
    }
    if (!decoder.isOpen()) continue;  // no decoder for this stream: not a loss
    if (item.gap) keyPictureNeeded = true;
    if (keyPictureNeeded && !item.keyPicture) {
      m_keyPictureWanted.store(true, std::memory_order_relaxed);
      m_picturesLost.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    bool gotPicture = false;
    std::string error;
    if (!decoder.decode(item.data.data(), item.data.size(), output, gotPicture, error)) {
      if (failuresLogged < kLoggedDecodeFailures) {
        ++failuresLogged;
        log("imagen %u no decodificada: %s", item.pictureNumber, error.c_str());
      }
      m_keyPictureWanted.store(true, std::memory_order_relaxed);
      m_picturesLost.fetch_add(1, std::memory_order_relaxed);
      keyPictureNeeded = true;
      continue;
    }
    if (!gotPicture) continue;
    m_picturesDecoded.fetch_add(1, std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> lock(m_pictureLock);
      m_latestPixels.swap(output);
      m_latestWidth = decoder.config().width;
      m_latestHeight = decoder.config().height;
      m_latestNumber = item.pictureNumber;
      m_latestHostTime = item.hostTimeMs;
      ++m_produced;
    }
    keyPictureNeeded = false;
  }
  decoder.close();
}

bool NetplayGuest::takeImage(std::vector<uint8_t>& pixels, uint16_t& width, uint16_t& height) {
  std::lock_guard<std::mutex> lock(m_pictureLock);
  if (m_produced == m_taken || m_latestPixels.empty()) return false;
  pixels.swap(m_latestPixels);
  width = m_latestWidth;
  height = m_latestHeight;
  m_taken = m_produced;
  const uint64_t now = netplayNowMs();
  m_takenTiming = PictureTiming{true, m_latestNumber, m_latestHostTime, now};
  m_shownTiming.store((static_cast<uint64_t>(m_latestHostTime) << 32) | (now & 0xFFFF'FFFFu),
                      std::memory_order_relaxed);
  m_pictureShown.store(true, std::memory_order_release);
  return true;
}

NetplayGuest::PictureTiming NetplayGuest::readPictureTiming() {
  std::lock_guard<std::mutex> lock(m_pictureLock);
  PictureTiming timing = m_takenTiming;
  m_takenTiming.taken = false;
  return timing;
}

}  // namespace velk::netplay
