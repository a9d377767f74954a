#pragma once
// The window loop and the game thread of a run.
//
// The game thread, named "GameThread", runs the guest from the main context
// until it returns, exits or a stop is requested. The main thread pumps the
// window's events, calls the per-frame host-UI callback and presents a
// picture each pass: until the presentation unit exists, the 640x448 magenta
// placeholder letterboxed in the window. The run ends when the window is
// closed (or SIGINT/SIGTERM arrives), the game thread returns or a stop is
// requested; then the game thread is woken and joined, and the shutdown
// callback runs once.

class PS2Runtime;

namespace velk {

// --- game_run.cpp ------------------------------------------------------------------
void runGame(PS2Runtime& runtime);

}  // namespace velk
