// The host panel under the network section's rows: where the guest connects
// (the listen addresses and the port), who is connected, the password the
// guest types (editable while not hosting, "Nueva" draws one) and a line of
// help.

#include "options_window.h"

#include <imgui.h>

#include <random>

namespace velk {
namespace {

std::string addressText(const std::array<int32_t, 4>& octets, int32_t port) {
  return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
         std::to_string(octets[3]) + ":" + std::to_string(port);
}

// Twelve letters and digits a guest can type without doubt (no 0/O, 1/l/I).
void drawNewPassword(PS2OptionsMenu::State& state) {
  static constexpr char kLetters[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device device;
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  state.networkPassword.fill(0);
  for (size_t i = 0; i < 12; ++i) state.networkPassword[i] = kLetters[pick(device)];
}

}  // namespace

void drawNetworkHostPanel(PS2OptionsMenu::State& state, float fontSize) {
  (void)fontSize;  // the panel draws with the window's fonts
  loadNetworkPasswordFromEnv(state);
  const MenuHostingStatus status = menuHostingStatus();
  ImGui::PushFont(static_cast<ImFont*>(menuFonts().small ? menuFonts().small : ImGui::GetFont()));
  if (status.active) {
    if (status.guestConnected)
      ImGui::Text("Invitado conectado: %s", status.guestAddress.c_str());
    else
      ImGui::TextUnformatted("Esperando al invitado en:");
    for (const auto& octets : status.addressOctets) ImGui::BulletText("%s", addressText(octets, status.port).c_str());
  } else if (!status.error.empty()) {
    ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.45f, 1.0f), "No se pudo ser anfitrión: %s", status.error.c_str());
  }
  const bool hosting = isNetplayHosting();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Contraseña:");
  ImGui::SameLine();
  ImGui::BeginDisabled(hosting);
  const float newWidth = ImGui::CalcTextSize("Nueva").x + 2.0f * ImGui::GetStyle().FramePadding.x;
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - newWidth - ImGui::GetStyle().ItemSpacing.x);
  ImGui::InputText("##clave", state.networkPassword.data(), state.networkPassword.size());
  ImGui::SameLine();
  if (ImGui::Button("Nueva")) drawNewPassword(state);
  ImGui::EndDisabled();
  ImGui::TextDisabled("Sin contraseña se elige una al azar al empezar; el invitado la escribe tal cual.");
  ImGui::PopFont();
}

}  // namespace velk
