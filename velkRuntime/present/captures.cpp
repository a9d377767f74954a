// Captures for outside tools: a request file (VELK_CAPTURA_PETICION) names
// a file in the captures folder; the guest picture is written there (and
// guest RAM beside it with VELK_CAPTURA_RAM=1), or with VELK_CAPTURA_VENTANA=1
// the whole window with its overlays. The request file goes once served,
// before the "[captura]" line says so.
// Main thread only.

#include "present.h"

#include <core/atomic_file.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

namespace velk {
namespace {

constexpr size_t kGuestRamDumpBytes = 0x200'0000;  // the 32 MiB of EE RAM

struct CaptureState {
  int countdown = 0;
  bool switchesRead = false;
  bool windowCapture = false;  // VELK_CAPTURA_VENTANA
  bool ramDump = false;        // VELK_CAPTURA_RAM
  std::string windowCaptureName;
  bool windowCaptureAsked = false;  // by requestWindowCapture, not the request file
};
CaptureState g_capture;

void readSwitches() {
  if (g_capture.switchesRead) return;
  g_capture.switchesRead = true;
  const char* window = std::getenv("VELK_CAPTURA_VENTANA");
  g_capture.windowCapture = window && window[0] == '1';
  const char* ram = std::getenv("VELK_CAPTURA_RAM");
  g_capture.ramDump = ram && ram[0] == '1';
}

std::optional<fs::path> confinedCaptureFile(const std::string& name) {
  const BootServices& services = bootServices();
  std::optional<fs::path> path = services.captureFile ? services.captureFile(name) : std::nullopt;
  if (!path) {
    std::cerr << "[captura] nombre no valido (solo un nombre de archivo en la carpeta de capturas): " << name
              << std::endl;
  }
  return path;
}

// Captures are written as the settings files are: a fresh temporary beside
// the target, never opened through a link, renamed over it. A link left in
// the captures folder under a capture's name is replaced, and what it points
// to stays as it was.
bool writeCaptureFile(const fs::path& path, const uint8_t* bytes, size_t size) {
  std::string error;
  return saveFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes), size), error);
}

// PNG, QOI, or ".raw" (the RGBA bytes as they are); any other extension fails.
bool writeImage(const fs::path& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
  const std::string extension = path.extension().string();
  std::vector<uint8_t> encoded;
  if (extension == ".png") {
    encoded = host::encodePng(int(width), int(height), rgba.data(), 0);
    if (encoded.empty()) return false;
  } else if (extension == ".qoi") {
    encoded = encodeQoi(width, height, rgba.data());
  } else if (extension != ".raw") {
    return false;
  }
  const std::vector<uint8_t>& bytes = extension == ".raw" ? rgba : encoded;
  return writeCaptureFile(path, bytes.data(), bytes.size());
}

void removeRequest() {
  if (const auto& request = bootServices().captureRequestPath) {
    std::error_code error;
    fs::remove(*request, error);
  }
}

}  // namespace

void resetCaptureState() { g_capture = CaptureState{}; }

std::optional<std::string> readCaptureRequestLine(const std::string& requestPath) {
  std::ifstream in(requestPath, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  if (line.size() > 2 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
    line.pop_back();
  return line;
}

void pollCaptureRequest(const std::vector<uint8_t>& frame, uint32_t rowPixels, uint32_t width, uint32_t height,
                        const uint8_t* guestRam) {
  const auto& request = bootServices().captureRequestPath;
  if (!request || request->empty()) return;
  if (g_capture.countdown > 0) {
    --g_capture.countdown;
    return;
  }
  g_capture.countdown = 10;
  readSwitches();
  const std::optional<std::string> line = readCaptureRequestLine(*request);
  if (!line) return;
  if (g_capture.windowCapture && !line->empty()) {
    // The request stays until the window is captured; one asked for by
    // name in this pass goes first, and the file waits for a later look.
    if (!g_capture.windowCaptureAsked) g_capture.windowCaptureName = *line;
    return;
  }
  const uint32_t w = std::min(width, rowPixels);
  // Before the first guest picture there is nothing to write: the request
  // waits for one instead of going unanswered (its file gone, no picture).
  if (!line->empty() && (w == 0 || height == 0 || frame.size() < size_t(rowPixels) * height * 4)) return;
  // The request goes before the capture is announced: a tool that asks
  // again as soon as it reads the "[captura]" line must not lose its next
  // request to this removal.
  removeRequest();
  if (!line->empty()) {
    if (const std::optional<fs::path> path = confinedCaptureFile(*line)) {
      std::vector<uint8_t> packed(size_t(w) * height * 4);
      for (uint32_t row = 0; row < height; ++row)
        std::copy_n(frame.begin() + ptrdiff_t(size_t(row) * rowPixels * 4), size_t(w) * 4,
                    packed.begin() + ptrdiff_t(size_t(row) * w * 4));
      for (size_t i = 3; i < packed.size(); i += 4) packed[i] = 255;
      if (!writeImage(*path, w, height, packed)) {
        std::cerr << "[captura] no se pudo guardar " << path->string() << std::endl;
      } else {
        // Guest RAM goes with a picture that was written, never alone, and
        // is in place when the line tells of the capture.
        const fs::path dump = path->string() + ".ram";
        if (g_capture.ramDump && guestRam && !writeCaptureFile(dump, guestRam, kGuestRamDumpBytes))
          std::cerr << "[captura] no se pudo guardar " << dump.string() << std::endl;
        std::cout << "[captura] " << path->string() << std::endl;
      }
    }
  }
}

void requestWindowCapture(const std::string& name) {
  g_capture.windowCaptureName = name;
  g_capture.windowCaptureAsked = true;
}

void captureWindowIfRequested(const host::DrawTarget& backBuffer) {
  if (g_capture.windowCaptureName.empty()) return;
  const std::string name = std::move(g_capture.windowCaptureName);
  g_capture.windowCaptureName.clear();
  // Before the announcement, as for the picture; a capture asked for by
  // name leaves a request file of the same pass for the next one.
  if (!g_capture.windowCaptureAsked) removeRequest();
  g_capture.windowCaptureAsked = false;
  if (const std::optional<fs::path> path = confinedCaptureFile(name)) {
    const host::Image image = host::readPixels(backBuffer);
    if (image.rgba.empty() || !writeImage(*path, uint32_t(image.width), uint32_t(image.height), image.rgba))
      std::cerr << "[captura] no se pudo guardar la ventana en " << path->string() << std::endl;
    else
      std::cout << "[captura] " << path->string() << std::endl;
  }
}

}  // namespace velk
