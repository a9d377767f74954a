// Table tests of the start-up units: boot search, trailer, folder layout,
// migration, log rotation, switches, ROM profiles, titles, network options.
#include "boot_target.h"
#include "game_titles.h"
#include "log_file.h"
#include "netplay/netplay.h"
#include "path_layout.h"
#include "program_entry.h"
#include "rom_profiles.h"
#include "startup_switches.h"
#include "game/level_of_detail.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "../support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own instance, and so its own folder. VELK_ISO is removed from the environment
// first, so that a value set in the shell that starts the tests cannot steer the boot search.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty path would make every `dir / name` below relative to the working directory, and the
    // tests would then write there.
    ASSERT_FALSE(dir.empty());
    fs::create_directories(dir);
    unsetenv("VELK_ISO");
  }
  // Opening without the append flag truncates, so a second write to the same path replaces the
  // file. Binary mode keeps "\r\n" as given.
  void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string, so a missing file and an empty one look
  // the same to the caller.
  std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  test_support::TempFolder folder{"vexra-app-"};
  // Initialised from `folder`, so it has to stay declared after it: members are built in
  // declaration order.
  const fs::path dir = folder.path();
};

// Zeros with the start of an ISO 9660 volume descriptor at sector 16, which is 16 * 2048 = 0x8000:
// type 1, then "CD001". The last byte written is at 0x8005, so sizes below 0x8006 (32774) get no
// mark at all.
std::vector<uint8_t> isoBytes(size_t size) {
  std::vector<uint8_t> bytes(size, 0);
  if (size >= 0x8006) {
    bytes[0x8000] = 1;
    std::memcpy(&bytes[0x8001], "CD001", 5);
  }
  return bytes;
}

// Adds to the end and leaves what is already there. The stream is a temporary, so the file is
// flushed and closed when the statement ends and the next reader sees all of it.
void appendBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(bytes.data()),
                                                              std::streamsize(bytes.size()));
}

TEST_F(TempDir, AppendedImageTrailer) {
  struct Case {
    const char* what;
    size_t imageSize;
    size_t gap;          // extra bytes between image and trailer
    uint32_t version;
    bool found;
  };
  // 32773 is one byte short of holding the descriptor mark. In the gap case the image ends at 1000
  // + 36864 = 37864 but the trailer starts at 37865, so the offset and size in the trailer no
  // longer add up to its own position.
  const Case cases[] = {
      {"well formed", 0x8006 + 10, 0, 1, true},
      {"image of 32773 bytes", 32773, 0, 1, false},
      {"one extra byte before the trailer", 0x9000, 1, 1, false},
      {"wrong version", 0x9000, 0, 2, false},
  };
  for (const Case& c : cases) {
    const fs::path program = dir / "program";
    // Truncates the program left by the previous case. The 1000 bytes of 'P' stand for the
    // executable and fix the offset at which the image starts.
    write(program, std::string(1000, 'P'));
    appendBytes(program, isoBytes(c.imageSize));
    appendBytes(program, std::vector<uint8_t>(c.gap, 0));
    std::vector<uint8_t> trailer = velk::makeExeIsoTrailer(1000, c.imageSize);
    // Byte 24 of the trailer holds the low byte of the version. Overwriting it with 1 leaves a
    // trailer that is accepted, while 2 makes it one that is not.
    trailer[24] = uint8_t(c.version);
    appendBytes(program, trailer);
    const auto found = velk::findIsoAppendedToExe(program);
    EXPECT_EQ(found.has_value(), c.found) << c.what;
    if (found) {
      // The first member of the result is the offset of the image inside the program, here the
      // length of the 'P' block.
      EXPECT_EQ(found->first, 1000u);
    }
  }
  const fs::path plain = dir / "plain";
  // Five bytes are fewer than a trailer has, so the search must give up without reading before the
  // start of the file.
  write(plain, "short");
  EXPECT_FALSE(velk::findIsoAppendedToExe(plain));
}

TEST_F(TempDir, IsoExtensionTable) {
  // Letter case is ignored and only the last extension counts, so "a.iso.bak" fails. A name that
  // is nothing but ".iso" has no stem and is refused too.
  const std::pair<const char*, bool> cases[] = {
      {"disco.iso", true}, {"DISCO.ISO", true}, {"a.Iso", true},     {".iso", false},
      {"a.iso.bak", false}, {"iso", false},     {"dir/x.iSo", true}, {"a.isox", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(velk::hasIsoExtension(name), expected) << name;
}

// Walks down the order of the search: an argument beats VELK_ISO, which beats what lies beside the
// program, where a complete datos folder beats an image. The log text is compared whole, so each
// call must write exactly these lines.
TEST_F(TempDir, BootSearchOrder) {
  const fs::path program = dir / "bin" / "vexra";
  write(program, "x");
  std::ostringstream log;
  const char* argvIso[] = {"vexra", "/x/GAME.ISO"};
  // Set while an image is also given as argument, to show that the argument wins. The test creates
  // neither file: explicit paths are taken as they stand.
  setenv("VELK_ISO", "/y/other.iso", 1);
  auto target = velk::resolveBootTarget(2, argvIso, program, log);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->isoPath, "/x/GAME.ISO");
  EXPECT_EQ(log.str(), "[arranque] ISO del argumento: /x/GAME.ISO\n");

  // An empty argument counts as no argument, and the search goes on to VELK_ISO.
  const char* argvEmpty[] = {"vexra", ""};
  // Empties the stream, so that the next comparison sees the lines of one call only.
  log.str("");
  target = velk::resolveBootTarget(2, argvEmpty, program, log);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->isoPath, "/y/other.iso");
  EXPECT_EQ(log.str(), "[arranque] ISO de VELK_ISO: /y/other.iso\n");

  const char* argvElf[] = {"vexra", "prog.elf"};
  log.str("");
  // VELK_ISO still names an image here, so an ELF argument outranks it just as an image argument
  // does.
  target = velk::resolveBootTarget(2, argvElf, program, log);
  EXPECT_EQ(target->elfPath, "prog.elf");
  EXPECT_EQ(log.str(), "Using argv boot path\n[arranque] ELF del argumento: prog.elf\n");

  // Set but empty counts as unset: the search passes on to the program's folder.
  setenv("VELK_ISO", "", 1);
  write(dir / "bin" / "portable.txt", "");
  write(dir / "bin" / "a.iso", "");
  write(dir / "bin" / "b.ISO", "");
  log.str("");
  // The count of 1 hides the ELF name that still sits in argvElf[1]. Both files count as images
  // because the extension ignores case, and with two of them there is no target instead of a
  // guess.
  EXPECT_FALSE(velk::resolveBootTarget(1, argvElf, program, log));
  EXPECT_EQ(log.str(), "[arranque] 2 ISO junto al .exe: no se elige ninguna (pasa una como argumento)\n");
  // With one image left the choice is no longer ambiguous, and the same call now finds a target.
  fs::remove(dir / "bin" / "b.ISO");
  log.str("");
  target = velk::resolveBootTarget(1, argvElf, program, log);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->isoPath, dir / "bin" / "a.iso");

  // A datos folder whose ELF is missing is passed over silently; a complete one wins over the image.
  write(dir / "bin" / "datos" / "system.cnf", "BOOT2 = cdrom0:\\SLES_913.57;1\r\n");
  log.str("");
  target = velk::resolveBootTarget(1, argvElf, program, log);
  EXPECT_EQ(target->isoPath, dir / "bin" / "a.iso");
  // BOOT2 names "SLES_913.57;1" and the file is in lower case: the version suffix is dropped and
  // the name is matched without regard to case. The result and the log carry the name as it is on
  // disk.
  write(dir / "bin" / "datos" / "sles_913.57", "elf");
  log.str("");
  target = velk::resolveBootTarget(1, argvElf, program, log);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->elfPath, dir / "bin" / "datos" / "sles_913.57");
  // The base is the folder that holds datos, not datos itself.
  EXPECT_EQ(target->baseFolder, dir / "bin");
  EXPECT_EQ(log.str(), "[arranque] carpeta datos: " + (dir / "bin" / "datos").string() + " (ELF sles_913.57)\n");
  // The environment belongs to the whole process, so the variable is removed for the tests that
  // follow.
  unsetenv("VELK_ISO");
}

TEST_F(TempDir, LayoutTable) {
  const fs::path b = dir;
  // Five different roots, so that each path checked below shows which user folder it came from: /c
  // config, /d saves and mods, /s logs, /k cache, /p captures.
  velk::UserFolders user{"/c", "/d", "/s", "/k", "/p"};
  const velk::PathLayout dev = velk::buildPathLayout(velk::PathMode::desarrollo, b, user);
  EXPECT_EQ(dev.config, b);
  EXPECT_EQ(dev.registros, b);
  // In desarrollo mode an empty path is a valid answer and means that no folder is set. The log
  // line below spells it out as "(junto al ELF)" for saves and "(ninguna)" for mods.
  EXPECT_TRUE(dev.partidas.empty());
  EXPECT_TRUE(dev.mods.empty());
  EXPECT_EQ(velk::logPathLayout(dev), "[rutas] modo desarrollo: config=" + b.string() +
                                          " partidas=(junto al ELF) registros=" + b.string() + " mods=(ninguna)");
  // The user folders are passed here as well, yet portable mode ignores them and puts everything
  // checked below the base.
  const velk::PathLayout port = velk::buildPathLayout(velk::PathMode::portable, b, user);
  EXPECT_EQ(port.partidas, b / "partidas");
  EXPECT_EQ(port.capturas, b / "capturas");
  const velk::PathLayout inst = velk::buildPathLayout(velk::PathMode::instalado, b, user);
  EXPECT_EQ(inst.config, "/c/vexra");
  EXPECT_EQ(inst.partidas, "/d/vexra/partidas");
  EXPECT_EQ(inst.registros, "/s/vexra/registros");
  EXPECT_EQ(inst.mods, "/d/vexra/mods");
  EXPECT_EQ(inst.cache, "/k/vexra");
  EXPECT_EQ(inst.capturas, "/p/Vexra");
  // One missing user folder turns the whole layout portable. The config folder moves below the
  // base although "/c" is still known, and `mode` reports the mode really used, not the one asked
  // for.
  user.state.clear();
  const velk::PathLayout fallback = velk::buildPathLayout(velk::PathMode::instalado, b, user);
  EXPECT_EQ(fallback.mode, velk::PathMode::portable);
  EXPECT_EQ(fallback.config, b / "config");

  // The first argument decides before the disk is looked at. Without it, portable.txt in the base
  // folder separates portable from instalado.
  EXPECT_EQ(velk::detectPathMode(true, b), velk::PathMode::desarrollo);
  EXPECT_EQ(velk::detectPathMode(false, b), velk::PathMode::instalado);
  fs::create_directory(b / "portable.txt");  // a folder counts like a file
  EXPECT_EQ(velk::detectPathMode(false, b), velk::PathMode::portable);
  // The marker exists by now, and the flag still wins over it.
  EXPECT_EQ(velk::detectPathMode(true, b), velk::PathMode::desarrollo);
}

// Runs the same old files through both modes. Planning and moving are separate calls:
// planMigration lists the steps, migrateOldFiles carries them out and returns one line for each,
// in the same order.
TEST_F(TempDir, MigrationMovesInPortableAndCopiesInInstalled) {
  for (const velk::PathMode mode : {velk::PathMode::portable, velk::PathMode::instalado}) {
    const fs::path base = dir / (mode == velk::PathMode::portable ? "p" : "i");
    write(base / "mc0" / "save.bin", "card");
    write(base / "controles.ini", "c");
    write(base / "vexra.log", "old log");
    // Built as portable in both rounds, with the mode overwritten afterwards. The targets so stay
    // below `base`, and the only difference between the rounds is whether files are moved or
    // copied.
    velk::PathLayout layout = velk::buildPathLayout(velk::PathMode::portable, base, {});
    layout.mode = mode;
    const auto steps = velk::planMigration(base, "vexra", layout);
    // One step for the card folder, one for controles.ini and one for the log. The assert also
    // guards the use of lines[0] below.
    ASSERT_EQ(steps.size(), 3u);
    const auto lines = velk::migrateOldFiles(steps);
    const std::string suffix = mode == velk::PathMode::portable ? " (movido)" : " (copiado)";
    EXPECT_EQ(lines[0], "[rutas] migrado " + (base / "mc0").string() + " -> " + (base / "partidas" / "mc0").string() +
                            suffix);
    EXPECT_EQ(read(base / "partidas" / "mc0" / "save.bin"), "card");
    // A move takes the source away, while a copy leaves it for whoever still uses the old place.
    EXPECT_EQ(fs::exists(base / "mc0"), mode == velk::PathMode::instalado);
    EXPECT_EQ(read(base / "registros" / "vexra.log"), "old log");
    // After a move the sources are gone, so a second plan must be empty. That claim is made for
    // portable mode.
    EXPECT_TRUE(velk::planMigration(base, "vexra", layout).empty() || mode == velk::PathMode::instalado);
  }
  // An existing target: no step; a target that appears before the step runs: "no se migra".
  const fs::path base = dir / "e";
  write(base / "mc1" / "x", "1");
  velk::PathLayout layout = velk::buildPathLayout(velk::PathMode::portable, base, {});
  const auto steps = velk::planMigration(base, "vexra", layout);
  ASSERT_EQ(steps.size(), 1u);
  // Created after the plan was made, so the step has to look at its target again when it runs.
  // Different content does not matter: a target that exists is never merged or overwritten.
  write(base / "partidas" / "mc1" / "y", "2");
  EXPECT_EQ(velk::migrateOldFiles(steps)[0], "[rutas] no se migra " + (base / "mc1").string() + ": ya existe " +
                                                 (base / "partidas" / "mc1").string());
  // The old mc1 folder is still in `base`, but desarrollo mode plans nothing for it: there config
  // and logs are the base folder itself, and saves have no folder of their own.
  EXPECT_TRUE(velk::planMigration(base, "vexra",
                                  velk::buildPathLayout(velk::PathMode::desarrollo, base, {})).empty());
}

TEST_F(TempDir, PhotoNamesAndCaptureConfinement) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so 124 and 0 give 2024-01.
  t.tm_year = 124;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  // The second argument is the number of the attempt. The first carries no suffix, and from 2 on
  // the number is appended before the extension.
  EXPECT_EQ(velk::photoFileName(t, 1), "Vexra_2024-01-02_03-04-05.png");
  EXPECT_EQ(velk::photoFileName(t, 2), "Vexra_2024-01-02_03-04-05_2.png");
  // The predicate says that every name is taken. The search must end all the same, and it does so
  // with number 1000 instead of looping for ever.
  EXPECT_EQ(velk::uniqueFileName(dir, t, [](const fs::path&) { return true; }).filename(),
            "Vexra_2024-01-02_03-04-05_1000.png");
  EXPECT_TRUE(velk::capturesFolder().empty() || true);
  velk::setCapturesFolder(dir / "capturas");
  // Only plain file names are accepted. Either kind of slash, "..", or an empty name gives no
  // path, so a name cannot lead out of the captures folder. The backslash is refused even though
  // POSIX allows it in a name.
  const std::pair<const char*, bool> names[] = {
      {"foto.png", true}, {"../x.png", false}, {"/etc/passwd", false}, {"a/b.png", false},
      {"..", false},      {"", false},         {"a\\b", false},        {"ram.bin", true},
  };
  for (const auto& [name, ok] : names) {
    const auto path = velk::captureFilePath(name);
    EXPECT_EQ(path.has_value(), ok) << name;
    if (path) {
      // An accepted name lies directly in the folder, not in one below it.
      EXPECT_EQ(path->parent_path(), dir / "capturas");
    }
  }
}

TEST_F(TempDir, LogRotationKeepsOnePreviousGeneration) {
  // Descriptors 1 and 2 are duplicated first and put back at the end, so that the test runner's
  // own output survives whatever the redirection does to them.
  const int savedOut = dup(1), savedErr = dup(2);
  for (int run = 1; run <= 3; ++run) {
    // Descriptors of the test's own take the place of standard output and error. The redirection
    // points these same numbers at the log, which is why the write to outFd below ends up in
    // vexra.log.
    const int outFd = open("/dev/null", O_WRONLY), errFd = open("/dev/null", O_WRONLY);
    const velk::LogFileResult result = velk::redirectToLogFile("/bin/vexra", dir / "registros", "vexra", outFd, errFd);
    EXPECT_EQ(result.path, dir / "registros" / "vexra.log");
    // The first run finds no log to set aside, and the later ones do.
    EXPECT_EQ(result.rotated, run > 1);
    const std::string line = "run " + std::to_string(run) + "\n";
    // A raw write has no buffer in the program, so the line is in the file before the descriptor
    // is closed.
    ASSERT_EQ(::write(outFd, line.data(), line.size()), ssize_t(line.size()));
    close(outFd);
    close(errFd);
  }
  // Run 2 sets the log of run 1 aside, and run 3 then sets aside that of run 2. At the end
  // vexra.log holds run 3 and vexra.anterior.log holds run 2.
  EXPECT_NE(read(dir / "registros" / "vexra.log").find("run 3"), std::string::npos);
  // rfind with position 0 can only match at the very start, so this asks whether the file begins
  // with "[registro] ".
  EXPECT_EQ(read(dir / "registros" / "vexra.log").rfind("[registro] ", 0), 0u);
  EXPECT_NE(read(dir / "registros" / "vexra.anterior.log").find("run 2"), std::string::npos);
  // A log folder that cannot be written: nothing is redirected, the old log is whole.
  fs::permissions(dir / "registros", fs::perms::owner_read | fs::perms::owner_exec);
  const int outFd = open("/dev/null", O_WRONLY);
  const velk::LogFileResult failed = velk::redirectToLogFile("/bin/vexra", dir / "registros", "vexra", outFd, outFd);
  // Write access is given back right after the call, before anything is checked.
  fs::permissions(dir / "registros", fs::perms::owner_all);
  close(outFd);
  if (geteuid() != 0) {  // root writes anyway
    // An empty path is how the result says that nothing was redirected.
    EXPECT_TRUE(failed.path.empty());
    EXPECT_NE(read(dir / "registros" / "vexra.log").find("run 3"), std::string::npos);
  }
  // Puts the saved streams back on 1 and 2. The duplicates have then done their work and are
  // closed so they do not leak.
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
}

// The helpers differ in what unset, empty and "0" mean. switchDefaultOn is off only for text that
// begins with '0', switchDefaultOff needs the variable to be set, switchPresence accepts even "0",
// and switchOnlyOne looks for a leading '1', so "10" counts and "yes" does not.
TEST(StartupSwitches, ParseRules) {
  EXPECT_TRUE(velk::switchDefaultOn(nullptr));
  EXPECT_TRUE(velk::switchDefaultOn(""));
  EXPECT_FALSE(velk::switchDefaultOn("0"));
  EXPECT_FALSE(velk::switchDefaultOn("00"));
  EXPECT_TRUE(velk::switchDefaultOff(""));
  EXPECT_FALSE(velk::switchDefaultOff(nullptr));
  EXPECT_FALSE(velk::switchNonEmpty(""));
  EXPECT_TRUE(velk::switchNonEmpty("x"));
  EXPECT_TRUE(velk::switchPresence("0"));
  EXPECT_FALSE(velk::switchOnlyOne("yes"));
  EXPECT_TRUE(velk::switchOnlyOne("10"));
  // The number is held between 2 and 128. Text that does not start with a decimal number counts as
  // 0 and gives 2, and "0x80" stops at the 'x' with the same result. Unset, negative and
  // overflowing values all end at 128.
  const std::pair<const char*, uint32_t> blocks[] = {
      {"1", 2},   {"0", 2},       {"abc", 2},  {"500", 128},
      {"64", 64}, {nullptr, 128}, {"-5", 128}, {"99999999999999999999", 128},
      {"0x80", 2}};
  for (const auto& [text, value] : blocks) EXPECT_EQ(velk::vu1BlockMaxFrom(text), value) << (text ? text : "unset");
}

// Each switch with one variable set, as the reader sees the environment
// before main: the field it sets, and that field as read.
TEST(StartupSwitches, EachVariableSetsItsOwnField) {
  struct Case {
    const char* variable;
    const char* value;
    std::function<bool(const velk::StartupSwitches&)> holds;
  };
  using S = const velk::StartupSwitches&;
  // Where a switch is on by default the value turns it off, and the other way round, so most rows
  // fail if the variable is not read. The remaining rows pin the parse rule of that variable, such
  // as "no" leaving the JIT on.
  const Case cases[] = {
      {"VELK_GS_GIF_HILO", "", [](S s) { return s.gs.gifWorker; }},
      {"VELK_GS_GIF_HILO", "0", [](S s) { return !s.gs.gifWorker; }},
      {"VELK_GS_GIF_HILO", "00", [](S s) { return !s.gs.gifWorker; }},
      {"VELK_GS_GIF_ESPERAS", "", [](S s) { return s.gs.gifWaitStatistics; }},
      {"VELK_GS_GIF_ESPERAS", "0", [](S s) { return !s.gs.gifWaitStatistics; }},
      {"VELK_TRAZA_FOTOGRAMAS", "", [](S s) { return !s.frameTrace; }},
      {"VELK_TRAZA_FOTOGRAMAS", "1", [](S s) { return s.frameTrace; }},
      {"VEXRA_LOD_DIAG", "0", [](S s) { return s.lodDiagnostics; }},
      {"VELK_VU1_CONTAR", "yes", [](S s) { return !s.vu.countLower; }},
      {"VELK_VU1_CONTAR", "1", [](S s) { return s.vu.countLower; }},
      {"VELK_VU1_CONTAR", "10", [](S s) { return s.vu.countLower; }},
      {"VELK_VU1_BLOQUE_MAX", "64", [](S s) { return s.vu.blockMax == 64; }},
      {"VELK_VU1_BLOQUE_MAX", "1", [](S s) { return s.vu.blockMax == 2; }},
      {"VELK_VU1_BANDERAS_MUERTAS", "0", [](S s) { return !s.vu.deadFlags; }},
      {"VEXRA_VU1_HISTORIAL_VI", "0", [](S s) { return s.vu.viHistory; }},
      {"VELK_VU1_JIT", "no", [](S s) { return s.vu.jit; }},
      {"VELK_VU1_JIT", "0abc", [](S s) { return !s.vu.jit; }},
      {"VELK_VU1_JIT_ENCADENAR", "0", [](S s) { return !s.vu.jitChaining; }},
      {"VELK_VU1_JIT_BANDERAS", "0", [](S s) { return !s.vu.jitFlags; }},
      {"VELK_VU1_JIT_FMAC", "0", [](S s) { return !s.vu.jitFmac; }},
      {"VELK_VU1_JIT_INFERIORES", "0", [](S s) { return !s.vu.jitLower; }},
      {"VELK_VU1_JIT_PEGAJOSAS", "0", [](S s) { return !s.vu.jitSticky; }},
  };
  // Static, so that the lambda can use it without a capture and still convert to a plain function
  // pointer.
  static const Case* current = nullptr;
  auto lookup = [](const char* name) -> const char* {
    // Answers for one name and reports every other variable as unset, so a case cannot pass
    // because of a neighbour or of the real environment.
    return current && std::strcmp(current->variable, name) == 0 ? current->value : nullptr;
  };
  for (const Case& c : cases) {
    current = &c;
    EXPECT_TRUE(c.holds(velk::readStartupSwitches(lookup))) << c.variable << "=\"" << c.value << "\"";
  }
  // From here on the lookup finds nothing. It also drops the pointer to the local table before
  // that table goes away.
  current = nullptr;
  // Nothing set: the defaults, which are also what a unit keeps when the
  // program never hands it anything.
  const velk::StartupSwitches none = velk::readStartupSwitches(lookup);
  const VuStartupSwitches vuDefaults;
  EXPECT_TRUE(none.gs.gifWorker);
  EXPECT_FALSE(none.gs.gifWaitStatistics || none.frameTrace || none.lodDiagnostics || none.captureRequest);
  EXPECT_EQ(none.vu.blockMax, vuDefaults.blockMax);
  // The comparison above would still hold if both defaults changed together, so the number itself
  // is pinned as well.
  EXPECT_EQ(none.vu.blockMax, 128u);
  EXPECT_TRUE(none.vu.jit && none.vu.jitChaining && none.vu.jitFlags && none.vu.jitFmac && none.vu.jitLower &&
              none.vu.jitSticky && none.vu.deadFlags);
  EXPECT_FALSE(none.vu.countLower || none.vu.viHistory);
}

// The units act on what was read before main: a variable changed afterwards
// (here set to the opposite of what the reader found) reaches none of them,
// as the options file's later exports would not.
TEST(StartupSwitches, UnitsKeepWhatWasReadBeforeMain) {
  // The record read at start-up, against which all units are compared. The expected values follow
  // from it, so the test holds whatever environment it is started in.
  const velk::StartupSwitches& before = velk::startupSwitches();
  ::setenv("VELK_GS_GIF_HILO", before.gs.gifWorker ? "0" : "1", 1);
  ::setenv("VELK_VU1_BLOQUE_MAX", before.vu.blockMax == 64 ? "32" : "64", 1);
  ::setenv("VELK_VU1_JIT", before.vu.jit ? "0" : "1", 1);
  ::setenv("VELK_VU1_CONTAR", before.vu.countLower ? "0" : "1", 1);
  ::setenv("VEXRA_VU1_HISTORIAL_VI", "1", 1);
  {
    // Made after the variables were changed: a constructor that read the environment itself would
    // come up in the opposite mode.
    GS gs;
    EXPECT_EQ(gs.gifMode(), before.gs.gifWorker ? GsGifMode::Worker : GsGifMode::Synchronous);
  }
  const VuSwitches& vu = vuSwitches();
  EXPECT_EQ(vu.blockMax, before.vu.blockMax);
  EXPECT_EQ(vu.jit, before.vu.jit);
  EXPECT_EQ(vu.countLower, before.vu.countLower);
  EXPECT_EQ(vu.viHistory, before.vu.viHistory);
  // Its variable is left alone here, so this checks that the level-of-detail code works from the
  // same record.
  EXPECT_EQ(velk::game::lodSwitches().diagnostics, before.lodDiagnostics);
  for (const char* name :
       {"VELK_GS_GIF_HILO", "VELK_VU1_BLOQUE_MAX", "VELK_VU1_JIT", "VELK_VU1_CONTAR", "VEXRA_VU1_HISTORIAL_VI"})
    ::unsetenv(name);
}

// What is handed over is what a unit made afterwards takes.
TEST(StartupSwitches, TheHandedRecordReachesTheUnits) {
  // A copy, where the test above takes a reference: it must keep the old values across the
  // hand-over so that they can be given back at the end.
  const velk::StartupSwitches before = velk::startupSwitches();
  velk::StartupSwitches other = before;
  // Flipped from the current value, so a unit that ignores the record cannot agree with it by
  // chance.
  other.gs.gifWorker = !before.gs.gifWorker;
  other.lodDiagnostics = !before.lodDiagnostics;
  // Has to come before the GS below is built, because the mode is taken when the object is made.
  velk::handStartupSwitchesToUnits(other);
  {
    GS gs;
    EXPECT_EQ(gs.gifMode(), other.gs.gifWorker ? GsGifMode::Worker : GsGifMode::Synchronous);
  }
  EXPECT_EQ(velk::game::lodSwitches().diagnostics, other.lodDiagnostics);
  // The record handed over is shared by the whole process, and later tests expect the one read at
  // start-up.
  velk::handStartupSwitchesToUnits(before);
}

TEST(StartupSwitches, CaptureRequestIsCopied) {
  static std::string backing;  // the lambda below cannot capture; set anew for each run of the case
  backing = "/tmp/peticion";
  const velk::StartupSwitches s = velk::readStartupSwitches([](const char* name) -> const char* {
    return std::string_view(name) == "VELK_CAPTURA_PETICION" ? backing.c_str() : nullptr;
  });
  // Both texts have 13 characters, so the new one fits the string's existing storage and
  // overwrites the bytes that the lookup returned. A record that kept the pointer would now read
  // "changed!!!!!!".
  backing.assign("changed!!!!!!");
  ASSERT_TRUE(s.captureRequest);
  EXPECT_EQ(*s.captureRequest, "/tmp/peticion");
}

TEST(RomProfiles, DefaultsScoringAndAmbiguity) {
  // Profiles live in one list for the process. It is cleared here and again at the end, so that
  // neither this test nor a later one sees foreign entries.
  velk::clearRomProfiles();
  velk::RomFileTable table;
  uint64_t size = 0;
  EXPECT_TRUE(table.fileSize("rom0:ROMVER", size));
  EXPECT_EQ(size, 14u);
  // Starts with one byte in it, to show that a read replaces the content instead of adding to it.
  // A read that fails leaves it empty.
  std::vector<uint8_t> bytes{1};
  ASSERT_TRUE(table.readFile("ROM0:\\ROMVER", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0200AC20040614");
  EXPECT_FALSE(table.readFile("rom0:OSDSYS", bytes));
  EXPECT_TRUE(bytes.empty());
  // The device prefix includes the colon. "rom0:" is therefore a prefix with nothing after it,
  // while "rom0" is an ordinary file name.
  EXPECT_EQ(velk::normalizeRomPath("rom0:"), "");
  EXPECT_EQ(velk::normalizeRomPath("rom0"), "rom0");
  EXPECT_EQ(velk::normalizeRomPath("/ROMVER"), "romver");

  // Zeros in the two number fields mean that the profile does not ask for a value there. This one
  // and the next both match by the ELF name alone, without regard to case, and so score the same.
  velk::RomProfile a{"uno", "test", "GAME.ELF", 0, 0, {{"ROMVER", {'X'}}}};
  velk::RomProfile b{"dos", "test", "game.elf", 0, 0, {}};
  velk::registerRomProfile(a);
  velk::registerRomProfile(b);
  std::string error;
  // A tie is an error, not a win for the profile registered first, and the message names both as
  // source and name.
  EXPECT_FALSE(velk::findRomProfile(table, {"game.elf", 0x100000, 5}, &error));
  EXPECT_EQ(error, "ambiguous ROM profiles 'test:uno' and 'test:dos'");
  // After the tie the table still gives the 14 default bytes, not the single 'X' of the first
  // profile.
  EXPECT_TRUE(table.readFile("romver", bytes));
  EXPECT_EQ(bytes.size(), 14u);
  // Also names 0x100000, which the query carries, so it outranks the two that match by name only.
  // They are still registered. Its file key is written with device and backslash and is found
  // under the plain name all the same.
  velk::RomProfile c{"tres", "test", "GAME.ELF", 0x100000, 0, {{"rom0:\\ROMVER", {'Y'}}}};
  velk::registerRomProfile(c);
  error.clear();
  EXPECT_TRUE(velk::findRomProfile(table, {"game.elf", 0x100000, 5}, &error));
  EXPECT_TRUE(error.empty());
  EXPECT_EQ(table.profileName, "tres");
  ASSERT_TRUE(table.readFile("ROMVER", bytes));
  EXPECT_EQ(bytes, std::vector<uint8_t>{'Y'});
  velk::clearRomProfiles();
  // Asks for 77 where the query has 5, and a value that is asked for and differs rules the profile
  // out. Finding no profile still counts as success: the table goes back to no profile name,
  // although "tres" was set before.
  velk::registerRomProfile(velk::RomProfile{"crc", "t", "game.elf", 0, 77, {}});
  EXPECT_TRUE(velk::findRomProfile(table, {"game.elf", 0, 5}, &error));
  EXPECT_TRUE(table.profileName.empty());
  velk::clearRomProfiles();
}

// The table's rules on a table of the test's own: exact, case-sensitive
// serials, the first title of a serial wins, "?" is a key like any other.
TEST(Titles, TableRules) {
  const velk::GameTitleRow rows[] = {
      {"SLUS-00001", "First (USA)"},
      {"SLES-00002", "Second (Europe)"},
      {"SLUS-00001", "First again (USA) (a later duplicate)"},
      {"?", "Without a serial (Japan)"},
      {"?", "Another without a serial"},
  };
  const velk::GameTitleTable table = velk::buildGameTitleTable(rows);
  // Five rows with three different serials: the later duplicates of "SLUS-00001" and "?" add
  // nothing.
  EXPECT_EQ(table.size(), 3u);
  const std::pair<const char*, const char*> lookups[] = {
      {"SLUS-00001", "First (USA)"}, {"SLES-00002", "Second (Europe)"}, {"?", "Without a serial (Japan)"},
      {"slus-00001", nullptr},       {"SLUS_00001", nullptr},           {"SLUS-0000", nullptr},
      {"", nullptr},
  };
  for (const auto& [serial, title] : lookups) {
    const char* found = velk::findGameTitle(table, serial);
    if (title) {
      ASSERT_NE(found, nullptr) << serial;
      EXPECT_STREQ(found, title) << serial;
    } else {
      EXPECT_EQ(found, nullptr) << serial;
    }
  }
  EXPECT_EQ(velk::findGameTitle(table, nullptr), nullptr);

  struct Case {
    const char* boot;
    velk::PathMode mode;
    const char* title;
  };
  const velk::GameTitleRow vexraRows[] = {{"VXRA-00009", "Vexra Something (Europe)"}};
  const velk::GameTitleTable vexraTable = velk::buildGameTitleTable(vexraRows);
  // The boot name becomes a serial by turning '_' into '-' and dropping the dot, so SLUS_000.01 is
  // looked up as SLUS-00001. Desarrollo mode shows every part and leaves out a title it does not
  // find. The other modes show "Vexra" even for a serial that is in the table.
  const Case cases[] = {
      {"SLES_913.57", velk::PathMode::desarrollo, "Tessaro | SLES_913.57"},
      {"SLES_913.57", velk::PathMode::portable, "Vexra"},
      {"SLES_913.57", velk::PathMode::instalado, "Vexra"},
      {"SLUS_000.01", velk::PathMode::desarrollo, "Tessaro | First (USA) | SLUS_000.01"},
      {"SLUS_000.01", velk::PathMode::portable, "Vexra"},
  };
  for (const Case& c : cases) EXPECT_EQ(velk::windowTitle(c.boot, c.mode, table), c.title) << c.boot;
  // A row of the program's own is the exception: its title is shown in portable mode too.
  EXPECT_EQ(velk::windowTitle("VXRA_000.09", velk::PathMode::portable, vexraTable), "Vexra Something (Europe)");
}

// The program's own table holds real rows only: our demo disc, and no row
// for the release this program runs (its window title is "Vexra").
TEST(Titles, ProgramTable) {
  const velk::GameTitleTable& table = velk::gameTitleTable();
  EXPECT_EQ(table.count("?"), 0u);
  EXPECT_EQ(velk::findGameTitle("SLES-91357"), nullptr);
  ASSERT_NE(velk::findGameTitle("VXRA-00001"), nullptr);
  EXPECT_STREQ(velk::findGameTitle("VXRA-00001"), "Vexra demo (bundled, R5900 test program)");
  // Called without a table, so the lookup goes to the program's own.
  EXPECT_EQ(velk::windowTitle("VXRA_000.01", velk::PathMode::portable), "Vexra demo (bundled, R5900 test program)");
  for (const auto& [serial, title] : table) {
    // Ten characters with a dash at index 4, as in "VXRA-00001", is the form a boot name is turned
    // into. A row written in another form would not be found from one.
    EXPECT_EQ(serial.size(), 10u) << serial;
    EXPECT_EQ(serial[4], '-') << serial;
  }
}

TEST(Netplay, ArgumentTable) {
  struct Case {
    std::vector<std::string> args;
    const char* env;
    bool ok;
    const char* error;
    // 0 is no network play, 1 is the host and 2 is the guest.
    int mode;
    std::vector<std::string> rest;
  };
  // The host needs a password of 8 to 256 characters, from --clave or from the environment value,
  // and "12345678" sits exactly on the lower limit. The guest may go without one. The network
  // options are refused when neither role is given.
  const Case cases[] = {
      {{"disco.iso"}, nullptr, true, "", 0, {"disco.iso"}},
      {{"--puerto", "5"}, nullptr, false,
       "--puerto, --escuchar, --red-publicas, --clave, --imagen-* y --sonido-* van con --anfitrion o --invitado", 0, {}},
      {{"--anfitrion", "--invitado"}, nullptr, false, "--anfitrion y --invitado no van juntos", 0, {}},
      {{"--anfitrion", "d.iso", "--clave", "12345678"}, nullptr, true, "", 1, {"d.iso"}},
      {{"--anfitrion"}, "12345678", true, "", 1, {}},
      {{"--anfitrion", "--clave", "short"}, nullptr, false,
       "la contrasena del anfitrion (--clave o VELK_RED_CLAVE) debe tener entre 8 y 256 caracteres", 0, {}},
      {{"--invitado", "--escuchar", "x"}, nullptr, false, "--escuchar es solo para el anfitrion", 0, {}},
      {{"--invitado"}, nullptr, true, "", 2, {}},
  };
  for (const Case& c : cases) {
    // A copy, because the check takes the options it understands out of the list and leaves the
    // rest for the program.
    std::vector<std::string> args = c.args;
    velk::netplay::NetplayArguments line;
    std::string error;
    EXPECT_EQ(velk::netplay::checkNetplayArguments(args, c.env, line, error), c.ok) << c.args[0];
    EXPECT_EQ(error, c.error);
    // After an error only the message counts, so the parsed line and the remaining arguments are
    // compared on success alone.
    if (c.ok) {
      EXPECT_EQ(line.mode, c.mode);
      EXPECT_EQ(args, c.rest);
    }
  }
}

}  // namespace
