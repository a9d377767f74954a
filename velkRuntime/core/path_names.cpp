#include "path_names.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Length of a Windows root name at the start of the path, 0 when none.
size_t rootNameLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    return 2;
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    // \\server\share: the root runs to the end of the share name.
    size_t server = path.find_first_of("/\\", 2);
    if (server == std::string_view::npos) return path.size();
    size_t share = path.find_first_of("/\\", server + 1);
    return share == std::string_view::npos ? path.size() : share;
  }
  return 0;
}

}  // namespace

std::string fileNameOfPath(std::string_view path) {
  size_t last = path.find_last_of("/\\");
  return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

std::string overrideMatchName(std::string_view path) {
  std::string_view rest = path.substr(rootNameLength(path));
  size_t last = rest.find_last_of("/\\");
  std::string_view component = last == std::string_view::npos ? rest : rest.substr(last + 1);
  return std::string(component.empty() ? path : component);
}
