// The VAG read capture (see vag_capture.h).

#include "vag_capture.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace ps2_stubs {
namespace {

// Gathers the bytes read through a descriptor once a read begins with the VAG mark, and hands them
// to the sink when the descriptor is finished. noteVagRead opens and extends an entry,
// finishVagCapture removes it; without that last call, reads through a reused descriptor number
// would join the old capture.
struct VagCapture {
  std::vector<uint8_t> bytes;
  uint32_t guestAddress = 0;
};

// The captures by descriptor and the sink, under one mutex; the table call
// that read the bytes has already returned when it is taken.
std::mutex g_captureMutex;
std::map<int32_t, VagCapture>& captures() {
  static std::map<int32_t, VagCapture> map;
  return map;
}
VagCaptureSink& sink() {
  static VagCaptureSink instance;
  return instance;
}

}  // namespace

void setVagCaptureSink(VagCaptureSink newSink) {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  sink() = std::move(newSink);
}

bool isVagBlock(const uint8_t* bytes, size_t count) {
  if (count < 4) return false;
  const uint32_t bigEndian = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  return bigEndian == 0x5641'4770u || bigEndian == 0x7047'4156u;
}

void noteVagRead(int32_t descriptor, const uint8_t* bytes, size_t count, uint32_t guestAddress) {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  auto found = captures().find(descriptor);
  if (found != captures().end()) {
    if (found->second.bytes.size() + count <= kVagCaptureLimit)
      found->second.bytes.insert(found->second.bytes.end(), bytes, bytes + count);
    return;
  }
  // The mark is tested only while the descriptor has no entry; later blocks are appended without a
  // test.
  if (count <= 3 || !isVagBlock(bytes, count)) return;
  VagCapture& capture = captures()[descriptor];
  capture.guestAddress = guestAddress;
  if (count <= kVagCaptureLimit) capture.bytes.assign(bytes, bytes + count);
}

void finishVagCapture(int32_t descriptor) {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  auto found = captures().find(descriptor);
  if (found == captures().end()) return;
  const VagCapture& capture = found->second;
  // Calling an empty std::function would throw, hence the sink test. The sink runs under the
  // non-recursive mutex, so it must not call setVagCaptureSink, noteVagRead or finishVagCapture.
  if (capture.bytes.size() > 47 && isVagBlock(capture.bytes.data(), capture.bytes.size()) && sink())
    sink()(capture.bytes.data(), capture.bytes.size(), capture.guestAddress);
  captures().erase(found);
}

}  // namespace ps2_stubs
