#pragma once
// The guest program's window (--invitado): the connection form, the state
// screen, the host's picture and sound, the local pad as player 2.
//
// Contents, by implementing file:
//   netplay_guest_window.cpp   runNetplayGuest: start-up, the frame loop, the
//                              sound device, captures, the end
//   netplay_guest_screens.cpp  the layout, the form's keys, the form and
//                              state screens, the statistics lines

#include "netplay/guest.h"

#include <string>

namespace velk {
namespace host {
class KeyboardState;
class RenderTarget;
class Window;
}  // namespace host

// Runs the guest window until it is closed; the exit code: 2 after a
// rejected or failed session or a bad script, else 0.
int runNetplayGuest(const netplay::NetplayGuestConfig& config, bool showForm);

// The screens are laid out on 512 x 512 units over the window's 4:3 area.
struct GuestLayout {
  float x0 = 0, y0 = 0, w43 = 0, h43 = 0;
  float sx = 1, sy = 1;  // pixels per unit
  float width = 0, height = 0;
};
GuestLayout guestLayout(int width, int height);

struct GuestScreens {
  netplay::GuestConnectionForm form;
  // The panels of a frame end where the previous frame's help bar began.
  float helpTop = 448;
  bool keyboardHelp = true;  // the keys' names in the help, else the pad's
};
// Typing and backspace come as events; this takes the keys: paste, the
// rows, F4, Enter. True when the player asks to connect.
bool handleFormKeys(netplay::GuestConnectionForm& form, const host::KeyboardState& keys, host::Window& window);
void drawFormScreen(GuestScreens& screens, const GuestLayout& layout, host::RenderTarget& frame, double now);
void drawStateScreen(GuestScreens& screens, const GuestLayout& layout, host::RenderTarget& frame,
                     const netplay::NetplayGuestStatus& status, const netplay::NetplayPadRecord& record,
                     const std::string& hostText, bool showForm, double now);
void drawStatisticsLines(const netplay::NetplayGuestStatus& status, float volume, bool muted);
void drawSoundNotice(const GuestLayout& layout, float volume, bool muted);

}  // namespace velk
