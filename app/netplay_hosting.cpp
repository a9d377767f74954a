/*
 * Connects the network host to the rest of the program through tables of function pointers, and
 * turns either a menu request or the command line's arguments into a host configuration.
 * publishNetplayServices fills the tables for the host, the presenter and the options menu, which
 * then call back into the small functions above it. Menu and command line drive the same
 * NetplayHostControl instance, so the menu shows, and can stop, hosting that the command line
 * started.
 */
#include "netplay_hosting.h"

#include "input/input.h"
#include "media/media.h"
#include "netplay/host.h"
#include "options/options.h"
#include "present/overlays.h"
#include "present/present.h"

#include <iostream>

namespace velk {
namespace {

bool soundSilenced() { return isPhotoModeActive() || isReplayOrPausedShown(); }

void installTap(void (*tap)(const int16_t*, uint32_t)) { media::setAudioTap(tap); }

MenuHostingStatus menuStatus() {
  // One snapshot fills every field, so the menu cannot show the port of one moment beside the
  // guest of another.
  const netplay::NetplayHostStatus status = netplay::NetplayHostControl::instance().status();
  MenuHostingStatus menu;
  menu.active = status.active;
  menu.guestConnected = status.guestConnected;
  menu.port = status.port;
  for (const auto& octets : status.addressOctets())
    menu.addressOctets.push_back({octets[0], octets[1], octets[2], octets[3]});
  // The address list is handed over only while hosting is active; otherwise it stays as
  // constructed.
  if (status.active) menu.addresses = status.addresses;
  menu.password = status.password;
  menu.guestAddress = status.guestAddress;
  menu.error = status.error;
  // The status line is copied into the menu's banner state and kept there;
  // it is made without the password, which only the wiped records hold (the
  // menu's panel shows it from `password`).
  menu.statusText = netplay::describeHostStatus(status, netplay::PasswordInText::Left);
  return menu;
}

bool startFromMenu(const MenuHostingRequest& request, std::string& error) {
  // Sound codec and sound bitrate are not set here and keep the configuration's defaults, unlike
  // startNetplayHosting, which sets both.
  netplay::NetplayHostConfig config;
  config.listenAddress = netplay::defaultListenAddress();
  config.port = uint16_t(request.port);
  config.password = request.password;
  config.publicAddresses = request.publicAddresses;
  int preset = netplay::kQualityMedium;
  netplay::parseHostQualityPreset(request.quality, preset);
  const netplay::HostQualitySettings quality = netplay::hostQualityPresetSettings(preset);
  config.imageHeight = quality.imageHeight;
  config.imageKbps = quality.imageKbps;
  config.imageCodec = quality.imageCodec;
  netplay::NetplayHostControl& control = netplay::NetplayHostControl::instance();
  if (!control.start(config, error)) return false;
  // A drawn password is never logged: the menu shows it.
  std::cout << "[red] anfitrion desde el juego: puerto " << control.status().port << ", calidad "
            << netplay::hostQualityPresetName(preset)
            << (config.listenAddress.empty() ? "" : ", solo en " + config.listenAddress)
            << (request.password.empty() ? ", contrasena nueva" : "") << std::endl;
  return true;
}

std::string newPassword() {
  // The lambda hands the system's random source to the generator and passes its result back, so
  // the generator can see how the read went.
  return netplay::generatePassword([](uint8_t* bytes, size_t count) { return netplay::systemRandomBytes(bytes, count); });
}

}  // namespace

void publishNetplayServices() {
  netplay::NetplayHostNeighbours host;
  host.soundSilenced = &soundSilenced;
  host.setAudioTap = &installTap;
  netplay::setNetplayHostNeighbours(host);

  // The current services are read, changed and set again so that entries filled elsewhere survive;
  // starting from an empty BootServices would drop them.
  BootServices presentation = bootServices();
  presentation.streamWantsFrames = &netplay::netplayWantsFrames;
  presentation.streamFrame = &netplay::netplaySubmitFrame;
  presentation.streamAspect = &netplay::netplaySetImageAspect;
  setBootServices(std::move(presentation));

  MenuHostingControl control;
  control.status = &menuStatus;
  control.start = &startFromMenu;
  control.stop = [] { netplay::NetplayHostControl::instance().stop(); };
  control.newPassword = &newPassword;
  setMenuHostingControl(std::move(control));
}

void startNetplayHosting(const netplay::NetplayArguments& arguments) {
  netplay::NetplayHostConfig config;
  config.listenAddress = arguments.listenAddress;
  config.port = arguments.port;
  config.password = arguments.password;
  config.imageHeight = arguments.imageHeight;
  config.imageKbps = arguments.imageKbps;
  config.imageCodec = arguments.imageCodec;
  config.soundCodec = arguments.soundCodec;
  config.soundKbps = arguments.soundKbps;
  const char* publicSetting = std::getenv("VELK_RED_PUBLICAS");
  // Either source is enough to turn this on. The variable counts only when it is exactly 1, so an
  // unset or empty one, or "true", leaves the argument to decide.
  config.publicAddresses = arguments.publicAddresses || (publicSetting && std::string(publicSetting) == "1");
  std::string error;
  if (!netplay::NetplayHostControl::instance().start(config, error))
    std::cerr << "[red] no se puede escuchar en el puerto " << arguments.port << ": " << error
              << " (el juego sigue sin red)" << std::endl;
}

void stopNetplayHosting() { netplay::NetplayHostControl::instance().stop(); }

}  // namespace velk
