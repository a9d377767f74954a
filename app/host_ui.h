#pragma once
// The host-UI callbacks main hands to the runtime: set-up when the window
// has opened, one call per pass of the window loop, and teardown when the
// loop ends. They drive the options menu (its update every pass, its window
// while open), keep the debugger state and run the shutdown flushes.

#include <options/options.h>

#include "debugger_window.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class PS2Runtime;

namespace velk {

struct HostUiState {
  OptionsMenuOwner menu = nullptr;  // the options menu's State, created by main
  // Ready between hostUiInit and hostUiShutdown, development mode only; the
  // menu's debugger key request shows and hides it.
  debug::RuntimeDebuggerState debugger;
  bool devMode = false;
  // A prompt over the game (a disc dropped onto the window), handed this
  // pass's dropped files once the menu's ImGui side is up; while it answers
  // true it has taken the pass and the options menu waits.
  std::function<bool(PS2Runtime& runtime, const std::vector<std::string>& dropped)> windowPrompt;
};

// --- host_ui.cpp -------------------------------------------------------------------
void hostUiInit(PS2Runtime* runtime, void* state);
void hostUiFrame(PS2Runtime* runtime, void* state);
// Clears the debugger, then runs every registered flush (options, memory
// cards, captures: whatever must reach the disk before the process ends,
// since main ends with _Exit) and flushes the standard streams.
void hostUiShutdown(PS2Runtime* runtime, void* state);
void addShutdownFlush(std::function<void()> flush);
// Hands the presentation unit the captures folder, its naming rules and the
// start-up switches it reads (capture requests, the frame trace).
void publishPresentationServices();
// The overlays' asset cache folder and the pad services of photo mode and the
// replay keys; the pad report learns when photo mode holds the pad.
struct PathLayout;
void publishOverlayServices(const PathLayout& layout);

}  // namespace velk
