// The options window: a centred Dear ImGui window over the dimmed game
// picture, scaled with the game window's height. A title, the five section
// buttons, one row per setting (its value between a previous and a next
// arrow, or a percentage bar), a note for the section, the description of
// the row under the mouse or the keyboard focus, the four buttons and the
// status lines. A change goes into the model at once and is applied at the
// end of the same frame; only Guardar writes opciones.ini.

#include "options_window.h"

#include <core/host_state.h>
#include <core/ps2_runtime.h>

#include <imgui.h>
#include <imgui_internal.h>  // ImGuiItemFlags_NoNav and SetFocusID: navigation between rows only

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace velk {
namespace {

using PS2OptionsMenu::State;

const ImVec4 kSectionIdle(0.06f, 0.14f, 0.36f, 1.0f);
const ImVec4 kDescription(0.8f, 0.86f, 1.0f, 1.0f);
const ImVec4 kNote(1.0f, 0.85f, 0.35f, 1.0f);
const ImVec4 kError(1.0f, 0.45f, 0.45f, 1.0f);
const ImVec4 kSaved(0.55f, 1.0f, 0.6f, 1.0f);

// Main thread only: the style for the current font size.
struct CachedStyle {
  int32_t fontSize = 0;
  ImGuiStyle style;
};

CachedStyle& cachedStyle() {
  static CachedStyle cache;
  return cache;
}

// Main thread only: the font size at which the whole window last fitted the
// game window's height, once a frame at that height found it too high (0:
// none was too high).
struct WindowFit {
  int32_t height = 0;
  int32_t limit = 0;
};

WindowFit& windowFit() {
  static WindowFit fit;
  return fit;
}

constexpr const char* kHighResolutionNote = "Necesita supersampling x4 o más y gráficos por GPU.";
constexpr const char* kLockedNote = "Para cambiarlo, deja de ser anfitrión (Juego en red: Apagado).";

std::string overrideNote(const std::string& variable) {
  return "Fijada por la variable de entorno " + variable + ": el menú no la cambia.";
}

ImFont* font(void* handle) { return static_cast<ImFont*>(handle); }

void pushFont(void* handle) { ImGui::PushFont(handle ? font(handle) : ImGui::GetFont()); }

float buttonWidth(const char* label) { return ImGui::CalcTextSize(label).x + 2.0f * ImGui::GetStyle().FramePadding.x; }

void drawRow(State& state, const MenuOption& row, bool& firstRow) {
  const auto overridden = state.model.overrides.find(row.key);
  const bool isOverridden = overridden != state.model.overrides.end();
  const bool locked = isLockedNow(row.key);
  const bool highResolutionBlocked = row.key == "alta_resolucion" && !highResolutionAllowed(state.model);
  const bool disabled = isOverridden || locked || highResolutionBlocked;
  const std::string current =
      row.key == "red_anfitrion" ? (isNetplayHosting() ? "1" : "0") : lookupOptionValue(state.model, row.key);
  size_t selected = 0;
  const std::vector<MenuChoice> choices = rowChoices(row, current, selected);
  const bool percentage = row.choices.empty();
  const int32_t percent = std::clamp(std::atoi(current.c_str()), 0, 100);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float frameHeight = ImGui::GetFrameHeight();

  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::PushID(row.key.c_str());
  ImGui::BeginDisabled(disabled);
  const bool clicked = ImGui::Selectable(row.label.c_str(), false,
                                         ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                                         ImVec2(0, frameHeight));
  if (firstRow && state.focusRequest) {
    // The keyboard and pad start on the first row, with the cursor shown.
    // The window's own first-item choice (made when it takes focus) would
    // land on the section buttons in the next frame: it is cancelled.
    ImGuiContext& context = *ImGui::GetCurrentContext();
    ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    context.NavInitRequest = false;
    context.NavInitResultId = 0;
    context.NavDisableHighlight = false;
    state.focusRequest = false;
  }
  firstRow = false;
  const bool focused = ImGui::IsItemFocused();
  if (focused || ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    state.hoverDescription = &row.description;
    state.hoverNote.clear();
    if (isOverridden)
      state.hoverNote = overrideNote(overridden->second);
    else if (highResolutionBlocked)
      state.hoverNote = kHighResolutionNote;
    else if (locked)
      state.hoverNote = kLockedNote;
  }
  RowStep step = RowStep::None;
  if (clicked) step = percentage ? RowStep::Forward : RowStep::Advance;
  if (focused && !disabled) {
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_LeftArrow), true)) step = RowStep::Back;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_RightArrow), true)) step = RowStep::Forward;
  }

  ImGui::TableSetColumnIndex(1);
  const float usable = ImGui::GetContentRegionAvail().x - 2.0f * frameHeight - 2.0f * style.ItemSpacing.x;
  ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
  const std::string valueLabel =
      percentage ? std::to_string(percent) + " %" : (choices.empty() ? current : choices[selected].label);
  if (!isOverridden) {
    const bool less = ImGui::ArrowButton("##menos", ImGuiDir_Left);
    ImGui::SameLine();
    if (percentage) {
      ImGui::ProgressBar(static_cast<float>(percent) / 100.0f, ImVec2(usable, frameHeight), valueLabel.c_str());
    } else {
      std::string shown = valueLabel;
      if (row.key == "gs" && current != state.runningGsBackend) shown += "  (al reiniciar)";
      const ImVec2 origin = ImGui::GetCursorScreenPos();
      ImGui::Dummy(ImVec2(std::max(usable, 1.0f), frameHeight));
      // A label wider than its space ("GPU (Vulkan)  (al reiniciar)") is
      // drawn smaller, whole, rather than cut off.
      const float fullWidth = ImGui::CalcTextSize(shown.c_str()).x;
      const float size = ImGui::GetFontSize() * std::min(1.0f, usable / std::max(fullWidth, 1.0f));
      const float width = fullWidth * size / ImGui::GetFontSize();
      ImGui::GetWindowDrawList()->AddText(
          ImGui::GetFont(), size,
          ImVec2(origin.x + std::max(0.0f, (usable - width) * 0.5f), origin.y + (frameHeight - size) * 0.5f),
          ImGui::GetColorU32(ImGuiCol_Text), shown.c_str());
    }
    ImGui::SameLine();
    const bool more = ImGui::ArrowButton("##mas", ImGuiDir_Right);
    if (less) step = RowStep::Back;
    if (more) step = RowStep::Forward;
  } else {
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("%s (fijado por %s)", valueLabel.c_str(), overridden->second.c_str());
  }
  ImGui::PopItemFlag();
  ImGui::EndDisabled();
  ImGui::PopID();

  if (step == RowStep::None || disabled) return;
  const std::string next = steppedRowValue(row, current, step);
  if (row.key == "red_anfitrion")
    pendingHostingRequest().exchange(next == "1" ? 1 : 0);
  else
    setOptionText(state.model, row.key, next);  // a refusal leaves the value as it was
}

void drawButtons(State& state) {
  const char* labels[] = {"Guardar", "Descartar", "Valores por defecto", "Cerrar"};
  const ImGuiStyle& style = ImGui::GetStyle();
  float sum = 0;
  for (const char* label : labels) sum += buttonWidth(label);
  const float extra = std::max(0.0f, (ImGui::GetContentRegionAvail().x - sum - 3.0f * style.ItemSpacing.x) / 4.0f);
  bool pressed[4] = {};
  for (size_t i = 0; i < 4; ++i) {
    if (i) ImGui::SameLine();
    pressed[i] = ImGui::Button(labels[i], ImVec2(buttonWidth(labels[i]) + extra, 0));
  }
  if (pressed[0]) saveOptionsFile(state.model, state, state.status, state.statusIsError);
  if (pressed[1]) {
    discardOptionChanges(state.model);
    state.status = "Cambios descartados: vuelven los valores guardados.";
    state.statusIsError = false;
  }
  if (pressed[2]) {
    resetAllOptionsToDefaults(state.model);
    state.status = "Valores por defecto (sin guardar todavía).";
    state.statusIsError = false;
  }
  if (pressed[3]) closeMenu(state);
}

void drawFooter(State& state) {
  pushFont(menuFonts().smaller);
  if (!state.status.empty())
    ImGui::TextColored(state.statusIsError ? kError : kSaved, "%s", state.status.c_str());
  else if (hasUnsavedOptionChanges(state.model))
    ImGui::TextColored(kNote, "Hay cambios sin guardar (ya se ven en el juego).");
  else
    ImGui::TextUnformatted(" ");
  ImGui::TextDisabled("F2, SELECT + START (1 s), Esc, círculo o triángulo: cerrar. L1/R1: sección.");
  if (!state.model.overrides.empty())
    ImGui::TextDisabled("Las variables de entorno VELK_* mandan sobre opciones.ini al arrancar.");
  ImGui::TextDisabled("%s", state.path.string().c_str());
  ImGui::PopFont();
}

// The height of the description area for the row whose description and
// note wrap to the most lines, of any section (the current font and wrap
// width): the window must fit with any row focused.
float tallestDescription(const State& state) {
  const float width = ImGui::GetContentRegionAvail().x;
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const auto height = [&](const std::string& text) {
    return ImGui::CalcTextSize(text.c_str(), nullptr, false, width).y + spacing;
  };
  float tallest = 0;
  for (const MenuSection& section : buildMenuSections())
    for (const MenuOption& row : section.rows) {
      float h = height(row.description);
      const auto overridden = state.model.overrides.find(row.key);
      if (overridden != state.model.overrides.end())
        h += height(overrideNote(overridden->second));
      else if (row.key == "alta_resolucion")
        h += height(kHighResolutionNote);
      else if (isLockedWhileHosting(row.key, true))
        h += height(kLockedNote);
      tallest = std::max(tallest, h);
    }
  return tallest;
}

// Draws the window's contents; the window's height with the tallest
// description of all rows, for the fit to the game window.
float drawWindowContents(State& state, PS2Runtime& runtime, float fontSize) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const std::vector<MenuSection>& sections = buildMenuSections();
  pushFont(menuFonts().bold);
  ImGui::TextUnformatted("OPCIONES");
  ImGui::PopFont();

  // The section buttons share the line equally; where a title would not fit
  // its share ("Juego en red"), each button is its title's width and an
  // equal part of what is left, so every title shows whole.
  const float n = static_cast<float>(sections.size());
  const float line = ImGui::GetContentRegionAvail().x - (n - 1.0f) * style.ItemSpacing.x;
  float titles = 0, widest = 0;
  for (const MenuSection& section : sections) {
    const float w = ImGui::CalcTextSize(section.title.c_str()).x;
    titles += w;
    widest = std::max(widest, w);
  }
  const bool equal = widest + 2.0f * style.FramePadding.x <= line / n;
  const float extra = std::max(0.0f, (line - titles) / n);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(equal ? style.FramePadding.x : extra * 0.5f, style.FramePadding.y));
  for (size_t i = 0; i < sections.size(); ++i) {
    if (i) ImGui::SameLine();
    const bool chosen = static_cast<int32_t>(i) == state.section;
    const float width = equal ? line / n : ImGui::CalcTextSize(sections[i].title.c_str()).x + extra;
    ImGui::PushStyleColor(ImGuiCol_Button, chosen ? style.Colors[ImGuiCol_ButtonActive] : kSectionIdle);
    if (ImGui::Button(sections[i].title.c_str(), ImVec2(width, ImGui::GetFrameHeight())))
      state.section = static_cast<int32_t>(i);
    ImGui::PopStyleColor();
  }
  ImGui::PopStyleVar();
  ImGui::Separator();

  state.hoverDescription = nullptr;
  state.hoverNote.clear();
  const float rowHeight = 2.0f * style.CellPadding.y + ImGui::GetFrameHeight();
  const float tableTop = ImGui::GetCursorPosY();
  const MenuSection& section = sections[static_cast<size_t>(std::clamp(state.section, 0, int32_t(n) - 1))];
  if (ImGui::BeginTable("##tabla", 2, ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn("##nombre", ImGuiTableColumnFlags_WidthStretch, 0.52f);
    ImGui::TableSetupColumn("##valor", ImGuiTableColumnFlags_WidthStretch, 0.48f);
    bool firstRow = true;
    for (const MenuOption& row : section.rows) drawRow(state, row, firstRow);
    ImGui::EndTable();
  }
  if (state.section == 4) drawNetworkHostPanel(state, fontSize);
  // Every section takes the room of the longest, so the window keeps its height.
  const float tableBottom = tableTop + static_cast<float>(largestMenuSectionRows()) * rowHeight + style.ItemSpacing.y;
  if (ImGui::GetCursorPosY() < tableBottom) ImGui::Dummy(ImVec2(0, tableBottom - ImGui::GetCursorPosY()));

  pushFont(menuFonts().small);
  if (state.section == 1 && state.runningGsBackend == "cpu")
    ImGui::TextDisabled("Con el dibujo por CPU no se usan el supersampling ni la doble resolución.");
  else if (state.section == 2 && !isHostAudioAudible(&runtime))
    ImGui::TextDisabled("El volumen se aplica al reiniciar el juego.");
  else
    ImGui::TextUnformatted(" ");
  ImGui::PopFont();
  ImGui::Separator();

  pushFont(menuFonts().small);
  const float descriptionTop = ImGui::GetCursorPosY();
  ImGui::PushStyleColor(ImGuiCol_Text, kDescription);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(state.hoverDescription ? state.hoverDescription->c_str() : " ");
  ImGui::PopStyleColor();
  if (!state.hoverNote.empty()) ImGui::TextColored(kNote, "%s", state.hoverNote.c_str());
  ImGui::PopTextWrapPos();
  const float descriptionBottom = descriptionTop + 3.0f * ImGui::GetTextLineHeightWithSpacing();
  const float drawn = std::max(ImGui::GetCursorPosY(), descriptionBottom) - descriptionTop;
  const float tallest = std::max(descriptionBottom - descriptionTop, tallestDescription(state));
  if (ImGui::GetCursorPosY() < descriptionBottom) ImGui::Dummy(ImVec2(0, descriptionBottom - ImGui::GetCursorPosY()));
  ImGui::PopFont();
  ImGui::Separator();

  drawButtons(state);
  drawFooter(state);
  return ImGui::GetCursorPosY() - style.ItemSpacing.y + style.WindowPadding.y + (tallest - drawn);
}

}  // namespace

int32_t menuFrameFontSize(int32_t height) {
  const int32_t size = menuFontSize(height);
  const WindowFit& fit = windowFit();
  return fit.height == height && fit.limit > 0 ? std::min(size, fit.limit) : size;
}

int32_t fittedMenuFontSize(int32_t fontSize, float desiredHeight, float availableHeight) {
  if (desiredHeight <= availableHeight || desiredHeight <= 0) return fontSize;
  const auto scaled = static_cast<int32_t>(std::floor(static_cast<float>(fontSize) * availableHeight / desiredHeight));
  return std::clamp(scaled, std::min(14, fontSize), fontSize);
}

void buildMenuStyle(float scale, ImGuiStyle& style) {
  style = ImGuiStyle();
  ImGui::StyleColorsDark(&style);
  style.WindowPadding = ImVec2(18, 14);
  style.WindowRounding = 6;
  style.WindowBorderSize = 2;
  style.FramePadding = ImVec2(10, 5);
  style.FrameRounding = 4;
  style.FrameBorderSize = 0;
  style.ItemSpacing = ImVec2(10, 7);
  style.CellPadding = ImVec2(8, 4);
  ImVec4* colours = style.Colors;
  colours[ImGuiCol_Text] = ImVec4(1.0f, 1.0f, 1.0f, 1.0f);
  colours[ImGuiCol_TextDisabled] = ImVec4(0.55f, 0.62f, 0.78f, 1.0f);
  colours[ImGuiCol_WindowBg] = ImVec4(0.03f, 0.07f, 0.20f, 0.86f);
  colours[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  colours[ImGuiCol_Border] = ImVec4(0.45f, 0.62f, 0.95f, 0.85f);
  colours[ImGuiCol_FrameBg] = ImVec4(0.06f, 0.14f, 0.36f, 1.0f);
  colours[ImGuiCol_Button] = ImVec4(0.10f, 0.25f, 0.58f, 1.0f);
  colours[ImGuiCol_ButtonHovered] = ImVec4(0.18f, 0.38f, 0.80f, 1.0f);
  colours[ImGuiCol_ButtonActive] = ImVec4(0.26f, 0.48f, 0.92f, 1.0f);
  colours[ImGuiCol_Header] = ImVec4(0.14f, 0.32f, 0.72f, 0.85f);
  colours[ImGuiCol_HeaderHovered] = ImVec4(0.18f, 0.38f, 0.80f, 0.85f);
  colours[ImGuiCol_HeaderActive] = ImVec4(0.26f, 0.48f, 0.92f, 1.0f);
  colours[ImGuiCol_Separator] = ImVec4(0.45f, 0.62f, 0.95f, 0.60f);
  colours[ImGuiCol_PlotHistogram] = ImVec4(0.40f, 0.65f, 1.0f, 1.0f);
  colours[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
  colours[ImGuiCol_TableRowBgAlt] = ImVec4(1.0f, 1.0f, 1.0f, 0.03f);
  colours[ImGuiCol_NavHighlight] = ImVec4(1.0f, 1.0f, 1.0f, 1.0f);
  style.ScaleAllSizes(scale);
}

void drawOptionsWindow(OptionsMenuOwner& owner, PS2Runtime& runtime) {
  std::lock_guard lock(optionsMenuMutex());
  if (!owner || !owner->uiReady || !owner->open) return;
  State& state = *owner;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float width = display.x, height = display.y;
  // The fonts were built for this frame at the size that fits.
  const int32_t fontSize = menuFonts().size > 0 ? menuFonts().size : menuFrameFontSize(static_cast<int32_t>(height));
  WindowFit& fit = windowFit();
  if (fit.height != static_cast<int32_t>(height)) fit = {static_cast<int32_t>(height), 0};
  CachedStyle& cache = cachedStyle();
  if (cache.fontSize != fontSize) {
    buildMenuStyle(static_cast<float>(fontSize) / 18.0f, cache.style);
    cache.fontSize = fontSize;
  }
  const ImGuiStyle saved = ImGui::GetStyle();
  ImGui::GetStyle() = cache.style;
  pushFont(menuFonts().regular);

  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(width, height), IM_COL32(0, 0, 0, 0x6E), 0.0f);
  const float f = static_cast<float>(fontSize);
  const float menuWidth = std::min(32.0f * f, 0.94f * width);
  ImGui::SetNextWindowPos(ImVec2(width / 2, height / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(menuWidth, 0), ImVec2(menuWidth, 0.96f * height));
  if (state.focusRequest) ImGui::SetNextWindowFocus();
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                                     ImGuiWindowFlags_NoSavedSettings;
  float desiredHeight = 0;
  if (ImGui::Begin("##opciones", nullptr, flags)) desiredHeight = drawWindowContents(state, runtime, f);
  ImGui::End();
  // Too high for the game window: from the next frame on, a smaller font
  // (and with it every size of the window) at this height; never larger
  // again at this height, so the size settles.
  const float available = 0.96f * height;
  if (desiredHeight > available) {
    const int32_t fitted = fittedMenuFontSize(fontSize, desiredHeight, available);
    if (fitted < fontSize) {
      fit.limit = fitted;
      std::cout << "[menu] la ventana de opciones no cabe en " << static_cast<int32_t>(height)
                << " px de alto con letra de " << fontSize << " px: letra de " << fitted << " px" << std::endl;
    }
  }
  ImGui::PopFont();
  ImGui::GetStyle() = saved;

  applyMenuSettings(state, runtimeLiveSettings(runtime));
  runtimeMenuServices().setPadInputBlocked(state.open);
}

}  // namespace velk
