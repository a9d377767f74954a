// The host's send queue: three producers (the network thread, the sound and
// the picture encoders) on one connection, merged so that control messages
// never wait behind picture data and sound never waits behind a big picture.

#include "netplay/netplay.h"

#include <algorithm>

namespace velk::netplay {

// Sorts outgoing messages into three deques, and pop drains them in the order control, sound,
// picture. Pictures leave one chunk at a time, so a control message or sound packet pushed halfway
// through a picture goes out before its next chunk. m_midPicture records that the front picture is
// partly popped; dropping stale pictures relies on it to avoid cutting one short. No method takes
// a lock, so calls from several threads need one outside.
bool NetplaySendQueue::pushControl(uint8_t type, std::vector<uint8_t> payload) {
  if (m_control.size() >= kMaxQueuedControl) return false;
  m_control.push_back({type, std::move(payload), false, false});
  return true;
}

void NetplaySendQueue::pushAudioConfig(const NetplayAudioConfig& config) {
  m_sound.push_back({AUDIO_CONFIG, encodeAudioConfig(config), false, true});
}

void NetplaySendQueue::pushAudio(std::vector<uint8_t> payload) {
  if (payload.empty()) return;
  const auto isPacket = [](const NetplaySendItem& item) { return item.type == AUDIO_PACKET; };
  // Counts packets alone, so queued configurations do not use up the limit.
  if (size_t(std::count_if(m_sound.begin(), m_sound.end(), isPacket)) >= kMaxQueuedSoundPackets) {
    // Configurations are never dropped: only the oldest packet goes.
    m_sound.erase(std::find_if(m_sound.begin(), m_sound.end(), isPacket));
    ++m_droppedSound;
  }
  m_sound.push_back({AUDIO_PACKET, std::move(payload), false, true});
}

size_t NetplaySendQueue::queuedSoundPackets() const {
  return size_t(std::count_if(m_sound.begin(), m_sound.end(),
                              [](const NetplaySendItem& item) { return item.type == AUDIO_PACKET; }));
}

void NetplaySendQueue::pushVideoConfig(const NetplayVideoConfig& config) {
  PictureEntry entry;
  entry.keep = true;
  entry.items.push_back({VIDEO_CONFIG, encodeVideoConfig(config), true, false});
  m_pictures.push_back(std::move(entry));
}

void NetplaySendQueue::pushVideo(std::vector<std::vector<uint8_t>> chunks, uint32_t pictureNumber) {
  // pop takes the front item of the front entry unchecked, so an entry without items must never be
  // queued.
  if (chunks.empty()) return;
  PictureEntry entry;
  entry.pictureNumber = pictureNumber;
  for (auto& chunk : chunks) entry.items.push_back({VIDEO_CHUNK, std::move(chunk), true, false});
  m_pictures.push_back(std::move(entry));
}

bool NetplaySendQueue::pop(NetplaySendItem& out) {
  for (auto* list : {&m_control, &m_sound}) {
    if (!list->empty()) {
      out = std::move(list->front());
      list->pop_front();
      return true;
    }
  }
  if (m_pictures.empty()) return false;
  PictureEntry& first = m_pictures.front();
  out = std::move(first.items.front());
  first.items.pop_front();
  // With three chunks this is true after the first and second pop and false after the third, which
  // also removes the entry.
  m_midPicture = !first.items.empty();
  if (!m_midPicture) m_pictures.pop_front();
  return true;
}

// Configurations are kept, and so is a front picture whose first chunks are already popped: the
// rest must follow them.
bool NetplaySendQueue::isStale(size_t index) const { return !m_pictures[index].keep && !(index == 0 && m_midPicture); }

size_t NetplaySendQueue::countStaleVideo() const {
  size_t count = 0;
  for (size_t i = 0; i < m_pictures.size(); ++i) count += isStale(i);
  return count;
}

// Keeps the order of what remains, so a half-popped picture stays at the front and m_midPicture
// still describes it.
size_t NetplaySendQueue::dropStaleVideo() {
  std::deque<PictureEntry> kept;
  size_t dropped = 0;
  for (size_t i = 0; i < m_pictures.size(); ++i) {
    if (isStale(i)) {
      ++dropped;
    } else {
      kept.push_back(std::move(m_pictures[i]));
    }
  }
  m_pictures = std::move(kept);
  return dropped;
}

bool NetplaySendQueue::isEmpty() const { return m_control.empty() && m_sound.empty() && m_pictures.empty(); }

void NetplaySendQueue::clear() {
  m_control.clear();
  m_sound.clear();
  m_pictures.clear();
  m_midPicture = false;
}

}  // namespace velk::netplay
