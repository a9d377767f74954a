#pragma once
// The network-play options of the command line. This is the least parser
// the start-up needs until the network-play unit brings its own: it checks
// the combinations and ranges and removes the network options from the
// argument list; hosting and the guest window are not there yet.

#include <cstdint>
#include <string>
#include <vector>

namespace velk {

struct NetplayCommandLine {
  int mode = 0;  // 0 none, 1 host (--anfitrion), 2 guest (--invitado)
  std::string listenAddress;
  std::string hostAddress;
  uint16_t port = 50650;
  std::string password;
  bool showConnectForm = false;
  bool publicAddresses = false;
  uint16_t imageHeight = 540;
  uint32_t imageKbps = 8000;
  std::string imageCodec = "auto";
  std::string soundCodec = "auto";
  uint32_t soundKbps = 128;
};

// --- netplay_arguments.cpp ------------------------------------------------------------
bool checkNetplayArguments(std::vector<std::string>& args, const char* passwordFromEnv,
                           NetplayCommandLine& commandLine, std::string& error);
// The six "[red] uso: ..." lines, each ending in a newline.
std::string netplayUsageLines();

}  // namespace velk
