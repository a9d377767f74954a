// The host panel under the options menu's network section, drawn by Dear
// ImGui without a window for each state of hosting the menu can be told:
// its texts as Dear ImGui logs them (one line per row of widgets), the
// password field with its hint and "Nueva" button only while hosting is off,
// and the help line under them.

#include <gtest/gtest.h>

#include <imgui.h>

#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include <options/options.h>
#include <options/window/options_window.h>

#include "support/headless_imgui.h"

namespace velk {
namespace {

// The panel's lines, blank ones left out, drawn once with hosting as
// `status` says.
std::vector<std::string> panelLines(const MenuHostingStatus& status) {
  MenuHostingControl control;
  control.status = [status] { return status; };
  setMenuHostingControl(control);
  ::unsetenv("VELK_RED_CLAVE");
  PS2OptionsMenu::State state;
  test_support::HeadlessImGui imgui;
  const std::string text = imgui.frame([&] {
    ImGui::Begin("red");
    ImGui::LogToClipboard();
    drawNetworkHostPanel(state, 13.0f);
    ImGui::LogFinish();
    ImGui::End();
  });
  setMenuHostingControl({});
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

TEST(NetworkHostPanel, EachStateOfHostingWithItsTexts) {
  const std::string help = "Misma red local, o los dos en Tailscale o ZeroTier.";
  // Dear ImGui logs a text field as "{ text }" (its hint while it is empty)
  // and a button as "[ label ]".
  const std::string field = "Contraseña { vacía: una al azar } [ Nueva ]";
  MenuHostingStatus connected;
  connected.active = connected.guestConnected = true;
  connected.port = 50650;
  connected.addresses = {"192.168.1.20", "10.0.0.7"};
  connected.password = "ABCD2345";
  connected.guestAddress = "192.168.1.30:51000";
  MenuHostingStatus waiting;
  waiting.active = true;
  waiting.port = 50651;
  waiting.password = "XYZW6789";
  MenuHostingStatus failed;
  failed.error = "la direccion ya esta en uso";
  const MenuHostingStatus off;
  struct Case {
    const char* what;
    MenuHostingStatus status;
    std::vector<std::string> lines;  // before the help line
  } cases[] = {
      {"a guest is connected",
       connected,
       {"Invitado conectado desde 192.168.1.30:51000: es el jugador 2.",
        "Dirección: 192.168.1.20  o  10.0.0.7    Puerto: 50650", "Contraseña: ABCD2345"}},
      {"waiting for the guest, no address known",
       waiting,
       {"Esperando al invitado...", "Dirección: (la IP de este PC)    Puerto: 50651", "Contraseña: XYZW6789"}},
      {"the last start failed", failed, {"No se pudo empezar: la direccion ya esta en uso", field}},
      {"hosting is off", off, {"Apagado: el puerto 2 es el de controles.ini.", field}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = panelLines(c.status);
    ASSERT_EQ(lines.size(), c.lines.size() + 1) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.back().rfind(help, 0), 0u) << lines.back();
    lines.pop_back();
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
}  // namespace velk
