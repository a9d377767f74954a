#pragma once
// The start-up services the presentation unit gets from main, as main hands
// them over, with the captures folder the test chose.
#include "path_layout.h"
#include "present/present.h"

namespace velk {

inline void useCapturesFolder(const std::filesystem::path& folder, std::function<std::tm()> localTime = {},
                              std::optional<std::string> captureRequestPath = std::nullopt) {
  setCapturesFolder(folder);
  BootServices services;
  services.capturesFolder = &capturesFolder;
  services.uniqueFileName = &uniqueFileName;
  services.captureFile = &captureFilePath;
  services.captureRequestPath = std::move(captureRequestPath);
  services.localTime = std::move(localTime);
  setBootServices(std::move(services));
}

}  // namespace velk
