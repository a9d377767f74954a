// The PAD, File/CD and DMA/IO tabs.
#include "debugger_window.h"

#include "core/ps2_runtime.h"
#include "debug/diagnostics.h"
#include "host_paths.h"
#include "input/input.h"
#include "input/input_types.h"
#include "storage/cd_library.h"
#include "storage/memory_card.h"
#include "storage/open_file_table.h"

#include <imgui.h>

#include <algorithm>

namespace velk::debug {
using namespace velk::storage;
namespace {

// Call this straight after a beginDebuggerTable that returned true and before the first row: Dear
// ImGui wants its columns set up ahead of the rows. The number of names matches the column count
// given to that table, as with the 15 names of "pad_ports".
void headers(std::initializer_list<const char*> names) {
  for (const char* name : names) ImGui::TableSetupColumn(name);
  ImGui::TableHeadersRow();
}

// An empty path becomes a visible marker, so a path that isn't set can't be mistaken for a blank
// cell.
std::string pathTextOrEmpty(const std::filesystem::path& path) { return path.empty() ? "<empty>" : path.string(); }

// The string made from the path is a temporary that lives until the end of the Text call, which is
// long enough for its c_str().
void drawPathLine(const char* label, const std::filesystem::path& path) {
  ImGui::Text("%s: %s", label, pathTextOrEmpty(path).c_str());
}

// Moves to the next column before writing, so cells have to be emitted in header order. The text
// bypasses the printf formatting of ImGui::Text, so a percent sign in a file name is printed as it
// stands.
void cellText(const std::string& text) {
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(text.c_str());
}


}  // namespace

// One snapshot feeds the override lines, the port table and the byte dump, so the three agree
// within a frame even while the pads keep being read.
void drawPadPanel() {
  const input::PadPortsSnapshot pads = input::snapshotPadPorts();
  drawSection("PAD global state");
  ImGui::Text("override=%u readLogCount=%d", unsigned(pads.override), pads.readLogCount);
  ImGui::SameLine();
  ImGui::Text("override buttons=0x%04X lx=%u ly=%u rx=%u ry=%u", pads.overrideButtons, pads.overrideLeftX,
              pads.overrideLeftY, pads.overrideRightX, pads.overrideRightY);
  ImGui::Text("override pressed: %s", pressedButtonNames(pads.overrideButtons).c_str());
  // EndTable belongs inside this branch: Dear ImGui allows it only after a table that did begin.
  if (beginDebuggerTable("pad_ports", 15)) {
    headers({"Port", "Slot", "Open", "Mode", "Pressure", "Req", "DMA", "Read#", "ReadAddr", "Source", "Buttons raw",
             "Pressed", "LX/LY", "RX/RY", "Mask"});
    for (size_t port = 0; port < pads.ports.size(); ++port) {
      const auto& row = pads.ports[port];
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::Text("%zu", port);
      ImGui::TableNextColumn();
      // The snapshot has one row per port and no slot index, so the slot is printed as a constant
      // 0 here and in the byte lines below.
      ImGui::Text("%zu", size_t(0));
      ImGui::TableNextColumn();
      ImGui::Text("%u", unsigned(row.isOpen));
      cellText(row.analog ? "analog" : "digital");
      ImGui::TableNextColumn();
      ImGui::Text("%u", unsigned(row.pressureMode));
      ImGui::TableNextColumn();
      ImGui::Text("0x%08X", row.requestState);
      ImGui::TableNextColumn();
      ImGui::Text("0x%08X", row.dmaAddress);
      ImGui::TableNextColumn();
      ImGui::Text("%u", row.readCount);
      ImGui::TableNextColumn();
      ImGui::Text("0x%08X", row.readAddress);
      // The override is tested first and wins over a backend report; with both flags false the row
      // reads "fallback".
      cellText(row.lastFromOverride ? "override" : row.lastFromReport ? "backend" : "fallback");
      ImGui::TableNextColumn();
      ImGui::Text("0x%04X", row.buttons);
      cellText(pressedButtonNames(row.buttons));
      ImGui::TableNextColumn();
      ImGui::Text("%u/%u", row.leftX, row.leftY);
      ImGui::TableNextColumn();
      ImGui::Text("%u/%u", row.rightX, row.rightY);
      ImGui::TableNextColumn();
      ImGui::Text("0x%04X", row.buttonInfoMask);
    }
    ImGui::EndTable();
  }
  drawSection("Last scePadRead bytes");
  for (size_t port = 0; port < pads.ports.size(); ++port) {
    const auto& row = pads.ports[port];
    ImGui::Text("port=%zu slot=%zu ok=%u data:", port, size_t(0), unsigned(row.hasRead));
    ImGui::SameLine();
    // The length comes from the block itself, so the whole stored block is printed whatever
    // hasRead says; read the bytes together with the ok value in front of them.
    ImGui::TextUnformatted(padReadBytesText(row.lastGuestBlock.data(), row.lastGuestBlock.size()).c_str());
  }
  drawSection("PS2 active-low button layout");
  ImGui::TextUnformatted("byte[2:3] raw is active-low: 0 means pressed, 1 means released.");
  // The list runs from bit 0 of byte 2 to bit 7 of byte 3. Byte 2 at 0xFE with byte 3 at 0xFF
  // therefore means that only Select is held.
  ImGui::TextUnformatted("bits: Select,L3,R3,Start,Up,Right,Down,Left,L2,R2,L1,R1,Triangle,Circle,Cross,Square");
}

// Host paths, open files, CD state and memory card state are fetched one after another as separate
// copies. Sections drawn in the same frame can therefore differ by whatever happened between two
// fetches.
void drawIoPathsPanel(PS2Runtime& runtime) {
  const HostPathSet& paths = hostPathSet();
  drawSection("Runtime IO paths");
  drawPathLine("ELF", paths.elfPath);
  drawPathLine("ELF dir", paths.elfPath.parent_path());
  drawPathLine("Host root", paths.hostRoot);
  drawPathLine("CD root", paths.cdRoot);
  drawPathLine("CD image", paths.isoPath);
  drawPathLine("MC root", paths.memoryCardFolder);

  std::vector<velk::storage::OpenFileInfo> files;
  // Without an open file table the vector stays empty: the count reads 0 and the table shows just
  // its headers.
  if (runtime.openFiles) files = runtime.openFiles->snapshot();
  // Sorting this frame's own copy keeps each descriptor in a steady place from frame to frame,
  // whatever order the snapshot came in.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.descriptor < b.descriptor; });
  drawSection("FileIO descriptors");
  ImGui::Text("Open VFS descriptors: %zu", files.size());
  if (beginDebuggerTable("fileio_fds", 3)) {
    headers({"FD", "Device", "Path"});
    for (const auto& file : files) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::Text("%d", file.descriptor);
      cellText(file.device);
      cellText(pathTextOrEmpty(file.hostPath));  // a ROM file has none
    }
    ImGui::EndTable();
  }

  const CdStatus cd = cdStatusSnapshot();
  drawSection("CDVD / sceCd state");
  ImGui::Text("initialized=%u lastError=%d mode=0x%08X streamingLbn=0x%08X endLbn=0x%08X nextPseudoLbn=0x%08X",
              unsigned(cd.initialized), cd.lastError, cd.mode, cd.streamingLbn, cd.endLbn, cd.nextPseudoLbn);
  // imageSize is cast to match %llu, since the type behind a 64-bit integer differs between
  // platforms.
  ImGui::Text("imageValid=%u imageSize=%llu leafIndexBuilt=%u leafIndex=%zu looseIndex=%zu registeredFiles=%zu",
              unsigned(cd.imageValid), (unsigned long long)cd.imageSize, unsigned(cd.leafIndexBuilt),
              cd.leafIndexEntries, cd.looseIndexEntries, cd.registeredFiles.size());
  drawPathLine("CD resolved root", cd.resolvedRoot);
  drawPathLine("CD image path", cd.imagePath);
  drawPathLine("CD image size path", cd.imageSizePath);
  drawPathLine("CD leaf index root", cd.leafIndexRoot);
  if (beginDebuggerTable("cd_files", 6, 180)) {
    headers({"Key", "Base LBN", "End LBN", "Sectors", "Bytes", "Host path"});
    for (const CdStatusRow& row : cd.registeredFiles) {
      ImGui::TableNextRow();
      cellText(row.key);
      ImGui::TableNextColumn();
      ImGui::Text("0x%08X", row.baseLbn);
      ImGui::TableNextColumn();
      // The end is exclusive, the first sector after the file: base 0x100 with 3 sectors shows
      // 0x103, while the last sector used is 0x102.
      ImGui::Text("0x%08X", row.baseLbn + row.sectors);
      ImGui::TableNextColumn();
      ImGui::Text("%u", row.sectors);
      ImGui::TableNextColumn();
      ImGui::Text("%u", row.size);
      cellText(pathTextOrEmpty(row.hostPath));
    }
    ImGui::EndTable();
  }

  const McStatus mc = mcStatusSnapshot();
  drawSection("Memory card state");
  ImGui::Text("lastCmd=0x%X lastResult=%d nextFd=%d cvCursor=%d openFiles=%zu", unsigned(mc.lastCmd), mc.lastResult,
              mc.nextFd, mc.cvCursor, mc.openFiles.size());
  if (beginDebuggerTable("mc_ports", 4)) {
    headers({"Port", "Formatted", "Current dir", "Host root"});
    for (const McPortInfo& port : mc.ports) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::Text("%d", port.port);
      ImGui::TableNextColumn();
      ImGui::Text("%u", unsigned(port.formatted));
      cellText(port.currentDirectory);
      cellText(pathTextOrEmpty(port.slotFolder));
    }
    ImGui::EndTable();
  }
  if (beginDebuggerTable("mc_open_files", 3, 120)) {
    headers({"FD", "Port", "Host path"});
    for (const McOpenFileInfo& file : mc.openFiles) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::Text("%d", file.fd);
      ImGui::TableNextColumn();
      ImGui::Text("%d", file.port);
      cellText(pathTextOrEmpty(file.hostPath));
    }
    ImGui::EndTable();
  }
}

// The values come from the game thread's copy (the register map grows on
// that thread, and an ordinary read of a CHCR changes the stored word).
void drawIoRegistersPanel(PS2Runtime& runtime) {
  drawSection("DMA/VIF/GIF IO registers");
  const MachineCopy copy = requestMachineCopy(runtime);
  // Sequence 0 means that no copy has arrived yet. The table is still drawn below the notice, so
  // names and addresses can be read while the values are pending.
  if (copy.sequence == 0) drawDisabledText("values: waiting for the game thread's next pass");
  if (!beginDebuggerTable("ioregs", 3)) return;
  headers({"Name", "Addr", "Value"});
  // Names and values are paired by index alone: ioRegisters[i] belongs to entry i of
  // debuggerIoRegisters(). Whoever fills the copy has to keep that order and length, or values
  // would appear beside the wrong register.
  for (size_t i = 0; i < debuggerIoRegisters().size(); ++i) {
    const IoRegisterRow& reg = debuggerIoRegisters()[i];
    ImGui::TableNextRow();
    cellText(reg.name);
    ImGui::TableNextColumn();
    ImGui::Text("0x%08X", reg.address);
    ImGui::TableNextColumn();
    ImGui::Text("0x%08X", copy.ioRegisters[i]);
  }
  ImGui::EndTable();
}

}  // namespace velk::debug
