#pragma once
// Symbolic links a test leaves under the names a program is about to write
// (a capture, a dump, their temporaries), each pointing to a file of its own
// whose text must stay whole: a writer that opens such a name through the
// link spoils what it points to. A sound writer puts a file of its own in
// the link's place.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace vexra_test {

class PlantedLinks {
 public:
  // The links' targets are made in `targets`, a folder the program never
  // writes to.
  explicit PlantedLinks(std::filesystem::path targets) : m_targets(std::move(targets)) {}

  void plant(const std::filesystem::path& link) {
    const std::filesystem::path target =
        m_targets / ("objetivo-" + std::to_string(m_links.size()) + "-" + link.filename().string());
    std::ofstream(target, std::ios::binary) << kKept;
    std::filesystem::create_symlink(target, link);
    m_links.push_back({link, target});
  }

  // The links whose target no longer holds its text.
  std::vector<std::filesystem::path> followed() const {
    std::vector<std::filesystem::path> spoiled;
    for (const Planted& planted : m_links) {
      std::ifstream in(planted.target, std::ios::binary);
      if (std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) != kKept)
        spoiled.push_back(planted.link);
    }
    return spoiled;
  }

 private:
  static constexpr const char* kKept = "no se toca\n";
  struct Planted {
    std::filesystem::path link, target;
  };
  std::filesystem::path m_targets;
  std::vector<Planted> m_links;
};

}  // namespace vexra_test
