// The two stream encoder threads of a guest session. The sound thread drains
// the capture ring every 2 ms and sends 10 ms Opus or PCM packets, and while
// it runs it writes whatever else is queued for the guest too (handOver); the
// picture thread encodes each presented picture the presenter hands over,
// but only while no earlier picture still waits to be sent, so a slow link
// skips pictures instead of delaying them.

#include "netplay/codecs.h"
#include "netplay/host.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <deque>

namespace velk::netplay {
namespace {

constexpr uint16_t kSoundFrameSamples = 480;  // 10 ms
// 5 ms at 48000 Hz, half a packet.
constexpr uint32_t kFadeFrames = 240;
constexpr size_t kSoundReadFrames = 4096;
constexpr uint16_t kPicturesPerSecond = 50;
// At 50 pictures per second, one key picture every 5 seconds when nobody asks for one.
constexpr int32_t kKeyFrameInterval = 250;
constexpr uint64_t kKeyRequestSpacingMs = 250;

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void setThreadName(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace

void NetplayHost::startImageEncoder() {
  if (m_config.imageCodec == "no") {
    log("imagen: desactivada (--imagen-codec no)");
    return;
  }
  {
    std::lock_guard lock(m_slot.mutex);
    m_slot.newFrame = false;
    m_slot.stop = false;
  }
  // Makes the first picture of a session a key picture.
  m_keyframeRequest.store(true);
  m_latency.store(0);
  {
    std::lock_guard lock(m_statsMutex);
    m_imageStats = {};
  }
  m_imageThread = std::thread([this] { imageEncoderThread(); });
  // The slot is published last, so the presenter cannot hand over a picture before the old flags
  // are reset.
  setImageTarget(&m_slot);
}

// Only starts the thread. The thread installs the sound tap itself, once a codec is open and its
// config has been sent.
void NetplayHost::startSoundEncoder() {
  if (m_config.soundCodec == "no") {
    log("sonido: desactivado (--sonido-codec no)");
    return;
  }
  {
    std::lock_guard lock(m_soundMutex);
    m_soundStop = false;
  }
  {
    std::lock_guard lock(m_statsMutex);
    m_soundStats = {};
  }
  m_soundThread = std::thread([this] { soundEncoderThread(); });
}

void NetplayHost::stopImageEncoder() {
  // netplaySubmitFrame copies while holding the registry mutex that this call takes, so once it
  // returns the presenter no longer writes to the slot.
  clearImageTarget(&m_slot);
  {
    std::lock_guard lock(m_slot.mutex);
    // Set under the mutex so that the thread cannot test the flag, miss the change and then sleep
    // through the notification.
    m_slot.stop = true;
  }
  m_slot.changed.notify_all();
  if (m_imageThread.joinable()) m_imageThread.join();
}

void NetplayHost::stopSoundEncoder() {
  {
    std::lock_guard lock(m_soundMutex);
    m_soundStop = true;
  }
  m_soundWake.notify_all();
  if (m_soundThread.joinable()) m_soundThread.join();
  // The thread normally clears the target on its way out; then this call finds another owner or
  // none and does nothing.
  clearSoundTarget(this);
}

void NetplayHost::soundEncoderThread() {
  raiseThreadPriority();  // before the name shows, so a named thread has it; the picture thread stays normal
  setThreadName("Red sonido");
  SoundEncoder encoder;
  std::string failures;
  for (const std::string& name : soundCodecCandidates(m_config.soundCodec)) {
    std::string error;
    // The hook, when set, can refuse a codec before it is opened. Each refusal is collected, and
    // the first codec that opens ends the search.
    if ((!m_encodeHooks.soundOpen || m_encodeHooks.soundOpen(name, error)) &&
        encoder.open(name, m_config.soundKbps, kSoundFrameSamples, error))
      break;
    failures += (failures.empty() ? "" : "; ") + name + ": " + error;
  }
  if (!encoder.isOpen()) {
    log("sonido: ningun codificador abre (%s); el invitado no oira el juego", failures.c_str());
    return;
  }
  if (!failures.empty()) log("sonido: probados antes: %s", failures.c_str());
  NetplayAudioConfig config;
  config.codec = encoder.codec();
  config.channels = 2;
  config.samplesPerChannel = kSoundFrameSamples;
  config.sampleRate = 48000;
  config.kbps = encoder.kbps();
  config.sequence = ++m_soundConfigCounter;
  log("sonido: codificador %s (%s), %u kbit/s, tramas de %u ms", encoder.name().c_str(), audioCodecName(config.codec),
      config.kbps, 10u);
  {
    std::lock_guard lock(m_statsMutex);
    m_soundStats.encoder = encoder.name();
    m_soundStats.kbps = config.kbps;
  }
  {
    // The config is queued and flushed before the tap is installed, so no sound packet can precede
    // it. m_soundWrites is raised under the same lock, handing the writing to this thread without
    // a gap.
    std::lock_guard lock(m_sendMutex);
    if (!m_streamsOpen) return;
    m_queue.pushAudioConfig(config);
    flushSendQueue();
    m_soundWrites.store(true);
  }
  setSoundTarget(this);
  SoundCaptureRing& ring = soundCaptureRing();
  // The ring and its loss counter live as long as the process, so this session's losses are
  // counted from here.
  const uint64_t lostAtStart = ring.lostFrames();

  std::vector<int16_t> readBuffer(kSoundReadFrames * 2);
  std::vector<int16_t> pending;
  uint64_t firstPendingIndex = 0, expectedIndex = 0;
  bool haveRead = false;
  uint32_t fade = 0;
  uint32_t packetNumber = 0;
  // Capture times of frames given to the encoder, matched first in, first out with the packets it
  // returns, since a packet need not come out of the same call as its input.
  std::deque<uint32_t> captureTimes;
  std::vector<std::vector<uint8_t>> packets;
  bool running = true;
  while (running) {
    {
      std::unique_lock lock(m_soundMutex);
      m_soundWake.wait_for(lock, std::chrono::milliseconds(2), [this] { return m_soundStop || m_soundPoked.load(); });
      if (m_soundStop) break;
    }
    // Cleared before the ring and the send queue are served, so a poke arriving during this turn
    // stays set and starts another at once.
    m_soundPoked.store(false);
    uint64_t first = 0;
    while (const size_t n = ring.read(readBuffer.data(), kSoundReadFrames, first)) {
      // If frame 9600 was expected and 10080 arrives, 480 frames were lost. The partial packet is
      // thrown away because its samples no longer join the new ones. The packet number skips by
      // one, however long the hole.
      if (haveRead && first != expectedIndex) {
        // A hole in the capture: the guest sees a missing packet number and
        // the sound comes back with a short fade instead of a click.
        pending.clear();
        ++packetNumber;
        fade = 0;
      }
      haveRead = true;
      // fade lives outside the loop, so a ramp cut short by a small read continues in the next. At
      // fade 120 a sample of 8000 becomes 4000. The session's first samples are faded in too.
      for (size_t i = 0; i < n && fade < kFadeFrames; ++i, ++fade) {
        readBuffer[2 * i] = int16_t(int32_t(readBuffer[2 * i]) * int32_t(fade) / int32_t(kFadeFrames));
        readBuffer[2 * i + 1] = int16_t(int32_t(readBuffer[2 * i + 1]) * int32_t(fade) / int32_t(kFadeFrames));
      }
      if (pending.empty()) firstPendingIndex = first;
      pending.insert(pending.end(), readBuffer.begin(), readBuffer.begin() + std::ptrdiff_t(n * 2));
      expectedIndex = first + n;
    }
    size_t taken = 0;  // frames
    // taken counts frames, while pending holds two samples for each. With 1100 frames waiting, two
    // packets are encoded and 140 frames stay for the next turn.
    while (pending.size() / 2 - taken >= kSoundFrameSamples) {
      captureTimes.push_back(ring.timeOfFrame(firstPendingIndex));
      packets.clear();
      const auto started = std::chrono::steady_clock::now();
      std::string error;
      if (!encoder.encode(pending.data() + taken * 2, packets, error) ||
          (m_encodeHooks.sound && !m_encodeHooks.sound(packets, error))) {
        log("sonido: %s; el invitado deja de oir el juego", error.c_str());
        running = false;
        break;
      }
      {
        std::lock_guard lock(m_statsMutex);
        ++m_soundStats.periodFrames;
        m_soundStats.periodEncodeMs += millisecondsSince(started);
      }
      taken += kSoundFrameSamples;
      firstPendingIndex += kSoundFrameSamples;
      for (const auto& packet : packets) {
        ++packetNumber;
        // Used only when the encoder returns more packets than there are capture times noted.
        uint32_t captureTime = uint32_t(netplayNowMs());
        if (!captureTimes.empty()) {
          captureTime = captureTimes.front();
          captureTimes.pop_front();
        }
        std::vector<uint8_t> payload =
            encodeAudioPacket(packetNumber, captureTime, packet.data(), packet.size(), config.sequence & 0xFFFF);
        if (payload.empty()) continue;
        // Locked per packet rather than around the encoding, so the other threads can queue in
        // between.
        std::lock_guard lock(m_sendMutex);
        if (!m_streamsOpen) {
          running = false;
          break;
        }
        m_queue.pushAudio(std::move(payload));
        flushSendQueue();  // sound goes before any picture chunk still queued
        // m_statsMutex is taken inside m_sendMutex, here and in the picture thread. The opposite
        // order anywhere could deadlock.
        std::lock_guard statsLock(m_statsMutex);
        ++m_soundStats.packetsSent;
        ++m_soundStats.periodPackets;
        m_soundStats.packetsDropped = m_queue.droppedSoundPackets();
        m_soundStats.captureFramesLost = ring.lostFrames() - lostAtStart;
      }
      while (captureTimes.size() > 16) captureTimes.pop_front();
      if (!running) break;
    }
    // Erased once per turn, so the leftover samples are moved only once.
    pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(taken * 2));
    if (!running) break;
    // What the others queued since: pictures, PINGs, PONGs.
    std::lock_guard lock(m_sendMutex);
    flushSendQueue();
  }
  {
    // From here on whoever queues writes again; nothing queued is left behind.
    std::lock_guard lock(m_sendMutex);
    m_soundWrites.store(false);
    flushSendQueue();
  }
  clearSoundTarget(this);
}

void NetplayHost::pokeSoundThread() {
  // Without the worker mutex: a wake-up lost to a race costs one 2 ms turn.
  m_soundPoked.store(true);
  m_soundWake.notify_one();
}

void NetplayHost::imageEncoderThread() {
  setThreadName("Red imagen");
  ImageEncoder encoder;
  std::vector<std::string> failedNames;
  bool forceKey = true;
  bool disabled = false;
  uint32_t configCounter = 0, pictureCounter = 0;
  // Set back by more than the request spacing, so the first key request is not held up.
  uint64_t lastForcedKey = m_clock() - 1000;
  uint32_t configSequence = 0;
  std::vector<uint8_t> pixels;
  for (;;) {
    uint32_t width, height, captureMs;
    {
      std::unique_lock lock(m_slot.mutex);
      // stop is tested first after waking, so a picture still in the slot at that moment is
      // discarded.
      m_slot.changed.wait(lock, [this] { return m_slot.newFrame || m_slot.stop; });
      if (m_slot.stop) return;
      // Swapping keeps the lock short and lets both sides reuse their buffers. A picture not
      // collected in time is simply overwritten by the next one.
      pixels.swap(m_slot.pixels);
      width = m_slot.width;
      height = m_slot.height;
      captureMs = m_slot.captureMs;
      m_slot.newFrame = false;
    }
    // With no usable codec the thread stays and keeps waiting, so stopImageEncoder can end it in
    // the usual way.
    if (disabled) continue;
    {
      std::lock_guard lock(m_sendMutex);
      if (!m_streamsOpen) continue;
      // Skipped before encoding, not after: later pictures are coded against earlier ones, so
      // dropping an encoded one would spoil those that follow, while the encoder never knows of
      // one it was not given.
      if (m_queue.countStaleVideo() != 0) {
        std::lock_guard statsLock(m_statsMutex);
        ++m_imageStats.picturesSkipped;
        ++m_imageStats.periodSkipped;
        continue;
      }
    }
    const float aspect = netplayImageAspect();
    const ImageSize size = imageOutputSize(height, aspect, m_config.imageHeight);
    // Opens on the first picture, after an encoding failure, and whenever the source height or the
    // aspect changes the output size.
    if (!encoder.isOpen() || encoder.settings().width != size.width || encoder.settings().height != size.height) {
      ImageEncoderSettings settings;
      settings.width = size.width;
      settings.height = size.height;
      settings.imagesPerSecond = kPicturesPerSecond;
      settings.kbps = m_config.imageKbps;
      settings.keyFrameInterval = kKeyFrameInterval;
      std::string failureText;
      for (const std::string& name : imageEncoderCandidates(m_config.imageCodec)) {
        // Names listed after an encoding failure stay excluded for the rest of the thread, even
        // across a size change. A codec that merely failed to open is tried again next time.
        if (std::find(failedNames.begin(), failedNames.end(), name) != failedNames.end()) continue;
        settings.codec = name;
        std::vector<std::string> failures;
        std::string error;
        if (m_encodeHooks.pictureOpen && !m_encodeHooks.pictureOpen(name, error)) {
          failures.push_back(name + ": " + error);
        } else if (encoder.open(settings, error, &failures)) {
          break;
        }
        for (const std::string& failure : failures) failureText += (failureText.empty() ? "" : "; ") + failure;
      }
      if (!encoder.isOpen()) {
        log("imagen: ningun codificador abre (%s); el invitado no vera la imagen", failureText.c_str());
        disabled = true;
        clearImageTarget(&m_slot);
        continue;
      }
      if (!failureText.empty()) log("imagen: probados antes: %s", failureText.c_str());
      NetplayVideoConfig config;
      config.codec = encoder.codecKind();
      config.width = size.width;
      config.height = size.height;
      config.picturesPerSecond = kPicturesPerSecond;
      config.kbps = m_config.imageKbps;
      // A new number for each opening; the chunks carry its low 16 bits, tying them to this
      // config.
      config.sequence = configSequence = ++configCounter;
      log("imagen: codificador %s, %ux%u, %u kbit/s, %u imagenes/s (origen %ux%u, aspecto %.3f)",
          encoder.name().c_str(), unsigned(size.width), unsigned(size.height), m_config.imageKbps,
          unsigned(kPicturesPerSecond), width, height, double(aspect));
      if (!encoder.device().empty())
        log("imagen: %s codifica en la GPU de %s", encoder.name().c_str(), encoder.device().c_str());
      {
        std::lock_guard lock(m_statsMutex);
        m_imageStats.encoder = encoder.name();
        m_imageStats.width = size.width;
        m_imageStats.height = size.height;
      }
      {
        std::lock_guard lock(m_sendMutex);
        // One lock covers both steps, so no other thread can write between the clearing and the
        // new config.
        m_queue.dropStaleVideo();
        m_queue.pushVideoConfig(config);
      }
      forceKey = true;
    }
    const uint64_t keyTime = m_clock();
    // Requests that come too soon stay pending. With the last forced key at 10000, one made at
    // 10100 is served by the first picture encoded at 10250 or later.
    if (m_keyframeRequest.load() && keyTime - lastForcedKey >= kKeyRequestSpacingMs) {
      m_keyframeRequest.store(false);
      forceKey = true;
    }
    std::vector<EncodedPicture> pictures;
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    // The stride is width times 4 because netplaySubmitFrame packs the rows, whatever stride the
    // presenter used.
    if (!encoder.encode(pixels.data(), width, height, size_t(width) * 4, forceKey, pictures, error) ||
        (m_encodeHooks.picture && !m_encodeHooks.picture(pictures, error))) {
      log("imagen: %s; se prueba el siguiente codificador", error.c_str());
      // This picture is lost. The next one finds the encoder closed, opens the next candidate and
      // starts with a key picture.
      failedNames.push_back(encoder.name());
      encoder.close();
      continue;
    }
    const double encodeMs = millisecondsSince(started);
    // Reached only after a successful encode, so a failed one does not use up the forced key.
    if (forceKey) lastForcedKey = keyTime;
    forceKey = false;
    for (EncodedPicture& encoded : pictures) {
      NetplayVideoPicture picture;
      picture.number = ++pictureCounter;
      picture.keyframe = encoded.keyFrame;
      picture.hostTime = captureMs;
      // Clamped to fit 16 bits: 70000 becomes 65535, where a plain cast would wrap to 4464.
      picture.encodeMs = uint16_t(std::min(encodeMs, 65535.0));
      picture.latencyMs = uint16_t(std::min<uint32_t>(m_latency.load(), 65535));
      picture.data = std::move(encoded.bytes);
      std::vector<std::vector<uint8_t>> chunks = splitVideoChunks(picture, configSequence & 0xFFFF);
      if (chunks.empty()) {
        log("imagen: una imagen de %u bytes no cabe en el protocolo; se descarta", unsigned(picture.data.size()));
        // Later pictures may depend on the one discarded, so the next must be a key picture for
        // the guest to recover.
        forceKey = true;
        continue;
      }
      std::lock_guard lock(m_sendMutex);
      if (!m_streamsOpen) break;
      // A key picture decodes without the earlier ones, so those still waiting can go.
      if (picture.keyframe) m_queue.dropStaleVideo();
      m_queue.pushVideo(std::move(chunks), picture.number);
      handOver();
      std::lock_guard statsLock(m_statsMutex);
      ++m_imageStats.picturesSent;
      ++m_imageStats.periodPictures;
      m_imageStats.periodEncodeMs += encodeMs;
    }
  }
}

}  // namespace velk::netplay
