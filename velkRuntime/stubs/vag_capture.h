#pragma once
// The VAG read capture of the fio library: the bytes of a VAG file read
// through one descriptor, handed to the host sound player at close.
// Internal to velkRuntime/stubs, used by fio.cpp.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ps2_stubs {

inline constexpr size_t kVagCaptureLimit = 0x100'0000;  // 16 MiB per descriptor

// Receives a finished capture (bytes, count, guest address of the first read).
// Until the sound unit provides HostSoundPlayer::captureVagSample the sink is
// empty and finished captures are dropped; it is called with the capture
// mutex held.
using VagCaptureSink = std::function<void(const uint8_t* bytes, size_t count, uint32_t guestAddress)>;
void setVagCaptureSink(VagCaptureSink sink);

// True when the block begins with "VAGp" (or its byte-swapped form "pGAV").
bool isVagBlock(const uint8_t* bytes, size_t count);
// After a read of `count` bytes into guest address `guestAddress`.
void noteVagRead(int32_t descriptor, const uint8_t* bytes, size_t count, uint32_t guestAddress);
// After the descriptor closed: hands a capture of more than 47 VAG bytes over.
void finishVagCapture(int32_t descriptor);

}  // namespace ps2_stubs
