// Guest text in the IOP's, the kernel's and the EE library replacements' log
// lines, run as the real program under a display: a kit program passes
// SifLoadModule paths that hold a carriage return and a line feed, loads a
// module whose import names a library with them, then gives such paths and
// modes to the EE's fopen and fio calls and such texts to a traced sprintf.
// Every line that quotes such a text shows each control byte as '.', so no
// quoted text starts a line of its own that would pass for one of the
// program's ("[velkIOP:warning] falso ...").
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/command_runner.h"
#include "support/temp_folder.h"
#include "support/text_count.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(IopLogNamesProgram, GuestTextCannotStartALineOfItsOwn) {
  const test_support::TempFolder folder("vexra-iop-names-");
  ASSERT_FALSE(folder.path().empty());
  const fs::path& dir = folder.path();
  fs::copy_file(VEXRA_LOG_NAMES_PROGRAM, dir / "programa");
  fs::copy_file(VEXRA_LOG_NAMES_ELF, dir / "nombres.elf");
  fs::copy_file(ODD_IMPORT_IRX, dir / "odd_import.irx");
  fs::copy_file(SPIN_IRX, dir / "gira\r\nFALSO.irx");
  const test_support::CommandResult run = test_support::runCommand(
      "cd '" + dir.string() + "' && env -u VELK_ISO -u VELK_MODS HOME='" + dir.string() + "' VELK_TARJETAS='" +
      (dir / "tarjetas").string() + "' SDL_AUDIODRIVER=dummy VEXRA_DIALOGOS=cancelar timeout 120 " +
      VEXRA_WITH_DISPLAY + " ./programa nombres.elf");
  const std::string& output = run.output;
  ASSERT_NE(run.exitCode, -1) << "did not exit by itself";
  EXPECT_EQ(run.exitCode, 0) << output;
  ASSERT_NE(output.find("nombres: ausente -1 tarjeta 1 parada 0 importacion 1 gira -1\n"), std::string::npos) << output;
  // Opened, refused; the folder made, not removed as a file, removed; the
  // one outside the host folder neither made nor removed.
  ASSERT_NE(output.find("archivos: abierto 1 rechazado 0\n"), std::string::npos) << output;
  ASSERT_NE(output.find("carpetas: hecha 0 como archivo -1 quitada 0 fuera -1 -1\n"), std::string::npos) << output;
  EXPECT_TRUE(fs::exists(dir / "abre\r\nFALSO.txt"));
  EXPECT_FALSE(fs::exists(dir / "carpeta\r\nFALSO"));

  // Each quoted text on the line that quotes it, its breaks as '.'.
  const std::string missing = "cdrom0:\\A..[velkIOP:warning] falso\\NOSUCH.IRX;1";
  const std::string card = "cdrom0:\\B..[SIF module] falso\\MCSERV.IRX;1";
  const std::string spin = "host0:gira..FALSO.irx";
  const std::string outside = "host0:../fuera..FALSO";
  const std::string madeFolder = (dir / "carpeta..FALSO").string();
  const std::string expected[] = {
      "[velkIOP:warning] [IOP:load-failed] module='" + missing +
          "' no HLE provider accepted the module; physical IRX was not loaded\n",
      "[velkIOP] [IOP:HLE] fallback module='" + card + "' physical IRX unavailable; using registered HLE provider\n",
      " ref=1 path=\"" + card + "\"\n",
      " ref=0 path=\"" + card + "\"\n",
      "[velkIOP:warning] [IOP] unhandled import ab..FAKE:4 version=0x101 pc=0x",
      "[velkIOP:warning] [IOP] IRX '" + spin + "' entry=0x",
      "[velkIOP:warning] [IOP:load-failed] module='" + spin + "'",
      // The EE's stdio and fio replacements, and the sprintf watch.
      "ps2_stub fopen: path='host0:abre..FALSO.txt', mode='w'",
      "ps2_stub fopen: path='" + outside + ".txt', mode='r..FALSO'",
      "ps2_stub fopen error: Failed to open '" + outside + ".txt' with mode 'r..FALSO'. Error: Permission denied\n",
      "fioMkdir: Created directory '" + madeFolder + "'",
      "fioRemove error: remove failed for '" + madeFolder + "': Is a directory\n",
      "fioRmdir: Removed directory '" + madeFolder + "'",
      "fioMkdir error: Failed to translate path '" + outside + "'\n",
      "fioRmdir error: Failed to translate path '" + outside + "'\n",
      " fmt=\"f..%s%s\" s0=\"s0..FALSO\" s1=\"s1..FALSO\"\n",
  };
  for (const std::string& text : expected)
    EXPECT_EQ(test_support::occurrences(output, text), 1u) << text << "\n" << output;
  EXPECT_EQ(output.find('\r'), std::string::npos) << output;
  // No line is the rest of a guest text.
  for (const std::string& line : linesOf(output))
    for (const char* forged : {"[velkIOP:warning] falso", "[SIF module] falso", "FAKE", "FALSO"})
      EXPECT_NE(line.rfind(forged, 0), 0u) << line << "\n" << output;
}

}  // namespace
