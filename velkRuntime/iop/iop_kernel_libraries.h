#pragma once
// The small IOP kernel libraries the IRX modules import, answered on the
// host: intrman (interrupt handlers), ioman's device drivers, stdio, sysclib,
// sysmem and heaplib. Each is one dispatcher taking the function index and
// the calling context: it reads a0-a3 (and the stack words at sp+16.. where
// a function has more arguments), writes v0, and answers whether it served
// the index; a declined index goes on as the import dispatch's routing table
// says (iop_imports.cpp).
//
// Contents, by implementing file:
//   iop_intrman.cpp   IopIntrman
//   iop_ioman.cpp     IopIoman
//   iop_stdio.cpp     IopStdio, the formatter shared by printf, Kprintf and sprintf
//   iop_sysclib.cpp   IopSysclib
//   iop_sysmem.cpp    IopSysmem, dispatchHeaplib

#include "iop_guest_executor.h"
#include "r3000.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velk::iop {

class IopBus;
class IopHost;

// --- iop_intrman.cpp ---------------------------------------------------------------
struct IopIntrHandler {
  uint32_t handler = 0;
  uint32_t argument = 0;
  uint32_t gp = 0;  // the registering module's gp
};

// Interrupt lines: 0-31 are also bits of I_MASK; the system raises 9 (SPU2)
// and 36 and 40 (the end of an SPU2 DMA transfer on core 0 and core 1).
// A line raised while I_CTRL is 0 (inside a CpuSuspendIntr/CpuDisableIntr
// section) is held and delivered once interrupts are enabled again, as the
// hardware holds I_STAT; handlers never run inside such sections.
class IopIntrman {
 public:
  explicit IopIntrman(IopBus& bus) : bus(bus) {}
  bool dispatch(uint16_t index, IopCpuContext& context, detail::IopGuestExecutor& executor);
  // Runs the line's handler as a guest call when the line is enabled; true
  // when one ran. With I_CTRL 0 the line is held instead (false).
  bool raiseInterrupt(int32_t line, detail::IopGuestExecutor& executor);
  bool hasHeldLines() const { return !heldLines.empty(); }
  // Delivers the held lines in line order once I_CTRL is 1 again.
  void deliverHeld(detail::IopGuestExecutor& executor);
  void reset();

  IopBus& bus;
  std::map<int32_t, IopIntrHandler> handlers;
  std::map<int32_t, bool> enabledLines;  // a line without an entry is disabled
  std::set<int32_t> heldLines;
  bool delivering = false;
};

// --- iop_ioman.cpp --------------------------------------------------------------------
struct IopDriverRecord {
  uint32_t device = 0;  // the guest's device record
  uint32_t gp = 0;
  std::string name;  // at most 64 bytes
  // Set while DelDrv runs its deinit: the record still counts toward the
  // list's 16, but no DelDrv finds it again (a deinit that removes its own
  // name would otherwise run itself again and again).
  bool removing = false;
};

// AddDrv and DelDrv: the list of added drivers, whose init and deinit
// routines run as guest calls; no other call reaches a driver.
class IopIoman {
 public:
  explicit IopIoman(IopBus& bus) : bus(bus) {}
  bool dispatch(uint16_t index, IopCpuContext& context, detail::IopGuestExecutor& executor);
  void reset() { drivers.clear(); }

  IopBus& bus;
  std::vector<IopDriverRecord> drivers;  // in the order added, at most 16
};

// --- iop_stdio.cpp ---------------------------------------------------------------------
// Where a format's arguments come from, in the o32 convention: slots 0-3 are
// a0-a3 and slot n the word at sp + 4n (the caller's argument area); a va_list
// is a pointer to consecutive words. 64-bit values take two words, starting
// at an even slot (8-aligned in a va_list).
struct IopFormatArguments {
  const IopCpuContext* context = nullptr;  // slots; null for a va_list
  uint32_t firstSlot = 0;
  uint32_t vaList = 0;
};
// printf's formatting of the text at formatAddress (at most 4096 bytes read)
// with %d %i %u %o %x %X %c %s %p %%, flags, width, precision, '*' and the
// length modifiers, as the EE library's printf engine renders them.
std::string formatIopText(IopBus& bus, uint32_t formatAddress, const IopFormatArguments& arguments);

class IopStdio {
 public:
  IopStdio(IopHost& host, IopBus& bus) : host(host), bus(bus) {}
  bool dispatch(uint16_t index, IopCpuContext& context);
  IopHost& host;
  IopBus& bus;
};

// --- iop_sysclib.cpp -------------------------------------------------------------------
class IopSysclib {
 public:
  explicit IopSysclib(IopBus& bus) : bus(bus) {}
  bool dispatch(uint16_t index, IopCpuContext& context);
  uint32_t compareBytes(uint32_t a, uint32_t b, uint32_t n);
  void appendString(uint32_t destination, uint32_t source, const uint32_t* limit);
  IopBus& bus;
};

// --- iop_sysmem.cpp --------------------------------------------------------------------
class IopSysmem {
 public:
  IopSysmem(IopHost& host, IopBus& bus) : host(host), bus(bus) {}
  bool dispatch(uint16_t index, IopCpuContext& context);
  IopHost& host;
  IopBus& bus;
};

// heaplib: a heap is one 16-byte block of IOP memory; allocations on it are
// ordinary blocks of the bus's allocator.
bool dispatchHeaplib(IopBus& bus, uint16_t index, IopCpuContext& context);

}  // namespace velk::iop
