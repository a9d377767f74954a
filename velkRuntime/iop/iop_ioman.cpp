// ioman's device drivers: AddDrv (index 20) and DelDrv (21). A driver's
// device record names it (word 0: the name's address) and holds its
// operations table (word at +16), whose first two entries are the init and
// deinit routines.
#include "iop_bus.h"
#include "iop_kernel_libraries.h"

#include <algorithm>
#include <cstddef>

namespace velk::iop {
namespace {

constexpr size_t kMaximumDrivers = 16;
constexpr uint32_t kMaximumName = 64;

}  // namespace

bool IopIoman::dispatch(uint16_t index, IopCpuContext& c, detail::IopGuestExecutor& executor) {
  const uint32_t a0 = c.gpr[kIopA0];
  auto answer = [&](int32_t value) { c.gpr[kIopV0] = static_cast<uint32_t>(value); };
  if (index == 20) {
    if (a0 == 0 || drivers.size() >= kMaximumDrivers) {
      answer(-1);
      return true;
    }
    const uint32_t nameAddress = bus.read32(a0), operations = bus.read32(a0 + 16);
    const std::string name = nameAddress ? bus.readString(nameAddress, kMaximumName) : std::string();
    if (nameAddress == 0 || operations == 0 || name.empty()) {
      answer(-1);
      return true;
    }
    drivers.push_back({a0, c.gpr[kIopGp], name});
    const size_t position = drivers.size() - 1;
    const uint32_t init = bus.read32(operations);
    if (init && static_cast<int32_t>(executor.call(init, a0, 0, 0, 0, c.gpr[kIopGp])) < 0) {
      if (position < drivers.size() && drivers[position].device == a0)
        drivers.erase(drivers.begin() + static_cast<std::ptrdiff_t>(position));
      answer(-1);
      return true;
    }
    answer(0);
    return true;
  }
  if (index == 21) {
    const std::string name = bus.readString(a0, kMaximumName);
    const auto found = std::find_if(drivers.begin(), drivers.end(),
                                    [&](const IopDriverRecord& d) { return !d.removing && d.name == name; });
    if (found == drivers.end()) {
      answer(-1);
      return true;
    }
    // The deinit runs while the driver is still listed, as on the console:
    // what it does meanwhile (an AddDrv into a full list) sees the list as
    // it was. Its calls may change the list, so the record is found again
    // afterwards by its device and name; marked as being removed, it is the
    // only one of that device and name a nested DelDrv cannot have taken.
    found->removing = true;
    const IopDriverRecord record = *found;
    const uint32_t operations = bus.read32(record.device + 16);
    if (operations) {
      const uint32_t deinit = bus.read32(operations + 4);
      if (deinit) executor.call(deinit, record.device, 0, 0, 0, record.gp);
    }
    const auto still = std::find_if(drivers.begin(), drivers.end(), [&](const IopDriverRecord& d) {
      return d.removing && d.device == record.device && d.name == record.name;
    });
    if (still != drivers.end()) drivers.erase(still);
    answer(0);
    return true;
  }
  return false;
}

}  // namespace velk::iop
