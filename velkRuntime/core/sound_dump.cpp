// The sound dump of VELK_SALIDA_WAV: a canonical 44-byte RIFF/WAVE header
// (PCM, 2 channels, 48000 Hz, 16 bits) followed by the host stream's frames.
// The RIFF and data sizes are patched when the dump closes and every 48000
// frames meanwhile, because the program may end with _Exit and never close it.
// The file has its own mutex: frames arrive on the audio thread.

#include "host_state.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_dumpMutex;
std::FILE* g_dump = nullptr;
uint64_t g_dataBytes = 0;
uint64_t g_bytesSincePatch = 0;

void putLe32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

void putLe16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
}

void writeHeader(std::FILE* file, uint64_t dataBytes) {
  // A RIFF chunk cannot describe more than 4 GB; larger dumps keep the cap.
  uint32_t data = dataBytes > 0xFFFF'FFD3ull ? 0xFFFF'FFD3u : static_cast<uint32_t>(dataBytes);
  uint8_t header[44];
  std::memcpy(header, "RIFF", 4);
  putLe32(header + 4, 36 + data);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  putLe32(header + 16, 16);          // fmt chunk size
  putLe16(header + 20, 1);           // PCM
  putLe16(header + 22, 2);           // channels
  putLe32(header + 24, 48000);       // sample rate
  putLe32(header + 28, 48000 * 4);   // byte rate
  putLe16(header + 32, 4);           // block align
  putLe16(header + 34, 16);          // bits per sample
  std::memcpy(header + 36, "data", 4);
  putLe32(header + 40, data);
  long position = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  std::fwrite(header, 1, sizeof header, file);
  if (position > 44) std::fseek(file, position, SEEK_SET);
  std::fflush(file);
}

}  // namespace

bool openSoundDump(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_dumpMutex);
  if (g_dump) return true;
  g_dump = std::fopen(path.c_str(), "wb");
  if (!g_dump) return false;
  g_dataBytes = 0;
  g_bytesSincePatch = 0;
  writeHeader(g_dump, 0);
  return true;
}

void appendSoundDumpFrames(const int16_t* samples, uint32_t frames) {
  std::lock_guard<std::mutex> lock(g_dumpMutex);
  if (!g_dump || frames == 0) return;
  size_t bytes = static_cast<size_t>(frames) * 4;
  // Samples are stored little-endian, the machine's own order here.
  size_t written = std::fwrite(samples, 1, bytes, g_dump);
  g_dataBytes += written;
  g_bytesSincePatch += written;
  if (g_bytesSincePatch >= 48000 * 4) {
    g_bytesSincePatch = 0;
    writeHeader(g_dump, g_dataBytes);
  }
}

void closeSoundDump() {
  std::lock_guard<std::mutex> lock(g_dumpMutex);
  if (!g_dump) return;
  writeHeader(g_dump, g_dataBytes);
  std::fclose(g_dump);
  g_dump = nullptr;
}

bool isSoundDumpOpen() {
  std::lock_guard<std::mutex> lock(g_dumpMutex);
  return g_dump != nullptr;
}
