// WAV files: the writer with its process-wide list, numbered names, and the
// in-memory images of the host sound player.

#include "wav_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace velk::media {
namespace {

// Writes 16-bit PCM WAV files incrementally and converts whole WAV images to and from memory; both
// output paths share one header routine. A writer joins a process-wide list when opened and leaves
// it when destroyed, while append, close and the header patch work under the writer's own mutex.
// Closing leaves the object listed, which is harmless because a second close does nothing.
constexpr uint32_t kMaxDataBytes = 0xFFFF'FFFFu - 36;
constexpr uint64_t kPatchFrames = 48'000;

// Every open writer, for closeAllWavFiles; its own mutex (never held while a
// writer's mutex is taken by the same thread the other way round: the list
// lock is taken first).
std::mutex g_listMutex;
// Callers hold g_listMutex for as long as they use the returned reference.
std::vector<WavFileWriter*>& openWriters() {
  static std::vector<WavFileWriter*> writers;
  return writers;
}

void putLe32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}
void putLe16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
}
// The top byte is widened to unsigned before the shift, since a promoted int would have its sign
// bit hit by values from 0x80 up.
uint32_t le32(const uint8_t* in) { return in[0] | (in[1] << 8) | (in[2] << 16) | (uint32_t{in[3]} << 24); }
uint16_t le16(const uint8_t* in) { return static_cast<uint16_t>(in[0] | (in[1] << 8)); }

}  // namespace

// The RIFF size leaves out its own 8 leading bytes, hence 36 rather than 44. dataBytes must not
// exceed kMaxDataBytes or that sum wraps. Stereo at 48,000 Hz gives a block of 4 bytes and 192,000
// bytes per second.
void writeWavHeader(uint8_t* header, uint16_t channels, uint32_t sampleRate, uint32_t dataBytes) {
  const uint16_t blockAlign = static_cast<uint16_t>(channels * 2);
  std::memcpy(header, "RIFF", 4);
  putLe32(header + 4, 36 + dataBytes);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  putLe32(header + 16, 16);
  putLe16(header + 20, 1);  // PCM
  putLe16(header + 22, channels);
  putLe32(header + 24, sampleRate);
  putLe32(header + 28, sampleRate * blockAlign);
  putLe16(header + 32, blockAlign);
  putLe16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  putLe32(header + 40, dataBytes);
}

std::unique_ptr<WavFileWriter> WavFileWriter::open(const std::string& path, uint16_t channels, uint32_t sampleRate) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return nullptr;
  std::unique_ptr<WavFileWriter> writer(new WavFileWriter(file, path, channels, sampleRate));
  {
    // This scope releases the writer's mutex before the list mutex is taken, which keeps the lock
    // order.
    std::lock_guard<std::mutex> lock(writer->m_mutex);
    writer->writeHeaderLocked();
  }
  std::lock_guard<std::mutex> list(g_listMutex);
  openWriters().push_back(writer.get());
  return writer;
}

WavFileWriter::WavFileWriter(std::FILE* file, std::string path, uint16_t channels, uint32_t sampleRate)
    : m_file(file), m_path(std::move(path)), m_channels(channels), m_sampleRate(sampleRate) {}

// close() has released the writer's mutex before the list is locked. Waiting for the list here
// also keeps the object alive while closeAllWavFiles may still be visiting it.
WavFileWriter::~WavFileWriter() {
  close();
  std::lock_guard<std::mutex> list(g_listMutex);
  auto& writers = openWriters();
  writers.erase(std::remove(writers.begin(), writers.end(), this), writers.end());
}

// The caller holds m_mutex.
void WavFileWriter::writeHeaderLocked() {
  uint8_t header[44];
  writeWavHeader(header, m_channels, m_sampleRate, static_cast<uint32_t>(std::min<uint64_t>(m_dataBytes, kMaxDataBytes)));
  const long position = std::ftell(m_file);
  std::fseek(m_file, 0, SEEK_SET);
  std::fwrite(header, 1, sizeof header, m_file);
  // Returns to the end of the samples so that the next append doesn't overwrite them. At opening,
  // the write itself already leaves the position at 44.
  if (position > 44) std::fseek(m_file, position, SEEK_SET);
  std::fflush(m_file);
}

void WavFileWriter::append(const int16_t* samples, size_t frames) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_file || frames == 0) return;
  // Samples are stored little-endian, the machine's own order here.
  const size_t bytes = frames * m_channels * sizeof(int16_t);
  // Counts the bytes fwrite accepted, so after a short write the header doesn't promise samples
  // that were not taken.
  m_dataBytes += std::fwrite(samples, 1, bytes, m_file);
  m_framesSincePatch += frames;
  if (m_framesSincePatch >= kPatchFrames) {
    m_framesSincePatch = 0;
    writeHeaderLocked();
  }
}

void WavFileWriter::close() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_file) return;
  writeHeaderLocked();
  std::fclose(m_file);
  m_file = nullptr;
}

bool WavFileWriter::isOpen() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_file != nullptr;
}

uint64_t WavFileWriter::frames() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_dataBytes / (m_channels * sizeof(int16_t));
}

// Holding the list mutex throughout stops writers from being added or removed during the walk.
void closeAllWavFiles() {
  std::lock_guard<std::mutex> list(g_listMutex);
  for (WavFileWriter* writer : openWriters()) writer->close();
}

// Numbers 0 and 1 both give the path unchanged. Only the last extension is split off: "a.b.wav"
// with 2 becomes "a.b-2.wav".
std::string numberedPath(const std::string& path, uint32_t number) {
  if (number <= 1) return path;
  const std::filesystem::path original(path);
  std::filesystem::path numbered = original;
  numbered.replace_filename(original.stem().string() + "-" + std::to_string(number) + original.extension().string());
  return numbered.string();
}

std::vector<uint8_t> buildWavFile(const int16_t* samples, size_t count, uint32_t sampleRate) {
  const uint32_t dataBytes = static_cast<uint32_t>(std::min<size_t>(count * 2, kMaxDataBytes));
  std::vector<uint8_t> bytes(44 + dataBytes);
  writeWavHeader(bytes.data(), 1, sampleRate, dataBytes);
  for (size_t i = 0; i < dataBytes / 2; ++i) putLe16(bytes.data() + 44 + 2 * i, static_cast<uint16_t>(samples[i]));
  return bytes;
}

// Walks the chunks and stops at the first "data", which must come after "fmt ". On false, `sound`
// may already hold a new channel count and rate.
bool readWavFile(const uint8_t* bytes, size_t size, WavSound& sound) {
  if (!bytes || size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
    return false;
  bool haveFormat = false;
  size_t at = 12;
  while (at + 8 <= size) {
    const uint32_t length = le32(bytes + at + 4);
    const uint8_t* body = bytes + at + 8;
    const size_t room = size - (at + 8);
    if (std::memcmp(bytes + at, "fmt ", 4) == 0) {
      if (length < 16 || length > room) return false;
      if (le16(body) != 1 || le16(body + 14) != 16) return false;  // 16-bit PCM only
      sound.channels = le16(body + 2);
      sound.sampleRate = le32(body + 4);
      if (sound.channels == 0 || sound.sampleRate == 0) return false;
      haveFormat = true;
    } else if (std::memcmp(bytes + at, "data", 4) == 0) {
      if (!haveFormat) return false;
      // A data chunk that claims more than the buffer holds is cut to what is there, whereas other
      // oversized chunks fail the read.
      const size_t dataBytes = std::min<size_t>(length, room);
      // Drops an incomplete last frame: 11 bytes of stereo are 5 samples, of which 4 are kept.
      const size_t count = dataBytes / 2 / sound.channels * sound.channels;
      sound.samples.resize(count);
      for (size_t i = 0; i < count; ++i) sound.samples[i] = static_cast<int16_t>(le16(body + 2 * i));
      return true;
    }
    if (length > room) return false;
    // Chunks are padded to an even length, so one of 5 bytes advances by 14. The check above keeps
    // this step from passing the end by more than the pad byte.
    at += 8 + length + (length & 1);
  }
  return false;
}

}  // namespace velk::media
