// The guest program: the same executable started with --invitado opens a
// window of its own instead of running the game, connects to the PC that
// runs it, shows its picture, plays its sound and sends the local pad as
// player 2. One loop on the main thread drives the session; the sound
// device's thread pulls sound from it. A script (VELK_INVITADO_GUION) can
// press buttons, take captures and close the window; outside tools ask for
// captures through a request file, confined to the captures folder.

#include "netplay_guest_window.h"

#include "core/atomic_file.h"
#include "host/host.h"
#include "input/input.h"
#include "netplay/guest.h"
#include "path_layout.h"
#include "present/overlays.h"
#include "present/present.h"
#include "startup_switches.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace velk {
namespace {

using netplay::NetplayGuest;
using netplay::NetplayGuestStatus;

constexpr int kWindowWidth = 960, kWindowHeight = 540;
constexpr int kFrameRate = 120;
constexpr double kSoundNoticeSeconds = 2.0;

// What the sound device's thread reads: the session it may pull from (null
// while none may be read) and the copy of what it played.
struct GuestAudio {
  std::mutex lock;  // guards session
  NetplayGuest* session = nullptr;
  std::FILE* copy = nullptr;  // opened before the device starts, closed after it stopped
};

// One line on standard error in one write: the session's threads write
// their lines there too, and a line written in pieces can be cut by one of
// theirs.
template <typename... Parts>
void logLine(const Parts&... parts) {
  std::ostringstream line;
  (line << ... << parts) << '\n';
  const std::string text = line.str();
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void guestAudioCallback(GuestAudio& audio, int16_t* frames, int count) {
  {
    std::lock_guard<std::mutex> guard(audio.lock);
    if (audio.session != nullptr) {
      audio.session->readSound(frames, size_t(count));
    } else {
      std::fill(frames, frames + 2 * count, int16_t(0));
    }
  }
  if (audio.copy != nullptr) std::fwrite(frames, 4, size_t(count), audio.copy);
}

void setAudioSession(GuestAudio& audio, NetplayGuest* session) {
  std::lock_guard<std::mutex> guard(audio.lock);
  audio.session = session;
}

bool environmentStartsWith(const char* name, char first) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == first;
}

bool backgroundMode() {
  const char* value = std::getenv("VELK_BACKGROUND_WINDOW");
  return value != nullptr && value[0] != '\0' && value[0] != '0';
}

// Written as the main window's captures are: a fresh temporary beside the
// target, never opened through a link, renamed over it; a link left under
// the capture's name is replaced and what it points to stays as it was. The
// guest program makes no folders at start: the captures folder comes with
// its first capture, as the main window's photos make it.
bool writeRenderTarget(const host::RenderTarget& target, const std::filesystem::path& path) {
  const std::vector<uint8_t> png = host::encodePng(host::readPixels(target.target()));
  std::string error;
  return !png.empty() && saveFileAtomically(path, png, error);
}

// The request file's first line names a capture; it is looked at on the
// first frame and then every eleventh, and removed once read.
// The request file is VELK_CAPTURA_PETICION as start-up read it before main.
struct CaptureRequests {
  std::string requestPath = startupSwitches().captureRequest.value_or("");
  int countdown = 0;
};

void serveCaptureRequest(CaptureRequests& requests, const host::RenderTarget& target) {
  if (requests.requestPath.empty()) return;
  if (requests.countdown-- > 0) return;
  requests.countdown = 10;
  const std::optional<std::string> request = readCaptureRequestLine(requests.requestPath);
  if (!request) return;
  const std::string& line = *request;
  // The request goes before the capture is announced, so that a tool asking
  // again at once keeps its next request.
  std::error_code ignored;
  std::filesystem::remove(requests.requestPath, ignored);
  if (!line.empty()) {
    // The line comes from outside the program: it may name a file of the
    // captures folder, never a path of its choosing.
    const std::optional<std::filesystem::path> path = captureFilePath(line);
    if (!path) {
      logLine("[red] captura del invitado: nombre no valido (solo un nombre de archivo en la carpeta de capturas): ",
              line);
    } else {
      const bool saved = writeRenderTarget(target, *path);
      logLine("[red] captura del invitado ", (saved ? "guardada" : "fallida"), ": ", path->string());
    }
  }
}

void takeScriptedCaptures(const host::RenderTarget& target, int& pending, int& counter) {
  const char* prefixVariable = std::getenv("VELK_INVITADO_CAPTURAS");
  const std::string prefix = prefixVariable != nullptr && prefixVariable[0] != '\0' ? prefixVariable : "invitado-guion";
  for (; pending > 0; --pending) {
    const std::string name = prefix + "-" + std::to_string(++counter) + ".png";
    const bool saved = writeRenderTarget(target, name);
    logLine("[red] guion: captura ", (saved ? "guardada" : "fallida"), ": ", name);
  }
}

float initialVolume(bool& given) {
  const char* text = std::getenv("VELK_VOLUMEN");
  given = text != nullptr;
  if (!given) return 1.0f;
  const long percent = std::clamp(std::strtol(text, nullptr, 10), 0L, 100L);
  return float(percent) / 100.0f;
}

bool anyKeyDown(const host::KeyboardState& keys) {
  for (size_t code = 1; code < host::kKeyLimit; ++code) {
    if (keys.isDown(host::Key(code))) return true;
  }
  return false;
}

}  // namespace

int runNetplayGuest(const netplay::NetplayGuestConfig& config, bool showForm) {
  std::string error;
  const bool background = backgroundMode();
  host::WindowOptions options;
  options.title = "Vexra - invitado (jugador 2)";
  options.width = kWindowWidth;
  options.height = kWindowHeight;
  options.resizable = host::Resizable::Yes;
  options.placement = background ? host::WindowPlacement::Background : host::WindowPlacement::Normal;

  std::vector<netplay::GuestScriptEntry> entries;
  if (const char* script = std::getenv("VELK_INVITADO_GUION"); script != nullptr && script[0] != '\0') {
    if (!netplay::parseGuestScript(script, entries, error)) {
      logLine("[red] ", error);
      return 2;
    }
    logLine("[red] guion del invitado: ", entries.size(), " entradas");
  }
  netplay::GuestScriptRunner script(std::move(entries));

  auto pump = host::EventPump::open(error);
  std::unique_ptr<host::Window> window = pump ? host::Window::open(options, error) : nullptr;
  std::optional<host::QuadRenderer> quads = window ? host::QuadRenderer::create(error) : std::nullopt;
  if (!window || !quads) {
    logLine("[red] no se puede abrir la ventana del invitado: ", error);
    return 2;
  }
  host::FramePacer pacer;
  pacer.setTargetRate(kFrameRate);
  auto devices = host::InputDevices::open(error);  // the pad of player 1 on this PC

  GuestScreens screens;
  // Without the game's font the screens write in DejaVu Sans, at 40 pixels
  // as the menus' sizes are drawn from (the built-in font when it is missing).
  if (const std::filesystem::path fontFile = fallbackFontPath(); !fontFile.empty())
    screens.fallbackFont = rasteriseFallbackFont(readWholeFile(fontFile), 40);
  const uint64_t assets = cacheFolder().empty() ? 0 : scanAssetFolder(cacheFolder() / "juego");
  if (assets > 0) {
    logLine("[red] invitado: letra y graficos del juego de la cache: ", assets);
  } else {
    logLine("[red] invitado: letra y graficos del juego de la cache: ninguno (",
            (screens.fallbackFont ? "DejaVu Sans" : "letra propia"), ")");
  }

  netplay::GuestConnectionForm& form = screens.form;
  bool formActive = showForm;
  if (showForm) {
    const netplay::NetplayIniSettings saved = netplay::loadNetplayIni(netplay::netplayIniPath(configFolder()));
    const bool fromCommandLine = !config.address.empty();
    form.address = fromCommandLine ? config.address : saved.address;
    form.port = std::to_string(fromCommandLine ? config.port : saved.port);
    form.password = config.password;
    form.selectedRow = !form.address.empty() && form.password.empty() ? 2 : 0;
    logLine("[red] invitado: formulario de conexion",
            (!fromCommandLine && !saved.address.empty() ? " (direccion y puerto de red.ini)" : ""));
  }

  std::unique_ptr<NetplayGuest> session = NetplayGuest::create();
  std::string hostText = netplay::formatHostPort(config.address, config.port);
  if (!showForm && !session->start(config, error)) logLine("[red] ", error);

  GuestAudio audio;
  bool volumeGiven = false;
  const float volume = initialVolume(volumeGiven);
  if (volumeGiven) session->setVolume(volume);
  if (const char* copyPath = std::getenv("VELK_INVITADO_WAV"); copyPath != nullptr && copyPath[0] != '\0') {
    audio.copy = std::fopen(copyPath, "wb");
    if (audio.copy != nullptr) {
      const uint8_t header[44] = {};  // left zero: the samples follow raw
      std::fwrite(header, 1, sizeof header, audio.copy);
    }
  }
  setAudioSession(audio, session.get());
  std::unique_ptr<host::AudioDevice> device = host::AudioDevice::open(
      host::AudioFormat{48000, 2, 1024},
      [&audio](int16_t* frames, int count) { guestAudioCallback(audio, frames, count); }, error);
  if (device) {
    if (background && !environmentStartsWith("VELK_SONIDO", '1')) device->setGain(0.0f);
    device->resume();
  } else {
    setAudioSession(audio, nullptr);
    logLine("[red] sin dispositivo de sonido: el invitado no oira el juego");
  }
  if (showForm) script.onEvent("formulario", host::steadySeconds());

  std::optional<host::RenderTarget> frame;
  std::optional<host::Texture> picture;
  std::vector<uint8_t> pixels;
  CaptureRequests requests;
  uint32_t lastStateLogged = 0;
  bool statisticsVisible = true;
  double soundNoticeEnd = 0.0;
  uint16_t lastButtons = 0, lastScriptButtons = 0;
  int pendingCaptures = 0, captureCounter = 0;
  bool closeRequested = false, closing = false;
  LastInputDevice lastInput;
  PictureViewPacing pacing;
  uint64_t picturesTaken = 0;

  while (!closing) {
    std::optional<std::pair<int, int>> click;
    bool keyTyped = false;
    for (const host::Event& event : pump->poll()) {
      if (event.kind == host::EventKind::Quit) closeRequested = true;
      if (event.kind == host::EventKind::MouseDown) click = std::pair<int, int>(event.x, event.y);
      if (event.kind == host::EventKind::KeyDown && !event.repeat) keyTyped = true;
      if (event.kind == host::EventKind::TextInput && formActive) netplay::typeIntoForm(form, event.text);
      // Backspace erases on every key-down, the repeats too.
      if (event.kind == host::EventKind::KeyDown && event.key == host::Key::Backspace && formActive) {
        netplay::eraseFromForm(form);
      }
    }
    if (closeRequested) break;
    const host::KeyboardState& keys = pump->keyboard();
    input::publishHostKeyboard(keys);
    const double now = host::steadySeconds();

    const host::Size size = window->drawableSize();
    const int width = std::max(size.width, 1), height = std::max(size.height, 1);
    if (!frame || frame->width() != width || frame->height() != height) {
      frame.reset();
      frame = host::RenderTarget::create(width, height, host::TextureFilter::Linear, error);
      if (!frame) {
        logLine("[red] no se puede crear la imagen de la ventana: ", error);
        break;
      }
    }

    input::PadReport report{};
    input::buildPadReport(0, 0, report.data(), report.size());
    netplay::NetplayPadRecord record = netplay::padRecordFromReport(report);
    const netplay::GuestScriptStep step = script.step(now);
    record.buttons = uint16_t(record.buttons | step.buttons);
    if (step.buttons != lastScriptButtons) {
      char line[64];
      std::snprintf(line, sizeof line, "[red] guion: botones 0x%04X", step.buttons);
      logLine(line);
      lastScriptButtons = step.buttons;
    }
    pendingCaptures += step.captures;
    if (step.close) {
      logLine("[red] guion: cerrar");
      closing = true;
    }
    const uint16_t previousButtons = lastButtons;
    lastButtons = record.buttons;
    const bool keyHeld = anyKeyDown(keys);
    const bool enterPressed = keys.wasPressed(host::Key::Enter) || keys.wasPressed(host::Key::KeypadEnter);
    // The help names the keys or the pad's buttons, whichever was used last.
    if (keyTyped) {
      lastInput = {true, true};
    } else if (!keyHeld && (record.buttons & ~previousButtons) != 0) {
      lastInput = {true, false};
    }
    screens.keyboardHelp = preferKeyboardHelp(lastInput, overlayPadConnected());

    GuestLayout layout = guestLayout(width, height);
    layout.font = screens.fallbackFont ? &*screens.fallbackFont : nullptr;
    layout.shapes = &screens.shapes;
    setPictureRect(layout.x0, layout.y0, layout.w43, layout.h43);
    beginOverlayFrame(frame->target(), now);

    if (showForm && !formActive && netplay::formBackRequested(enterPressed, record.buttons, previousButtons, keyHeld)) {
      const NetplayGuestStatus status = session->stats();
      if (status.state >= netplay::kGuestRejected) {
        form.message = status.text;
        formActive = true;
        script.onEvent("formulario", now);
      }
    } else if (formActive) {
      bool submit = handleFormKeys(form, keys, *window);
      if (click) {
        const int32_t row = netplay::formRowAt((click->first - layout.x0) / layout.sx, (click->second - layout.y0) / layout.sy);
        if (row >= 0) form.selectedRow = row;
        submit = submit || row == 3;
      }
      const netplay::FormPadStep padStep =
          netplay::formPadNavigation(form.selectedRow, record.buttons, previousButtons, keyHeld);
      form.selectedRow = padStep.selectedRow;
      submit = submit || padStep.submit;
      if (submit) {
        netplay::NetplayGuestConfig validated;
        if (netplay::validateConnectionForm(form, validated)) {
          form.message.clear();
          if (!netplay::saveNetplayIni(netplay::netplayIniPath(configFolder()), {validated.address, validated.port},
                                       error)) {
            logLine("[red] no se pudo guardar red.ini: ", error);
          }
          const float oldVolume = session->volume();
          const bool oldMuted = session->muted();
          setAudioSession(audio, nullptr);
          std::unique_ptr<NetplayGuest> next = NetplayGuest::create();
          session = std::move(next);  // the old session stops and joins here
          session->setVolume(oldVolume);
          session->setMuted(oldMuted);
          if (!session->start(validated, error)) logLine("[red] ", error);
          hostText = netplay::formatHostPort(validated.address, validated.port);
          if (device) setAudioSession(audio, session.get());
          lastStateLogged = 0;
          formActive = false;
          logLine("[red] invitado: conectando a ", validated.address, " puerto ", validated.port);
        } else {
          logLine("[red] invitado: formulario no valido");
        }
      }
    }

    bool draw = true;
    if (formActive) {
      pacing.forget();
      drawFormScreen(screens, layout, *frame, now);
    } else {
      session->setPadState(record);
      const NetplayGuestStatus status = session->stats();
      if (status.state != lastStateLogged) {
        lastStateLogged = status.state;
        logLine("[red] invitado: ", netplay::guestStateName(status.state), " - ", status.text);
        if (const char* name = netplay::scriptEventForState(status.state)) script.onEvent(name, now);
      }
      uint16_t pictureWidth = 0, pictureHeight = 0;
      if (session->takeImage(pixels, pictureWidth, pictureHeight) && pictureWidth != 0 && pictureHeight != 0 &&
          pixels.size() == size_t(pictureWidth) * pictureHeight * 4) {
        if (picture && picture->width() == pictureWidth && picture->height() == pictureHeight) {
          picture->update(pixels.data());
        } else {
          picture.reset();
          picture =
              host::Texture::create(pictureWidth, pictureHeight, pixels.data(), host::TextureFilter::Linear, error);
        }
        ++picturesTaken;
      }

      if (keys.wasPressed(host::Key::F3)) statisticsVisible = !statisticsVisible;
      if (keys.wasPressed(host::Key::M)) {
        session->setMuted(!session->muted());
        soundNoticeEnd = now + kSoundNoticeSeconds;
      }
      const bool up = keys.wasPressed(host::Key::PageUp) || keys.wasPressed(host::Key::KeypadPlus);
      const bool down = keys.wasPressed(host::Key::PageDown) || keys.wasPressed(host::Key::KeypadMinus);
      if (up || down) {
        session->setVolume(std::round((session->volume() + (up ? 0.1f : -0.1f)) * 10.0f) / 10.0f);
        session->setMuted(false);
        soundNoticeEnd = now + kSoundNoticeSeconds;
      }

      if (status.state == netplay::kGuestConnected && picture) {
        PictureView view;
        view.picture = picturesTaken;
        if (statisticsVisible) view.statistics = statisticsLines(status, session->volume(), session->muted());
        view.notice = now < soundNoticeEnd;
        view.width = width;
        view.height = height;
        draw = pendingCaptures > 0 || pacing.needsDrawing(view, now);
        if (draw) pacing.presentedView(std::move(view), now);
      } else {
        pacing.forget();
      }
      if (!draw) {
        // The window still shows this frame: nothing to draw.
      } else if (status.state == netplay::kGuestConnected && picture) {
        host::clear(frame->target(), {0, 0, 0, 1});
        const float scale = std::min(float(height) / picture->height(), float(width) / picture->width());
        const float shownWidth = picture->width() * scale, shownHeight = picture->height() * scale;
        host::QuadDraw quad;
        quad.source = {0, 0, float(picture->width()), float(picture->height())};
        quad.destination = {(width - shownWidth) / 2, (height - shownHeight) / 2, shownWidth, shownHeight};
        quads->draw(frame->target(), *picture, quad);
        if (statisticsVisible) drawStatisticsLines(pacing.presented->statistics);
      } else {
        drawStateScreen(screens, layout, *frame, status, record, hostText, showForm, now);
      }
      if (draw && now < soundNoticeEnd) drawSoundNotice(layout, session->volume(), session->muted());
    }

    serveCaptureRequest(requests, *frame);
    takeScriptedCaptures(*frame, pendingCaptures, captureCounter);

    if (draw) {
      host::clear(window->backBuffer(), {0, 0, 0, 1});
      host::QuadDraw whole;
      whole.source = {0, 0, float(width), float(height)};
      whole.destination = {0, 0, float(width), float(height)};
      quads->draw(window->backBuffer(), frame->colour(), whole);
      window->swap();
    }
    pacer.endFrame();
  }

  picture.reset();
  frame.reset();
  screens.release();
  releaseOverlayResources();
  device.reset();  // the callback has stopped once this returns
  setAudioSession(audio, nullptr);
  if (audio.copy != nullptr) std::fclose(audio.copy);
  session->stop();
  const NetplayGuestStatus status = session->stats();
  logLine("[red] invitado cerrado: ", netplay::guestStateName(status.state), " - ", status.text);
  quads.reset();
  window.reset();
  session.reset();
  return status.state == netplay::kGuestRejected || status.state == netplay::kGuestError ? 2 : 0;
}

}  // namespace velk
