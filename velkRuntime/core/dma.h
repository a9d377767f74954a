#pragma once
// The DMA controller's channel map, register layout and shared pieces. The
// controller itself is part of PS2Memory (ps2_memory.h): dma.cpp (channel
// start, transfer queues, completion), dma_chain.cpp (tag chains),
// dma_scratchpad_ipu.cpp (scratchpad and IPU channels), dma_buffer_pool.cpp.
//
// | base        | channel  | no. | moved by                                         |
// |-------------|----------|-----|--------------------------------------------------|
// | 0x1000'8000 | VIF0     | 0   | transfer queue; normal and chain mode, TTE       |
// | 0x1000'9000 | VIF1     | 1   | transfer queue; normal and chain mode, TTE;      |
// |             |          |     | completion waits while a VIF1 interrupt stall    |
// |             |          |     | holds bytes (resumed by VIF1_FBRST.STC)          |
// | 0x1000'A000 | GIF      | 2   | transfer queue; normal and chain mode (PATH3)    |
// | 0x1000'B000 | IPU_FROM | 3   | IPU output drain                                 |
// | 0x1000'B400 | IPU_TO   | 4   | IPU input; normal and chain mode                 |
// | 0x1000'C000 | SIF0     | 5   | not moved (logged once per mode)                 |
// | 0x1000'C400 | SIF1     | 6   | not moved (logged once per mode)                 |
// | 0x1000'C800 | SIF2     | 7   | not moved (logged once per mode)                 |
// | 0x1000'D000 | SPR_FROM | 8   | scratchpad -> RAM, MOD 0 only                    |
// | 0x1000'D400 | SPR_TO   | 9   | RAM -> scratchpad, MOD 0 only                    |
//
// Channel registers (32 bits, plain storage in the register map):
//
// | offset | register | used bits                                                        |
// |--------|----------|------------------------------------------------------------------|
// | 0x00   | CHCR     | 0 DIR (ignored), 2-3 MOD (1 chain), 4-5 ASP, 6 TTE, 7 TIE, 8 STR, 16-31 TAG |
// | 0x10   | MADR     | memory address (bit 31: scratchpad for IPU and SPR)              |
// | 0x20   | QWC      | bits 0-15 quadword count                                         |
// | 0x30   | TADR     | next tag address                                                 |
// | 0x40   | ASR0     | call stack entry 0                                               |
// | 0x50   | ASR1     | call stack entry 1                                               |
// | 0x80   | SADR     | scratchpad address (bits 4-13)                                   |

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint32_t kDmaChannelBase[10] = {
    0x1000'8000, 0x1000'9000, 0x1000'A000, 0x1000'B000, 0x1000'B400,
    0x1000'C000, 0x1000'C400, 0x1000'C800, 0x1000'D000, 0x1000'D400,
};
inline constexpr uint32_t kDmaChcr = 0x00;
inline constexpr uint32_t kDmaMadr = 0x10;
inline constexpr uint32_t kDmaQwc = 0x20;
inline constexpr uint32_t kDmaTadr = 0x30;
inline constexpr uint32_t kDmaAsr0 = 0x40;
inline constexpr uint32_t kDmaAsr1 = 0x50;
inline constexpr uint32_t kDmaSadr = 0x80;

inline constexpr uint32_t kDmaCtrlAddress = 0x1000'E000;
inline constexpr uint32_t kDmaStatAddress = 0x1000'E010;
inline constexpr uint32_t kDmaPcrAddress = 0x1000'E020;
inline constexpr uint32_t kGifStatRegister = 0x1000'3020;

inline constexpr uint32_t kChcrStr = 0x100;

// A chain that does not end within this many tags is cut there.
inline constexpr uint32_t kDmaChainTagLimit = 0x10'0000;
// Bytes one chain start may gather. Real frames gather a few MB at most; a
// runaway chain of large QWC values stops here and is reported as a cut.
inline constexpr uint32_t kDmaChainByteLimit = 0x200'0000;  // 32 MB
// IPU_TO chains stop silently after this many tags.
inline constexpr uint32_t kIpuChainTagLimit = 0x1'0000;

// Channel number of a channel base, or -1.
int dmaChannelNumber(uint32_t channelBase);

// The process-wide pool of gathering buffers (at most 4 kept, under a mutex).
std::vector<uint8_t> takeDmaBuffer();
void returnDmaBuffer(std::vector<uint8_t>&& buffer);
size_t dmaBufferPoolSize();
// Chain-cut messages printed so far in the process (at most 10 are).
uint32_t dmaChainCutMessages();
// Whether the bus error of channel 0 (VIF0), 1 (VIF1) or 2 (GIF) has been
// reported in the process (once per channel).
bool dmaBusErrorReported(uint32_t channel);
// Tests: the once-per-process reports (a channel not moved, per mode; a bus
// error, per channel; chain data that cannot be translated) unsaid again, as
// in a fresh process. The game thread must not be running.
void resetDmaOnceReports();
void resetDmaChainOnceReports();  // dma_chain.cpp's part of it
