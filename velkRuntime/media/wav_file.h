#pragma once
// WAV files of 16-bit PCM: the writer of the SPU2 dump and the host capture,
// and the in-memory images the host sound player builds and loads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velk::media {

// A WAV file being written. The canonical 44-byte header goes out when the
// file opens (its sizes 0, so the RIFF size reads 36); the sizes are patched
// every 48,000 frames, so a process that is killed leaves a readable file,
// and when the file closes. A file cannot describe more than 4 GiB of
// samples: past that the sizes stay at the largest value they can hold.
// Any thread; one mutex per file. Every open writer is listed process-wide
// so that closeAllWavFiles can finish them at the end of the run.
class WavFileWriter {
 public:
  // Null when the file cannot be created.
  static std::unique_ptr<WavFileWriter> open(const std::string& path, uint16_t channels, uint32_t sampleRate);
  ~WavFileWriter();
  WavFileWriter(const WavFileWriter&) = delete;
  WavFileWriter& operator=(const WavFileWriter&) = delete;

  // Frames of interleaved samples; nothing once closed.
  void append(const int16_t* samples, size_t frames);
  // Patches the sizes, flushes and closes; later appends are dropped.
  void close();
  bool isOpen() const;
  uint64_t frames() const;
  const std::string& path() const { return m_path; }

 private:
  WavFileWriter(std::FILE* file, std::string path, uint16_t channels, uint32_t sampleRate);
  void writeHeaderLocked();

  mutable std::mutex m_mutex;
  std::FILE* m_file = nullptr;
  std::string m_path;
  uint16_t m_channels = 2;
  uint32_t m_sampleRate = 48000;
  uint64_t m_dataBytes = 0;
  uint64_t m_framesSincePatch = 0;
};

// Patches and closes every open writer (the end of the run, close signals).
void closeAllWavFiles();

// "name.wav" for number 1, "name-<n>.wav" for later ones (the extension, if
// any, stays last).
std::string numberedPath(const std::string& path, uint32_t number);

// The 44-byte header of 16-bit PCM with `dataBytes` of samples.
void writeWavHeader(uint8_t* header, uint16_t channels, uint32_t sampleRate, uint32_t dataBytes);

// A mono 16-bit WAV image of the samples (the host player's sounds).
std::vector<uint8_t> buildWavFile(const int16_t* samples, size_t count, uint32_t sampleRate);

// A 16-bit PCM WAV image read back: its frames (interleaved), channels and
// rate. False for anything else (other encodings, broken chunks); chunks
// other than "fmt " and "data" are skipped.
struct WavSound {
  std::vector<int16_t> samples;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  size_t frames() const { return channels ? samples.size() / channels : 0; }
};
bool readWavFile(const uint8_t* bytes, size_t size, WavSound& sound);

}  // namespace velk::media
