// The IOP's road to the memory cards: the card service's operation numbers
// mapped onto the same command bodies the game's handlers run. The result
// goes back to the caller only; the game's sceMcSync record stays its own, so
// the game never collects an IOP command's result as if it were its own.

#include "storage/memory_card_state.h"

namespace velk::storage {
namespace {

struct IopRoute {
  int32_t command;
  detail::McCommandBody body;
};

constexpr IopRoute kIopRoutes[] = {
    {kMcCmdInit, detail::mcInitCommand},
    {kMcCmdGetInfo, detail::mcGetInfoCommand},
    {kMcCmdOpen, detail::mcOpenCommand},
    {kMcCmdClose, detail::mcCloseCommand},
    {kMcCmdSeek, detail::mcSeekCommand},
    {kMcCmdRead, detail::mcReadCommand},
    {kMcCmdWrite, detail::mcWriteCommand},
    {kMcCmdFlush, detail::mcFlushCommand},
    {kMcCmdChdir, detail::mcChdirCommand},
    {kMcCmdGetDir, detail::mcGetDirCommand},
    {kMcCmdSetFileInfo, detail::mcSetFileInfoCommand},
    {kMcCmdDelete, detail::mcDeleteCommand},
    {kMcCmdFormat, detail::mcFormatCommand},
    {kMcCmdUnformat, detail::mcUnformatCommand},
    {kMcCmdMkdir, detail::mcMkdirCommand},
};

}  // namespace

int32_t runMemoryCardOperation(int32_t operation, const std::array<int32_t, 6>& arguments, uint8_t* eeRam,
                               PS2Runtime* runtime) {
  if (operation < 0 || operation >= static_cast<int32_t>(std::size(kIopRoutes))) return -1;
  detail::McCall call;
  for (size_t i = 0; i < arguments.size(); ++i) call.word[i] = static_cast<uint32_t>(arguments[i]);
  call.ram = eeRam;
  call.runtime = runtime;
  call.caller = detail::McCaller::Iop;
  const IopRoute& route = kIopRoutes[operation];
  return detail::runMcCommand(route.command, route.body, call);
}

}  // namespace velk::storage
