// The game-asset store: the latest bytes of every game font and overlay
// picture the game has read, by name, with a version counter, mirrored into
// the cache folder ("juego" below the layout's cache folder) so that a
// network guest, which never runs the game, finds the same fonts. The host
// never looks these files up on the disc itself: the game layer hands them
// over as the game reads them.
//
// One mutex guards the entries and the cache folder; it is held only for map
// access and byte copies, never during file input or output.

#include "overlays.h"

#include <core/atomic_file.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace velk {
namespace {

struct GameAssetEntry {
  std::vector<uint8_t> bytes;
  int32_t version = 0;  // 0: created, never filled
};

struct GameAssetStore {
  std::mutex lock;
  std::map<std::string, GameAssetEntry, std::less<>> entries;
  fs::path cacheFolder;
};

GameAssetStore& store() {
  static GameAssetStore* instance = new GameAssetStore;  // lives until exit
  return *instance;
}

constexpr uint64_t kLargestScannedFile = 8ull << 20;

}  // namespace

const std::array<std::string_view, 7>& gamePictureTable() {
  static const std::array<std::string_view, 7> table = {
      "FrontEnd/Textures/Btn_Cross.pct",           "FrontEnd/Textures/Btn_Triangle.pct",
      "Frontend/Textures/Dualshock_Btn_Layout.pct", "Frontend/Textures/Btn_Grey_End.pct",
      "Frontend/Textures/Btn_Grey_Mid.pct",         "Frontend/Textures/New_Border_Bot.pct",
      "Frontend/Textures/Ticker_Bar.pct",
  };
  return table;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string canonicalAssetName(std::string_view name) {
  for (std::string_view entry : gamePictureTable())
    if (equalsIgnoreCase(entry, name)) return std::string(entry);
  return std::string(name);
}

bool isGameButtonPicture(std::string_view name) {
  const auto& table = gamePictureTable();
  return std::any_of(table.begin(), table.end(), [&](std::string_view entry) { return equalsIgnoreCase(entry, name); });
}

bool isSafeAssetName(std::string_view name) {
  if (name.size() < 5) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (tail != ".bft" && tail != ".pct") return false;
  size_t start = 0;
  while (true) {
    const size_t slash = name.find('/', start);
    const std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || std::string_view("\"*:<>?\\|").find(c) != std::string_view::npos) return false;
    }
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::vector<uint8_t> readWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeCacheFile(const fs::path& folder, std::string_view name, const std::vector<uint8_t>& bytes) {
  // Names are UTF-8 (or the game's bytes as they are); '/' is the separator
  // on this platform already.
  const fs::path target = folder / fs::path(std::string(name));
  std::error_code error;
  if (fs::exists(fs::symlink_status(target, error)) && readWholeFile(target) == bytes) return;
  fs::create_directories(target.parent_path(), error);
  if (std::string ignored; !saveFileAtomically(target, bytes, ignored))
    std::cerr << "[avisos] no se pudo guardar en la cache " << name << std::endl;
}

bool recordGameAsset(std::string_view name, std::vector<uint8_t> bytes) {
  GameAssetStore& s = store();
  fs::path folder;
  std::vector<uint8_t> copy;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    auto it = s.entries.find(name);
    if (it == s.entries.end()) it = s.entries.emplace(std::string(name), GameAssetEntry{}).first;
    GameAssetEntry& entry = it->second;
    if (entry.version != 0 && entry.bytes == bytes) return false;
    entry.bytes = std::move(bytes);
    ++entry.version;
    if (!s.cacheFolder.empty() && isSafeAssetName(name)) {
      folder = s.cacheFolder;
      copy = entry.bytes;
    }
  }
  if (!folder.empty()) writeCacheFile(folder, name, copy);
  return true;
}

bool storeGameAsset(std::string_view name, std::vector<uint8_t> bytes) {
  return recordGameAsset(canonicalAssetName(name), std::move(bytes));
}

void resetGameAssetsForTests() {
  GameAssetStore& s = store();
  std::lock_guard<std::mutex> lock(s.lock);
  s.entries.clear();
}

bool lookupGameAsset(std::string_view name, std::vector<uint8_t>& bytes, int32_t& version) {
  GameAssetStore& s = store();
  std::lock_guard<std::mutex> lock(s.lock);
  const auto it = s.entries.find(name);
  if (it == s.entries.end()) return false;
  bytes = it->second.bytes;
  version = it->second.version;
  return true;
}

bool lookupGamePicture(std::string_view name, std::vector<uint8_t>& bytes, int32_t& version) {
  return lookupGameAsset(canonicalAssetName(name), bytes, version);
}

void setGameAssetCacheFolder(const fs::path& path) {
  GameAssetStore& s = store();
  std::lock_guard<std::mutex> lock(s.lock);
  s.cacheFolder = path;
}

uint64_t scanAssetFolder(const fs::path& folder) {
  std::error_code error;
  if (folder.empty() || !fs::is_directory(folder, error)) return 0;
  uint64_t count = 0;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, error), end;
  for (; !error && it != end; it.increment(error)) {
    const fs::directory_entry& file = *it;
    std::error_code fileError;
    if (!file.is_regular_file(fileError) || file.is_symlink(fileError)) continue;
    const uintmax_t bytes = file.file_size(fileError);
    if (fileError || bytes > kLargestScannedFile) continue;
    const std::string name = file.path().lexically_relative(folder).generic_string();
    if (!isSafeAssetName(name)) continue;
    std::vector<uint8_t> data = readWholeFile(file.path());
    if (data.empty()) continue;
    const char kind = name[name.size() - 3];
    if (kind == 'p' || kind == 'P')
      storeGameAsset(name, std::move(data));
    else
      recordGameAsset(name, std::move(data));
    ++count;
  }
  return count;
}


}  // namespace velk
