// The memory-card server on the host. The EE's card library sends each
// operation as an RPC with a request record at the send address; the service
// runs the matching card operation on the card folders (IopHost::
// memoryCardCommand, which reads and writes the EE buffers itself) and
// replies its result as one word. Two rpc numberings exist (the library's
// newer one and an older one); both reach the same operations.
//
// Request records (little-endian, at the send address):
//   descriptor, 48 bytes: +0 fd, +4 port, +8 slot, +12 size, +16 offset,
//     +20 origin (for Write also the count of head bytes in +32, used when
//     1-16), +24 buffer (EE), +28 param block (EE), +32 16 head bytes
//   name, 1044 bytes: +0 port, +4 slot, +8 flags (0x40 on Open: make a
//     folder), +12 maximum entries (GetDir), +16 table (GetDir) or the folder
//     buffer (ChDir), +20 the name, 1024 bytes, passed on by its EE address
#include "hle_services.h"

#include <array>
#include <cstring>
#include <mutex>

namespace velk::iop::detail {
namespace {

enum class McservCommand : uint8_t {
  Init,
  GetInfo,
  Open,
  Close,
  Seek,
  Read,
  Write,
  Flush,
  ChDir,
  GetDir,
  SetFileInfo,
  Delete,
  Format,
  Unformat,
  GetEntSpace,
  Rename,
  Unrecognised,
};

// The card operations of IopHost::memoryCardCommand.
enum McOperation : int32_t {
  kOpInit = 0,
  kOpGetInfo = 1,
  kOpOpen = 2,
  kOpClose = 3,
  kOpSeek = 4,
  kOpRead = 5,
  kOpWrite = 6,
  kOpFlush = 7,
  kOpChDir = 8,
  kOpGetDir = 9,
  kOpSetFileInfo = 10,
  kOpDelete = 11,
  kOpFormat = 12,
  kOpUnformat = 13,
  kOpMkdir = 14,
  kOpGetEntSpace = 15,
};

// The card library's answer to a request it cannot carry out.
constexpr int32_t kDeniedPermission = -5;
constexpr uint32_t kUnknownCallLogs = 32;
constexpr uint32_t kDescriptorBytes = 48;
constexpr uint32_t kNameRequestBytes = 1044;
constexpr uint32_t kNameOffset = 20;

struct RpcRow {
  uint32_t rpcNew;
  int32_t rpcOld;  // -1: the old numbering has no such call
  McservCommand command;
};
// clang-format off
constexpr RpcRow kRpcTable[] = {
    {0xFE, 0x70, McservCommand::Init},        {0x01, 0x78, McservCommand::GetInfo},
    {0x02, 0x71, McservCommand::Open},        {0x03, 0x72, McservCommand::Close},
    {0x04, 0x75, McservCommand::Seek},        {0x05, 0x73, McservCommand::Read},
    {0x06, 0x74, McservCommand::Write},       {0x0A, 0x7A, McservCommand::Flush},
    {0x0C, 0x7B, McservCommand::ChDir},       {0x0D, 0x76, McservCommand::GetDir},
    {0x0E, 0x7C, McservCommand::SetFileInfo}, {0x0F, 0x79, McservCommand::Delete},
    {0x10, 0x77, McservCommand::Format},      {0x11, 0x80, McservCommand::Unformat},
    {0x12, -1,   McservCommand::GetEntSpace}, {0x14, -1,   McservCommand::Rename},
};
// clang-format on

struct Classified {
  McservCommand command = McservCommand::Unrecognised;
  bool newNumbering = false;
};

Classified classify(uint32_t rpc) {
  for (const RpcRow& row : kRpcTable) {
    if (row.rpcNew == rpc) return {row.command, true};
    if (row.rpcOld >= 0 && static_cast<uint32_t>(row.rpcOld) == rpc) return {row.command, false};
  }
  return {};
}

bool isNameCommand(McservCommand command) {
  switch (command) {
    case McservCommand::Open:
    case McservCommand::ChDir:
    case McservCommand::GetDir:
    case McservCommand::SetFileInfo:
    case McservCommand::Delete:
    case McservCommand::GetEntSpace:
      return true;
    default:
      return false;
  }
}

int32_t wordAt(const uint8_t* bytes, uint32_t offset) {
  int32_t value;
  std::memcpy(&value, bytes + offset, 4);
  return value;
}

int32_t max0(int32_t value) { return value < 0 ? 0 : value; }

class McservService final : public IopService {
 public:
  explicit McservService(IopHost& host) : m_host(host) {}

  std::string_view name() const override { return "MCSERV"; }
  std::span<const uint32_t> sids() const override { return kSids; }
  std::span<const std::string_view> moduleNames() const override { return kModuleNames; }

  void reset() override {
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      m_unknownRpcLogs = 0;
    }
    runCardOperation(kOpInit, {});
  }

  IopRpcResult handleRpc(const IopRpcRequest& request) override {
    const IopRpcResult answer = handledAnswer(request);
    const Classified call = classify(request.rpcNumber);
    if (call.command == McservCommand::Init) {
      const int32_t result = runCardOperation(kOpInit, {});
      const uint32_t words[3] = {static_cast<uint32_t>(result), 0x205, 0x206};
      writeServiceReply(m_host, request, std::span<const uint32_t>(words, call.newNumbering ? 3 : 1));
      return answer;
    }
    int32_t result = kDeniedPermission;
    if (call.command == McservCommand::Unrecognised) {
      logUnknownRpc(request);
    } else if (isNameCommand(call.command)) {
      std::array<uint8_t, kNameRequestBytes> record;
      if (request.sendAddress != 0 && request.sendSize >= kNameRequestBytes &&
          m_host.readEeMemory(request.sendAddress, record.data(), record.size()))
        result = runNameCommand(call.command, request.sendAddress, record.data());
    } else {
      std::array<uint8_t, kDescriptorBytes> record;
      if (request.sendAddress != 0 && request.sendSize >= kDescriptorBytes &&
          m_host.readEeMemory(request.sendAddress, record.data(), record.size()))
        result = runDescriptorCommand(call, request.sendAddress, record.data());
    }
    const uint32_t word = static_cast<uint32_t>(result);
    writeServiceReply(m_host, request, std::span<const uint32_t>(&word, 1));
    return answer;
  }

  void diagnostics(std::vector<ServiceDiagnostic>& out) const override {
    std::lock_guard<std::mutex> hold(m_mutex);
    out.push_back({"unknown_rpc_logs", m_unknownRpcLogs, false});
  }

 private:
  static constexpr std::array<uint32_t, 2> kSids{0x8000'0400, 0x8000'0480};
  static constexpr std::array<std::string_view, 2> kModuleNames{"mcserv", "xmcserv"};

  int32_t runCardOperation(int32_t operation, std::array<int32_t, 6> arguments) {
    McCommandRequest request;
    request.operation = operation;
    for (size_t i = 0; i < arguments.size(); ++i) request.arguments[i] = arguments[i];
    return m_host.memoryCardCommand(request);
  }

  int32_t runNameCommand(McservCommand command, uint32_t sendAddress, const uint8_t* record) {
    const int32_t port = wordAt(record, 0), slot = wordAt(record, 4), flags = wordAt(record, 8);
    const int32_t maxEntries = wordAt(record, 12), table = wordAt(record, 16);
    const int32_t name = static_cast<int32_t>(sendAddress + kNameOffset);
    switch (command) {
      case McservCommand::Open:
        if (flags & 0x40) return runCardOperation(kOpMkdir, {port, slot, name, 0, 0, 0});
        return runCardOperation(kOpOpen, {port, slot, name, flags, 0, 0});
      case McservCommand::ChDir:
        return runCardOperation(kOpChDir, {port, slot, name, table, 0, 0});
      case McservCommand::GetDir:
        return runCardOperation(kOpGetDir, {port, slot, name, flags, maxEntries, table});
      case McservCommand::SetFileInfo:
        return runCardOperation(kOpSetFileInfo, {port, slot, name, 0, 0, 0});
      case McservCommand::Delete:
        return runCardOperation(kOpDelete, {port, slot, name, 0, 0, 0});
      case McservCommand::GetEntSpace:
        return runCardOperation(kOpGetEntSpace, {port, slot, name, 0, 0, 0});
      default:
        return kDeniedPermission;
    }
  }

  int32_t runDescriptorCommand(Classified call, uint32_t sendAddress, const uint8_t* record) {
    const int32_t fd = wordAt(record, 0), port = wordAt(record, 4), slot = wordAt(record, 8);
    const int32_t size = wordAt(record, 12), offset = wordAt(record, 16), origin = wordAt(record, 20);
    const int32_t buffer = wordAt(record, 24);
    const uint32_t param = static_cast<uint32_t>(wordAt(record, 28));
    const uint32_t paramBytes = call.newNumbering ? 192 : 64;
    switch (call.command) {
      case McservCommand::GetInfo: {
        if (param == 0) return runCardOperation(kOpGetInfo, {port, slot, 0, 0, 0, 0});
        m_host.zeroEeMemory(param, paramBytes);
        const int32_t p = static_cast<int32_t>(param);
        return runCardOperation(kOpGetInfo, {port, slot, p, p + 4, call.newNumbering ? p + 144 : 0, 0});
      }
      case McservCommand::Close:
        return runCardOperation(kOpClose, {fd, 0, 0, 0, 0, 0});
      case McservCommand::Seek:
        return runCardOperation(kOpSeek, {fd, offset, origin, 0, 0, 0});
      case McservCommand::Read:
        if (param != 0) m_host.zeroEeMemory(param, paramBytes);
        return runCardOperation(kOpRead, {fd, buffer, max0(size), 0, 0, 0});
      case McservCommand::Write: {
        if (origin < 1 || origin > 16) return runCardOperation(kOpWrite, {fd, buffer, max0(size), 0, 0, 0});
        // The first bytes travel in the request itself, the rest in the buffer.
        const int32_t head = runCardOperation(kOpWrite, {fd, static_cast<int32_t>(sendAddress + 32), origin, 0, 0, 0});
        if (head < 0) return head;
        const int32_t rest = runCardOperation(kOpWrite, {fd, buffer, max0(size), 0, 0, 0});
        return rest < 0 ? rest : head + rest;
      }
      case McservCommand::Flush:
        return runCardOperation(kOpFlush, {fd, 0, 0, 0, 0, 0});
      case McservCommand::Format:
        return runCardOperation(kOpFormat, {port, slot, 0, 0, 0, 0});
      case McservCommand::Unformat:
        return runCardOperation(kOpUnformat, {port, slot, 0, 0, 0, 0});
      // How the new name of a rename travels is not known here: the call is
      // refused rather than answered as done.
      case McservCommand::Rename:
        return kDeniedPermission;
      default:
        return kDeniedPermission;
    }
  }

  void logUnknownRpc(const IopRpcRequest& request) {
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      if (m_unknownRpcLogs >= kUnknownCallLogs) return;
      ++m_unknownRpcLogs;
    }
    m_host.log(IopLogLevel::Warning, "MCSERV unknown RPC sid=0x" + hexText(request.sid) + " function=0x" +
                                         hexText(request.rpcNumber) + " send=0x" + hexText(request.sendAddress) +
                                         " size=0x" + hexText(request.sendSize));
  }

  IopHost& m_host;
  mutable std::mutex m_mutex;  // guards m_unknownRpcLogs
  uint32_t m_unknownRpcLogs = 0;
};

}  // namespace

std::unique_ptr<IopService> makeMcservService(IopHost& host) { return std::make_unique<McservService>(host); }

}  // namespace velk::iop::detail
