#pragma once
// Network play as the start-up code wires it: the host's neighbours (the
// sound tap, photo mode and the replay that silence the guest's sound, the
// presenter's picture hand-over, port 2's remote pad), the options menu's
// hosting control, and hosting started by --anfitrion.

namespace velk::netplay {
struct NetplayArguments;
}

namespace velk {

// --- netplay_hosting.cpp -------------------------------------------------------------
// Before the run: every unit learns how to reach the host.
void publishNetplayServices();
// After the ELF is loaded, for --anfitrion; a failure is printed and the
// game runs on without network play.
void startNetplayHosting(const netplay::NetplayArguments& arguments);
// At the end of the run: a connected guest gets its BYE.
void stopNetplayHosting();

}  // namespace velk
