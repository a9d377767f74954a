#pragma once
// The high-level services: host answers for IOP module families whose RPC
// protocol the host speaks itself.
//
//   service   name      SIDs                       module names
//   dbcman    "dbcman"  0x8000'1300                dbcman, dbcm, dbcmserv
//   libsd     "libsd"   0x8000'0701                libsd
//   mcserv    "MCSERV"  0x8000'0400, 0x8000'0480   mcserv, xmcserv
//
// A service reads only the SID, rpc number and the send and receive ranges of
// a request, and answers handled with the receive address as reply address
// (the reply, if any, is already written there). It reaches the EE side only
// through IopHost.

#include "iop.h"

#include "core/hex_text.h"

#include <cstdint>
#include <memory>
#include <span>

namespace velk::iop::detail {

std::unique_ptr<IopService> makeDbcmanService(IopHost& host);
std::unique_ptr<IopService> makeLibSdService(IopHost& host);
std::unique_ptr<IopService> makeMcservService(IopHost& host);

// --- service_reply.cpp ---------------------------------------------------------------
// Writes min(receive size / 4, words) little-endian words to the receive
// buffer in one EE write; false when nothing could be written (no buffer, a
// buffer smaller than a word, a range past 0xFFFF'FFFF or a failed write).
bool writeServiceReply(IopHost& host, const IopRpcRequest& request, std::span<const uint32_t> words);
// The handled answer of a service: reply address = receive address.
IopRpcResult handledAnswer(const IopRpcRequest& request);

}  // namespace velk::iop::detail
