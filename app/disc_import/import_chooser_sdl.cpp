// The disc chooser drawn with ImGui: a folder listing filtered to disc images
// (*.iso) or to the SYSTEM.CNF of an extracted disc, a path the player may
// type, and Open / Cancel. Only an existing regular file can be picked there.
// A file (or an extracted disc's folder) dropped onto the window is taken as
// the pick at once, whatever its name: the disc check that follows gives a
// file that is no usable image its own message, as for any pick.
#include "import_imgui_window.h"

#include <algorithm>
#include <imgui.h>
#include <imgui_stdlib.h>

namespace fs = std::filesystem;

namespace velk::disc {
namespace {

constexpr size_t kMaxListed = 5000;  // a folder of many thousand files still draws

struct Listing {
  std::vector<std::string> folders;
  std::vector<std::string> files;
};

bool matchesFilter(const fs::path& name, int filter) {
  std::string text = name.filename().string();
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (filter == 1) return text == "system.cnf";
  return text.size() > 4 && text.compare(text.size() - 4, 4, ".iso") == 0;
}

Listing listFolder(const fs::path& folder, int filter) {
  Listing listing;
  std::error_code error;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    if (listing.folders.size() + listing.files.size() >= kMaxListed) break;
    std::error_code statusError;
    const fs::file_status status = it->status(statusError);
    if (statusError) continue;
    const std::string name = it->path().filename().string();
    if (fs::is_directory(status))
      listing.folders.push_back(name);
    else if (fs::is_regular_file(status) && matchesFilter(it->path(), filter))
      listing.files.push_back(name);
  }
  std::sort(listing.folders.begin(), listing.folders.end());
  std::sort(listing.files.begin(), listing.files.end());
  return listing;
}

bool isRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

fs::path SdlImportDialogs::chooseDiscImage(bool spanish, const fs::path& startFolder) {
  closeCopyProgress();
  const DialogTexts& texts = dialogTexts(spanish);
  auto window = ImGuiWindow::open(texts.chooserTitle, 760, 520);
  if (!window) return {};

  std::error_code error;
  fs::path folder = startFolder;
  if (folder.empty() || !fs::is_directory(folder, error)) folder = fs::current_path(error);
  int filter = 0;
  Listing listing = listFolder(folder, filter);
  std::string typed;
  fs::path picked;
  bool confirm = false;

  for (;;) {
    if (!window->beginFrame()) return {};
    const fs::path shownFolder = folder;
    ImGui::TextUnformatted(texts.chooserTitle);
    ImGui::TextDisabled("%s", texts.chooserDropHint);
    ImGui::Separator();
    if (ImGui::Button(spanish ? "Subir" : "Up") && folder.has_parent_path() && folder.parent_path() != folder) {
      folder = folder.parent_path();
    }
    ImGui::SameLine();
    ImGui::TextUnformatted(folder.string().c_str());
    const char* filters[] = {texts.filterImage, texts.filterSystemCnf};
    ImGui::SetNextItemWidth(-1);
    if (ImGui::Combo("##filtro", &filter, filters, 2)) listing = listFolder(folder, filter);

    ImGui::BeginChild("##lista", ImVec2(0, -ImGui::GetFrameHeightWithSpacing() * 2.2f), true);
    for (const std::string& name : listing.folders) {
      const std::string label = "[" + name + "]";
      if (ImGui::Selectable(label.c_str(), false, ImGuiSelectableFlags_AllowDoubleClick) &&
          ImGui::IsMouseDoubleClicked(0))
        folder = folder / name;
    }
    for (const std::string& name : listing.files) {
      const bool selected = picked == folder / name;
      if (ImGui::Selectable(name.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
        picked = folder / name;
        typed = picked.string();
        if (ImGui::IsMouseDoubleClicked(0)) confirm = true;
      }
    }
    ImGui::EndChild();

    ImGui::SetNextItemWidth(-1);
    if (ImGui::InputText("##ruta", &typed)) picked = fs::path(typed);
    const bool canOpen = isRegularFile(picked);
    if (!canOpen) ImGui::BeginDisabled();
    if (ImGui::Button(spanish ? "Abrir" : "Open")) confirm = true;
    if (!canOpen) ImGui::EndDisabled();
    ImGui::SameLine();
    bool cancel = ImGui::Button(buttonLabel(DialogAnswer::cancel, spanish));
    // Dear ImGui 1.86 tests raw key indices (SDL scancodes here): the named
    // key goes through the back end's key map, or Escape would read as K.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) cancel = true;

    DialogFrame frame;
    frame.window = "elegir";
    frame.pickedPath = &picked;
    frame.confirm = &confirm;
    if (!window->endFrame(m_frameHook, frame) || cancel) return {};
    if (!window->dropped.empty()) return window->dropped;
    if (confirm) {
      if (isRegularFile(picked)) return picked;
      confirm = false;
    }
    if (folder != shownFolder) {
      listing = listFolder(folder, filter);
    }
  }
}

}  // namespace velk::disc
