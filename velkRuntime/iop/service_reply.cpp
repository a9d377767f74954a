// What the high-level services share: the reply write and the handled answer.
#include "hle_services.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace velk::iop::detail {

bool writeServiceReply(IopHost& host, const IopRpcRequest& request, std::span<const uint32_t> words) {
  // Whole words only, cut to the smaller side: a 10-byte receive buffer takes 10 / 4 = 2 words,
  // and its last 2 bytes stay unwritten.
  const uint64_t count = std::min<uint64_t>(request.receiveSize / 4, words.size());
  if (request.receiveAddress == 0 || count == 0) return false;
  const uint64_t bytes = count * 4;
  // Tests the last byte, so a reply may end exactly at the top: 8 bytes at 0xFFFFFFF8 pass, 12 do
  // not. count is at least 1 here, so bytes - 1 cannot wrap.
  if (uint64_t(request.receiveAddress) + bytes - 1 > 0xFFFF'FFFFull) return false;
  std::vector<uint8_t> out(bytes);
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t w = words[i];
    const uint8_t le[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
    std::memcpy(out.data() + 4 * i, le, 4);
  }
  return host.writeEeMemory(request.receiveAddress, out.data(), bytes);
}

IopRpcResult handledAnswer(const IopRpcRequest& request) {
  IopRpcResult answer;
  answer.handled = true;
  answer.replyAddress = request.receiveAddress;
  return answer;
}

}  // namespace velk::iop::detail
