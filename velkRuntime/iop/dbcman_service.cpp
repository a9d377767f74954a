// The dbcman module family on the host: its one call the game needs is the
// version check (rpc 0x8000'1363), answered with four words of 0x310; other
// calls are answered without a reply and logged a bounded number of times.
#include "hle_services.h"

#include <array>
#include <mutex>
#include <string>

namespace velk::iop::detail {
namespace {

// One receive-buffer test splits the work: a request that has a buffer goes on to the version
// reply or to the bounded log, one without it gets its handled answer straight away. The answer is
// built before either branch, so a reply that could not be written changes a counter but not the
// answer. The counters are shared by handleRpc, reset and diagnostics under one mutex, which is
// released before anything is logged.
constexpr uint32_t kDbcmanSid = 0x8000'1300;
constexpr uint32_t kCheckVersion = 0x8000'1363;
constexpr uint32_t kReportedVersion = 0x310;
constexpr uint32_t kUnknownCallLogs = 32;

class DbcmanService final : public IopService {
 public:
  explicit DbcmanService(IopHost& host) : m_host(host) {}

  std::string_view name() const override { return "dbcman"; }
  std::span<const uint32_t> sids() const override { return kSids; }
  std::span<const std::string_view> moduleNames() const override { return kModuleNames; }

  // Also re-arms the logs: the next version check is announced again and unknown calls get a new
  // allowance of 32 lines.
  void reset() override {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_unknownRpcLogs = 0;
    m_versionQueries = 0;
    m_failedVersionReplies = 0;
  }

  IopRpcResult handleRpc(const IopRpcRequest& request) override {
    if (request.sid != kDbcmanSid) return {};
    const IopRpcResult answer = handledAnswer(request);
    // Calls without a receive buffer, version checks included, leave the counters and the log
    // untouched.
    if (request.receiveAddress == 0 || request.receiveSize == 0) return answer;
    if (request.rpcNumber == kCheckVersion) {
      const uint32_t words[4] = {kReportedVersion, kReportedVersion, kReportedVersion, kReportedVersion};
      // A short buffer gets fewer words: 8 bytes take two, 16 or more take all four, and 1 to 3
      // bytes count as a failed reply.
      const bool written = writeServiceReply(m_host, request, words);
      bool first;
      {
        std::lock_guard<std::mutex> hold(m_mutex);
        // The old value is compared under the lock, so of several threads asking at once only one
        // sees 0 and logs.
        first = m_versionQueries++ == 0;
        if (!written) ++m_failedVersionReplies;
      }
      if (first) m_host.log(IopLogLevel::Info, "[DBCMAN:HLE] check-version reply=0x" + hexText(kReportedVersion));
      return answer;
    }
    bool logIt;
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      // The counter stops at 32, so diagnostics reports lines logged, not unknown calls received.
      logIt = m_unknownRpcLogs < kUnknownCallLogs;
      if (logIt) ++m_unknownRpcLogs;
    }
    if (logIt)
      m_host.log(IopLogLevel::Info,
                 "[DBCMAN:stub] sid=0x" + hexText(request.sid) + " rpc=0x" + hexText(request.rpcNumber) + " send=0x" +
                     hexText(request.sendAddress) + " sendSize=0x" + hexText(request.sendSize) + " recv=0x" +
                     hexText(request.receiveAddress) + " recvSize=0x" + hexText(request.receiveSize));
    return answer;
  }

  void diagnostics(std::vector<ServiceDiagnostic>& out) const override {
    std::lock_guard<std::mutex> hold(m_mutex);
    out.push_back({"reported_version", kReportedVersion, true});
    out.push_back({"version_queries", m_versionQueries, false});
    out.push_back({"failed_version_replies", m_failedVersionReplies, false});
    out.push_back({"unknown_rpc_logs", m_unknownRpcLogs, false});
  }

 private:
  static constexpr std::array<uint32_t, 1> kSids{kDbcmanSid};
  static constexpr std::array<std::string_view, 3> kModuleNames{"dbcman", "dbcm", "dbcmserv"};

  // Not owned: the host must outlive the service.
  IopHost& m_host;
  mutable std::mutex m_mutex;  // guards the three counters
  uint32_t m_unknownRpcLogs = 0;
  uint64_t m_versionQueries = 0;
  uint64_t m_failedVersionReplies = 0;
};

}  // namespace

std::unique_ptr<IopService> makeDbcmanService(IopHost& host) { return std::make_unique<DbcmanService>(host); }

}  // namespace velk::iop::detail
