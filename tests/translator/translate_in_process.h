// Translates an ELF in-process into a directory and returns the files
// written, name to text: for tests that look at the generated code.
#pragma once

#include "elf_image.h"
#include "output.h"
#include "program.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

inline std::map<std::string, std::string> translateToFiles(const velk::translator::ElfImage& elf,
                                                           const std::filesystem::path& dir, unsigned units,
                                                           const std::string& sourceName) {
  using namespace velk::translator;
  const Program program(elf);
  OutputOptions options;
  options.directory = dir.string();
  options.units = units;
  options.sourceName = sourceName;
  const OutputSummary summary = writeTranslation(program, options);
  std::map<std::string, std::string> files;
  for (const std::string& path : summary.files) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    files[std::filesystem::path(path).filename().string()] = text.str();
  }
  return files;
}
