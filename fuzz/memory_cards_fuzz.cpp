// The memory cards on any sequence of card commands, as the IOP's card
// service sends them: every file and folder a command makes lies in its
// card's folder, and a card holds nothing but plain files and folders.
//
// An input is a run of records: the operation (0-14), six argument
// selectors, and a name (length byte, bytes) laid in guest memory before the
// record runs. A selector picks a small number, the name, a data buffer, a
// listing table, or an address at the very end of guest memory.
#include "core/ps2_memory.h"
#include "fuzz_support.h"
#include "storage/memory_card.h"
#include "storage/storage_paths.h"

#include <array>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRamBytes = kRdramSize;  // guest RAM as the runtime allocates it
constexpr uint32_t kNameAddress = 0x1000, kDataAddress = 0x2000, kTableAddress = 0x10000;

const fs::path& box() {
  static const fs::path folder = vexra_fuzz::scratch() / "caja";
  return folder;
}

uint8_t* guestRam() {
  static std::vector<uint8_t> ram(kRamBytes);
  return ram.data();
}

int32_t argument(uint8_t selector) {
  switch (selector) {
    case 16: return int32_t(kNameAddress);
    case 17: return int32_t(kDataAddress);
    case 18: return int32_t(kTableAddress);
    case 19: return int32_t(kRamBytes - 4);
    case 20: return 0x7FFF'FFFF;
    case 21: return -1;
    case 22: return 0x1000;
    case 23: return 0x203;  // open: create, read and write
    default: return selector < 16 ? int32_t(selector) - 2 : int32_t(selector) * 3;
  }
}

void checkCardFolders() {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(box(), error)) {
    const fs::path name = entry.path().filename();
    FUZZ_CHECK(name == "mc0" || name == "mc1", "written beside the cards: " + entry.path().string());
  }
  for (auto it = fs::recursive_directory_iterator(box(), error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const fs::file_status status = it->symlink_status();
    FUZZ_CHECK(fs::is_regular_file(status) || fs::is_directory(status), "not a file: " + it->path().string());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool published = [] {
    velk::storage::publishFileRoots(vexra_fuzz::scratch() / "host", vexra_fuzz::scratch() / "cd", box() / "mc0");
    return true;
  }();
  (void)published;
  std::error_code ignored;
  fs::remove_all(box(), ignored);
  fs::create_directories(box() / "mc0");
  fs::create_directories(box() / "mc1");
  uint8_t* ram = guestRam();
  for (uint32_t i = 0; i < 256; ++i) ram[kDataAddress + i] = uint8_t(i * 7);

  const std::array<int32_t, 6> init{0, 0, 0, 0, 0, 0};
  velk::storage::runMemoryCardOperation(0, init, ram, nullptr);  // closes what the last input left open
  size_t at = 0;
  for (int records = 0; records < 64 && at + 8 <= size; ++records) {
    const int32_t operation = data[at] % 15;
    std::array<int32_t, 6> arguments{};
    for (int i = 0; i < 6; ++i) arguments[i] = argument(data[at + 1 + i]);
    const size_t nameLength = std::min<size_t>(data[at + 7], size - at - 8);
    std::copy_n(data + at + 8, nameLength, ram + kNameAddress);
    ram[kNameAddress + nameLength] = 0;
    at += 8 + nameLength;
    velk::storage::runMemoryCardOperation(operation, arguments, ram, nullptr);
  }
  velk::storage::runMemoryCardOperation(0, init, ram, nullptr);
  checkCardFolders();
  return 0;
}
