// The host panel under the network section's rows. While hosting: whether
// the guest is there, where it connects (the addresses and the port) and the
// password it types, large, so that the host can read it out. While not:
// why the last start failed, and the password field ("Nueva" draws one; an
// empty field makes hosting draw one when it starts). Then a line of help.

#include "options_window.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <string.h>

#include <algorithm>
#include <string>

namespace velk {
namespace {

const ImVec4 kGuestConnected(0.55f, 1.0f, 0.6f, 1.0f);
const ImVec4 kWaiting(1.0f, 0.85f, 0.35f, 1.0f);
const ImVec4 kStartFailed(1.0f, 0.45f, 0.45f, 1.0f);

ImFont* fontOr(void* font) { return font ? static_cast<ImFont*>(font) : ImGui::GetFont(); }

std::string joinedAddresses(const MenuHostingStatus& status) {
  if (status.addresses.empty()) return "(la IP de este PC)";
  std::string text;
  for (const std::string& address : status.addresses) text += (text.empty() ? "" : "  o  ") + address;
  return text;
}

// Zeroes the whole allocation and keeps it (ImGui reuses it for the next field).
template <typename T>
void wipeVector(ImVector<T>& vector) {
  if (vector.Data != nullptr) ::explicit_bzero(vector.Data, size_t(vector.Capacity) * sizeof(T));
  vector.Size = 0;
}

}  // namespace

void wipeEditedText() {
  ImGuiContext* context = ImGui::GetCurrentContext();
  if (context == nullptr) return;
  ImGuiInputTextState& edit = context->InputTextState;
  if (edit.ID == 0 && edit.TextW.Size == 0 && edit.TextA.Size == 0 && edit.InitialTextA.Size == 0) return;
  if (context->ActiveId != 0 && context->ActiveId == edit.ID) ImGui::ClearActiveID();
  wipeVector(edit.TextW);
  wipeVector(edit.TextA);
  wipeVector(edit.InitialTextA);
  ::explicit_bzero(&edit.Stb, sizeof edit.Stb);  // holds the undo characters
  edit.ID = 0;
  edit.CurLenW = edit.CurLenA = 0;
  edit.TextAIsValid = false;
}

void drawNetworkHostPanel(PS2OptionsMenu::State& state, float fontSize) {
  (void)fontSize;  // Dear ImGui 1.86 draws a font at its built size: the menu's fonts stand for the sizes
  loadNetworkPasswordFromEnv(state);
  const MenuHostingStatus status = menuHostingStatus();
  ImGui::Spacing();
  if (status.active) {
    if (status.guestConnected)
      ImGui::TextColored(kGuestConnected, "Invitado conectado desde %s: es el jugador 2.", status.guestAddress.c_str());
    else
      ImGui::TextColored(kWaiting, "Esperando al invitado...");
    ImGui::Text("Dirección: %s    Puerto: %d", joinedAddresses(status).c_str(), int(status.port));
    // The password the guest types, in the bold font (the title's, the
    // nearest to 1.15 times the base size the menu has).
    ImGui::PushFont(fontOr(menuFonts().bold));
    ImGui::Text("Contraseña: %s", status.password.c_str());
    ImGui::PopFont();
  } else {
    if (!status.error.empty())
      ImGui::TextColored(kStartFailed, "No se pudo empezar: %s", status.error.c_str());
    else
      ImGui::TextDisabled("Apagado: el puerto 2 es el de controles.ini.");
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Contraseña");
    ImGui::SameLine();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float button = ImGui::CalcTextSize("Nueva").x + 2.0f * style.FramePadding.x;
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - button - style.ItemSpacing.x);
    ImGui::InputTextWithHint("##clave", "vacía: una al azar", state.networkPassword.data(),
                             state.networkPassword.size());
    ImGui::SameLine();
    if (ImGui::Button("Nueva")) setNetworkPassword(state, newHostingPassword());
  }
  ImGui::PushFont(fontOr(menuFonts().small));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextDisabled(
      "Misma red local, o los dos en Tailscale o ZeroTier. Si este PC tiene cortafuegos, deja pasar el puerto "
      "TCP en las redes privadas.");
  ImGui::PopTextWrapPos();
  ImGui::PopFont();
}

}  // namespace velk
