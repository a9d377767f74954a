#pragma once
// Two shortcuts that hand a recognised GIF DMA chain straight to the GS
// device instead of gathering it and replaying it as a PATH3 packet. They use
// the services in PS2Memory::gifNative; any mismatch leaves everything as it
// was and returns false, so the ordinary path runs.

#include <cstdint>

class PS2Memory;

// cnt(5): GIFtag PACKED NLOOP 4 with A+D BITBLTBUF, TRXPOS, TRXREG, TRXDIR
// (host to local, non-zero size); cnt(1): IMAGE GIFtag of n quadwords; then
// end(n) with the image, or ref/refs(n) followed by refe(0) or end(0).
bool tryNativeGifImageUpload(PS2Memory& memory, uint32_t tadr, uint32_t chcr);
// One end tag whose quadwords are PACKED GIFtags that exactly fill them (the
// GS device decides).
bool tryNativePackedGifPacket(PS2Memory& memory, uint32_t tadr, uint32_t chcr);
