// The sound library's remote-call server on the host: every call is handed to
// the host sound player, which plays the game's sound itself; nothing is
// written back to the EE.
#include "hle_services.h"

#include <array>

namespace velk::iop::detail {
namespace {

constexpr uint32_t kLibSdSid = 0x8000'0701;

class LibSdService final : public IopService {
 public:
  explicit LibSdService(IopHost& host) : m_host(host) {}

  std::string_view name() const override { return "libsd"; }
  std::span<const uint32_t> sids() const override { return kSids; }
  std::span<const std::string_view> moduleNames() const override { return kModuleNames; }
  void reset() override {}

  IopRpcResult handleRpc(const IopRpcRequest& request) override {
    if (request.sid != kLibSdSid) return {};
    m_host.onSoundRemoteCall(kLibSdSid, request.rpcNumber, {request.sendAddress, request.sendSize},
                             {request.receiveAddress, request.receiveSize});
    return handledAnswer(request);
  }

 private:
  static constexpr std::array<uint32_t, 1> kSids{kLibSdSid};
  static constexpr std::array<std::string_view, 1> kModuleNames{"libsd"};

  IopHost& m_host;
};

}  // namespace

std::unique_ptr<IopService> makeLibSdService(IopHost& host) { return std::make_unique<LibSdService>(host); }

}  // namespace velk::iop::detail
