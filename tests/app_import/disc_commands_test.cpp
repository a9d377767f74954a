// --comprobar-iso and --extraer-iso: the command line, the lines written, the
// exit codes 0-4 and the window UI's callbacks.
#include "disc_import.h"
#include "iso_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

namespace fs = std::filesystem;
using namespace velk::disc;
using vexra_test::IsoFixture;

namespace {

// Compared whole against the output, so a usage error must write this line and nothing else.
const std::string kUsage =
    "[disco] uso: --extraer-iso <ruta.iso o carpeta del disco> [--ventana] | --comprobar-iso <ruta>\n";

// Plays the part of the window: it keeps the messages, counts the progress calls and can ask for a
// stop at a chosen call.
struct Recorder {
  std::vector<std::string> messages;
  int progressCalls = 0;
  int cancelAt = 0;  // 0: never
  // The callbacks hold a pointer to this recorder, so it has to outlive the returned object and
  // must stay where it is.
  DiscCommandUi ui() {
    DiscCommandUi result;
    result.message = [this](const std::string& text) { messages.push_back(text); };
    result.progress = [this](uint64_t, uint64_t, const std::string&) {
      ++progressCalls;
      // True means go on. With cancelAt at 1 the first call already answers false; with 3 the
      // first two go on and the third stops.
      return cancelAt == 0 || progressCalls < cancelAt;
    };
    return result;
  }
};

struct CommandRun {
  int code;
  std::string out;
};

// A null `ui` is the console case, and an empty `localAppData` leaves the program folder as the
// place to copy to. Note that runDiscCommand takes that folder before the stream, while here it
// comes last.
CommandRun run(const std::vector<std::string>& args, const fs::path& program, const DiscCommandUi* ui = nullptr,
        bool spanish = true, const fs::path& localAppData = {}) {
  std::ostringstream out;
  const int code = runDiscCommand(args, program, localAppData, out, ui, spanish);
  return {code, out.str()};
}

// Makes a release disc folder and packs it into game.iso. Text in `extra` adds one more file,
// which makes it a different disc that is still a valid release. Callers that need two discs pass
// separate folders, as the image name is fixed.
fs::path xorrisoRelease(const fs::path& dir, const std::string& extra = {}) {
  vexra_test::writeReleaseFolder(dir / "disc");
  if (!extra.empty()) vexra_test::writeFile(dir / "disc" / "EXTRA.BIN", extra);
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to return
  // a path.
  EXPECT_TRUE(vexra_test::makeIsoWithXorriso(dir / "disc", dir / "game.iso", "VEXRA"));
  return dir / "game.iso";
}

// Builds the first output line from what inspectDisc reports, so the tests need no fixed sizes or
// fingerprints. Fields the disc does not have are written as "-", which lets the same helper serve
// for damaged and absent images.
std::string descriptionLine(const DiscInfo& info) {
  const auto dash = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
  return "[disco] " + info.source.string() + ": " + (info.kind == DiscSourceKind::folder ? "carpeta" : "imagen") +
         ", " + std::to_string(info.files.size()) + " archivos, " + std::to_string(info.totalBytes) +
         " bytes, BOOT2 " + dash(info.bootFile) + ", VMODE " + dash(info.videoMode) + ", huella " +
         dash(info.fingerprint) + "\n";
}

}  // namespace

TEST(DiscCommands, NotACommand) {
  // The code -1 says that the arguments are not a disc command, so the caller can carry on with a
  // normal start. Nothing may be written in that case.
  EXPECT_EQ(run({}, "/tmp").code, -1);
  // The command names are case-sensitive, so this one is an unknown argument and not a usage
  // error.
  const CommandRun capitals = run({"--COMPROBAR-ISO", "/x.iso"}, "/tmp");
  EXPECT_EQ(capitals.code, -1);
  EXPECT_EQ(capitals.out, "");
  EXPECT_EQ(run({"juego.iso"}, "/tmp").code, -1);
}

TEST(DiscCommands, UsageErrors) {
  Recorder recorder;
  const DiscCommandUi ui = recorder.ui();
  // In order: no path, a switch where the path belongs, a second path, an empty path, and
  // --VENTANA in capitals, which is not taken as the switch and so counts as one argument too
  // many.
  const std::vector<std::vector<std::string>> cases = {
      {"--extraer-iso"},
      {"--comprobar-iso", "--ventana"},
      {"--extraer-iso", "/x.iso", "more"},
      {"--comprobar-iso", ""},
      {"--comprobar-iso", "/x.iso", "--ventana", "--VENTANA"},
  };
  for (const auto& args : cases) {
    const CommandRun result = run(args, "/tmp", &ui);
    EXPECT_EQ(result.code, 1) << args.size();
    EXPECT_EQ(result.out, kUsage);
  }
  // The window stays silent even in the cases that carry --ventana: a usage error goes to the
  // output only.
  EXPECT_TRUE(recorder.messages.empty());
}

TEST(DiscCommands, CheckValidImage) {
  const fs::path dir = vexra_test::freshFolder("cmd-check");
  const fs::path image = xorrisoRelease(dir);
  const DiscInfo info = inspectDisc(image);
  Recorder recorder;
  const DiscCommandUi ui = recorder.ui();
  // Repeating --ventana is allowed. A valid disc gives the window no message, since there is
  // nothing to report beyond the output.
  const CommandRun result = run({"--comprobar-iso", image.string(), "--ventana", "--ventana"}, dir / "program", &ui);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.out, descriptionLine(info) + "[disco] valido: Vexra PAL (SLES-91357)\n");
  EXPECT_TRUE(recorder.messages.empty());
  // Checking only reads: even the program folder is not created.
  EXPECT_FALSE(fs::exists(dir / "program"));
}

TEST(DiscCommands, InvalidAndTruncatedImages) {
  const fs::path dir = vexra_test::freshFolder("cmd-invalid");
  // Another game, made by xorriso.
  vexra_test::writeFile(dir / "other" / "SYSTEM.CNF", vexra_test::systemCnfText("SLUS_200.01", "NTSC"));
  vexra_test::writeFile(dir / "other" / "SLUS_200.01", "elf");
  ASSERT_TRUE(vexra_test::makeIsoWithXorriso(dir / "other", dir / "other.iso"));
  // A truncated release image.
  const fs::path good = xorrisoRelease(dir / "cut");
  // xorriso pads the image: cut one byte into the last file's extent.
  uint64_t lastEnd = 0;
  // A file ends at its sector times 2048 plus its size. The sector is widened to 64 bits before
  // the multiplication, which could otherwise overflow for a sector far into an image.
  for (const DiscFile& file : inspectDisc(good).files) lastEnd = std::max(lastEnd, uint64_t(file.sector) * 2048 + file.size);
  // One byte less than the last file needs. Cutting into the padding behind it would leave all
  // files whole and the image valid.
  fs::resize_file(good, lastEnd - 1);
  // Long enough to reach the volume descriptor at byte 32768, so it is refused for what it
  // contains and not for being short.
  vexra_test::writeFile(dir / "not.iso", std::string(50000, 'x'));

  struct Case {
    fs::path path;
    bool spanish;
    std::string message;
  };
  const std::vector<Case> cases = {
      {dir / "other.iso", true,
       "Este disco es de otro juego (SLUS_200.01). Hace falta Vexra de PS2, versión europea PAL (SLES-91357, "
       "SLES_913.57)."},
      {dir / "other.iso", false,
       "This disc is another game (SLUS_200.01). Vexra for PS2 is needed, European PAL version (SLES-91357, "
       "SLES_913.57)."},
      {good, false,
       "game.iso is incomplete or damaged: it ends before its files do. Copy it again or make it again from the disc."},
      {dir / "not.iso", true,
       "not.iso no es una imagen de disco ISO (ISO 9660). Si tu copia está en otro formato (.bin/.cue, .mdf, "
       ".nrg...), conviértela antes a .iso."},
      {dir / "absent.iso", false, "Cannot open " + (dir / "absent.iso").string() + "."},
  };
  for (const Case& c : cases) {
    // Both commands run the same check first and must refuse a disc with the same words and the
    // same code 2.
    for (const char* command : {"--comprobar-iso", "--extraer-iso"}) {
      Recorder recorder;
      const DiscCommandUi ui = recorder.ui();
      const CommandRun result = run({command, c.path.string(), "--ventana"}, dir / "program", &ui, c.spanish);
      EXPECT_EQ(result.code, 2) << c.path;
      // The description line comes before the verdict even for a bad disc, and inspectDisc also
      // answers for a path that does not exist.
      EXPECT_EQ(result.out, descriptionLine(inspectDisc(c.path)) + "[disco] " + c.message + "\n");
      // One message for one command. The assert also protects the index below.
      ASSERT_EQ(recorder.messages.size(), 1u);
      EXPECT_EQ(recorder.messages[0], c.message);
      // Without --ventana the UI is never called.
      Recorder quiet;
      const DiscCommandUi quietUi = quiet.ui();
      EXPECT_EQ(run({command, c.path.string()}, dir / "program", &quietUi, c.spanish).code, 2);
      EXPECT_TRUE(quiet.messages.empty());
    }
  }
  // The extract runs above were refused before they made a data folder.
  EXPECT_FALSE(fs::exists(dir / "program" / "datos"));
}

TEST(DiscCommands, ExtractThenSecondRunSaysAlreadyThere) {
  const fs::path dir = vexra_test::freshFolder("cmd-extract");
  const fs::path image = xorrisoRelease(dir);
  const DiscInfo info = inspectDisc(image);
  const fs::path program = dir / "program";
  const CommandRun first = run({"--extraer-iso", image.string()}, program);
  ASSERT_EQ(first.code, 0) << first.out;
  const fs::path datos = program / "datos";
  // Files go to datos.extrayendo first, and datos appears under its own name when the copy is
  // complete. A copy that breaks off therefore never looks like a finished one.
  EXPECT_NE(first.out.find("[disco] copiando en " + datos.string() + " (pasa por datos.extrayendo)\n"),
            std::string::npos);
  // The total is reached on SYSTEM.CNF. The sizes are whole mebibytes, so a disc this small shows
  // 0 of 0.
  EXPECT_NE(first.out.find("[disco] 100 % (0 de 0 MB) SYSTEM.CNF\n"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("[disco] listo: 3 archivos en " + datos.string() + "\n"), std::string::npos);
  // The manifest is left inside the copy. Later runs rely on it to tell which disc the folder
  // holds and whether it is whole.
  EXPECT_EQ(vexra_test::readFile(datos / "Vexra-disco.txt"), discManifestText(info));
  EXPECT_FALSE(fs::exists(program / "datos.extrayendo"));

  const CommandRun second = run({"--extraer-iso", image.string()}, program);
  EXPECT_EQ(second.code, 0);
  // The whole output is compared, which proves that no copying or progress line was written.
  EXPECT_EQ(second.out, descriptionLine(info) + "[disco] " + datos.string() + " ya tiene este disco: no se copia otra vez\n");

  // Still said on a read-only installation: the test comes before any write.
  fs::permissions(program, fs::perms::owner_write, fs::perm_options::remove);
  const CommandRun readOnly = run({"--extraer-iso", image.string()}, program);
  // Given back before the checks, because the next run has to write here.
  fs::permissions(program, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(readOnly.code, 0);

  // Another disc: the complete copy is set aside, and the line says so truly.
  const fs::path other = xorrisoRelease(dir / "o", "more");
  const CommandRun third = run({"--extraer-iso", other.string()}, program);
  EXPECT_EQ(third.code, 0);
  EXPECT_NE(third.out.find("[disco] la carpeta datos anterior (completa, de otro disco) queda en " +
                           (program / "datos.anterior").string() + " (solo se guarda una copia anterior)\n"),
            std::string::npos)
      << third.out;
}

// A staging folder left by an earlier run (killed mid-copy) is removed by
// the next import, also by one that ends at once with "ya tiene este disco".
TEST(DiscCommands, StaleStagingIsRemovedOnEveryRun) {
  const fs::path dir = vexra_test::freshFolder("cmd-stale");
  const fs::path image = xorrisoRelease(dir);
  const fs::path program = dir / "program";
  // Leaves a complete copy behind, so that the second run has nothing to copy and the clean-up
  // alone is left to observe.
  ASSERT_EQ(run({"--extraer-iso", image.string()}, program).code, 0);
  // Plays the remains of a killed copy. The file sits in a subfolder, so the removal has to take
  // the whole tree.
  vexra_test::writeFile(program / "datos.extrayendo" / "DATA" / "HALF.BIN", "half");
  const CommandRun again = run({"--extraer-iso", image.string()}, program);
  EXPECT_EQ(again.code, 0);
  EXPECT_NE(again.out.find("[disco] se borra una copia sin terminar: " + (program / "datos.extrayendo").string() +
                           "\n"),
            std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("ya tiene este disco: no se copia otra vez"), std::string::npos) << again.out;
  EXPECT_FALSE(fs::exists(program / "datos.extrayendo"));
}

// Any name the copy writes reads back from the manifest: names with white
// space at either end, CR or LF inside, "%" of their own. An import that says
// "listo" is a complete copy at the next run, which copies nothing again. A
// disc file named like the manifest is not part of the disc's name space.
TEST(DiscCommands, OddNamesRoundTripThroughTheManifest) {
  const fs::path dir = vexra_test::freshFolder("cmd-names");
  IsoFixture iso;
  iso.addFile("SYSTEM.CNF", vexra_test::systemCnfText());
  iso.addFile("SLES_913.57", "elf");
  // Each pair is the raw identifier in the directory record, with its ";1", and the content.
  // addRecord writes the identifier as it stands, so spaces, CR, LF and tabs reach the image.
  const std::pair<std::string, std::string> odd[] = {
      {"DATA/TRAIL ;1", "trail"}, {" LEAD;1", "lead"},      {"CR\rIN;1", "cr"},
      {"LF\nIN;1", "lf"},         {"100%.BIN;1", "percent"}, {"TAB\t;1", "tab"},
      {"VEXRA-DISCO.TXT;1", "not the manifest"},
  };
  for (const auto& [identifier, content] : odd) iso.addRecord(identifier, content);
  iso.layout();
  iso.writeTo(dir / "odd.iso");
  const DiscInfo info = inspectDisc(dir / "odd.iso");
  ASSERT_EQ(info.status, DiscCheckStatus::ok) << discCheckMessage(info, true);
  // The manifest name is compared without regard to case, so VEXRA-DISCO.TXT is left out of the
  // list. Copied, it would clash with the manifest written into the same folder.
  for (const DiscFile& file : info.files) EXPECT_FALSE(equalsNoCase(file.name, kManifestName)) << file.name;
  const fs::path program = dir / "program";
  const CommandRun first = run({"--extraer-iso", (dir / "odd.iso").string()}, program);
  ASSERT_EQ(first.code, 0) << first.out;
  EXPECT_NE(first.out.find("[disco] listo: "), std::string::npos) << first.out;
  // The version suffix is dropped and the space before it is kept. Trimming it would give another
  // name than the manifest has.
  EXPECT_EQ(vexra_test::readFile(program / "datos" / "DATA" / "TRAIL "), "trail");
  EXPECT_EQ(vexra_test::readFile(program / "datos" / "CR\rIN"), "cr");
  EXPECT_EQ(dataFolderCopyState(program / "datos"), DataFolderState::usableCopy);
  const auto manifest = readDiscManifest(program / "datos");
  ASSERT_TRUE(manifest);
  // Equal counts make the loop below fit both lists. The order has to agree too, since names are
  // compared by position.
  ASSERT_EQ(manifest->files.size(), info.files.size());
  for (size_t i = 0; i < info.files.size(); ++i) EXPECT_EQ(manifest->files[i].name, info.files[i].name);
  const CommandRun second = run({"--extraer-iso", (dir / "odd.iso").string()}, program);
  EXPECT_EQ(second.code, 0);
  EXPECT_NE(second.out.find("ya tiene este disco: no se copia otra vez"), std::string::npos) << second.out;
}

// "valido" means the image boots: the check runs the boot's own resolution,
// so images that the boot's reader refuses, or whose BOOT2 line leads the
// boot elsewhere than the file the check saw, are not valid.
TEST(DiscCommands, ValidMeansItBoots) {
  const fs::path dir = vexra_test::freshFolder("cmd-boots");
  struct Case {
    const char* what;
    std::string systemCnf;
    bool bootInFolder;  // the boot file in DIR/ as well as at the root
    int blockSize;
    bool shrinkVolume;  // the volume size ends before the directories
    int status;
  };
  // Only the first image boots. The others each change one thing, and the last shows that a BOOT2
  // line with a folder is refused even when the boot file is in both places.
  const Case cases[] = {
      {"the release", "BOOT2 = cdrom0:\\SLES_913.57;1\r\nVMODE = PAL\r\n", false, 2048, false, DiscCheckStatus::ok},
      {"4096-byte blocks", "BOOT2 = cdrom0:\\SLES_913.57;1\r\n", false, 4096, false, DiscCheckStatus::notIso},
      {"volume smaller than its directories", "BOOT2 = cdrom0:\\SLES_913.57;1\r\n", false, 2048, true,
       DiscCheckStatus::incomplete},
      {"BOOT2 on another device", "BOOT2 = host0:\\SLES_913.57;1\r\n", false, 2048, false,
       DiscCheckStatus::incomplete},
      {"junk before the colon", "BOOT2 = xx cdrom0:\\SLES_913.57;1\r\n", false, 2048, false,
       DiscCheckStatus::incomplete},
      {"BOOT2 in a folder, file at the root", "BOOT2 = cdrom0:\\DIR\\SLES_913.57;1\r\n", false, 2048, false,
       DiscCheckStatus::incomplete},
      {"BOOT2 in a folder, file there and at the root", "BOOT2 = cdrom0:\\DIR\\SLES_913.57;1\r\n", true, 2048,
       false, DiscCheckStatus::incomplete},
  };
  for (const Case& c : cases) {
    IsoFixture iso;
    iso.addFile("SYSTEM.CNF", c.systemCnf);
    iso.addFile("SLES_913.57", "elf");
    if (c.bootInFolder) iso.addFile("DIR/SLES_913.57", "elf");
    iso.layout();
    // Offset 128 of the volume descriptor in sector 16 is the logical block size, low byte first:
    // 4096 is written as 0x00, 0x10.
    if (c.blockSize != 2048) iso.patch(16 * 2048 + 128, {uint8_t(c.blockSize), uint8_t(c.blockSize >> 8)});
    // Offset 80 is the volume size in sectors. With 17 the volume covers sectors 0 to 16 and ends
    // right after this descriptor, so the directories lie outside it.
    if (c.shrinkVolume) iso.patch32(16 * 2048 + 80, 17);
    // Every case overwrites the same image file, so the checks below must run before the next
    // turn.
    iso.writeTo(dir / "case.iso");
    const CommandRun check = run({"--comprobar-iso", (dir / "case.iso").string()}, dir / "program");
    // Each kind of refusal gives exit code 2. The line after it tells the kinds apart by status.
    EXPECT_EQ(check.code, c.status == DiscCheckStatus::ok ? 0 : 2) << c.what << "\n" << check.out;
    EXPECT_EQ(inspectDisc(dir / "case.iso").status, c.status) << c.what;
  }
}

TEST(DiscCommands, ExtractOverIncompleteDataSaysIncomplete) {
  const fs::path dir = vexra_test::freshFolder("cmd-incomplete");
  const fs::path image = xorrisoRelease(dir);
  // A lone SYSTEM.CNF, with no boot file and no manifest, makes the folder incomplete. The import
  // still succeeds and sets the folder aside instead of deleting it.
  vexra_test::writeFile(dir / "program" / "datos" / "SYSTEM.CNF", vexra_test::systemCnfText());
  const CommandRun result = run({"--extraer-iso", image.string()}, dir / "program");
  EXPECT_EQ(result.code, 0);
  EXPECT_NE(result.out.find("[disco] la carpeta datos anterior (incompleta) queda en "), std::string::npos);
}

TEST(DiscCommands, ProgressInTenths) {
  std::ostringstream out;
  Recorder recorder;
  const DiscCommandUi ui = recorder.ui();
  // The last field is the tenth written most recently. It starts at -1 so that tenth 0 counts as
  // new and gets its line.
  DiscProgressState state{&out, &ui, -1};
  // A total of zero counts as finished, which also keeps the percentage from dividing by zero.
  EXPECT_TRUE(discProgressStep(state, 0, 0, "A"));
  EXPECT_EQ(out.str(), "[disco] 100 % (0 de 0 MB) A\n");
  out.str("");

  // 25 blocks of 4 MiB over 100 MiB: a line at each new tenth, with the
  // mebibytes of the call that entered it. The UI sees every call.
  DiscProgressState copy{&out, &ui, -1};
  recorder.progressCalls = 0;
  const uint64_t total = 100ull << 20;
  // At 8 MiB the copy is still in tenth 0 and writes nothing. At 12 MiB it enters tenth 1, so the
  // line says 10 % together with the 12 of that call.
  for (uint64_t done = 4ull << 20; done <= total; done += 4ull << 20) discProgressStep(copy, done, total, "F.BIN");
  EXPECT_EQ(recorder.progressCalls, 25);
  const std::string expected =
      "[disco] 0 % (4 de 100 MB) F.BIN\n"
      "[disco] 10 % (12 de 100 MB) F.BIN\n"
      "[disco] 20 % (20 de 100 MB) F.BIN\n"
      "[disco] 30 % (32 de 100 MB) F.BIN\n"
      "[disco] 40 % (40 de 100 MB) F.BIN\n"
      "[disco] 50 % (52 de 100 MB) F.BIN\n"
      "[disco] 60 % (60 de 100 MB) F.BIN\n"
      "[disco] 70 % (72 de 100 MB) F.BIN\n"
      "[disco] 80 % (80 de 100 MB) F.BIN\n"
      "[disco] 90 % (92 de 100 MB) F.BIN\n"
      "[disco] 100 % (100 de 100 MB) F.BIN\n";
  EXPECT_EQ(out.str(), expected);
  // The UI's answer is the answer; without a UI it is always go on.
  recorder.cancelAt = 1;
  // Counted from zero again, so that the next call is the first one and cancelAt 1 refuses it.
  recorder.progressCalls = 0;
  EXPECT_FALSE(discProgressStep(copy, 1, 2, "x"));
  DiscProgressState console{&out, nullptr, -1};
  EXPECT_TRUE(discProgressStep(console, 1, 2, "x"));
}

TEST(DiscCommands, CancelledCopy) {
  const fs::path dir = vexra_test::freshFolder("cmd-cancel");
  const fs::path image = xorrisoRelease(dir);
  Recorder recorder;
  recorder.cancelAt = 1;
  const DiscCommandUi ui = recorder.ui();
  // The switch is needed for the cancel to work: without --ventana the callbacks are not asked,
  // and the copy would run to its end.
  const CommandRun result = run({"--extraer-iso", image.string(), "--ventana"}, dir / "program", &ui, false);
  // Code 4 is kept for a cancelled copy, apart from 2 for a refused disc and 3 for a failed write.
  EXPECT_EQ(result.code, 4);
  // A stop on the first progress call leaves neither the staging folder nor a data folder.
  EXPECT_FALSE(fs::exists(dir / "program" / "datos.extrayendo"));
  EXPECT_FALSE(fs::exists(dir / "program" / "datos"));
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0], "Copy cancelled. Nothing was kept: the game will ask for the disc again.");
  // The message for the window is written to the output as well.
  EXPECT_NE(result.out.find("[disco] Copy cancelled."), std::string::npos);
}

TEST(DiscCommands, NothingWritable) {
  // The program folder lies below a plain file: no folder can be made there,
  // whoever runs the test.
  const fs::path dir = vexra_test::freshFolder("cmd-readonly");
  const fs::path image = xorrisoRelease(dir);
  vexra_test::writeFile(dir / "blocker", "file");
  const fs::path program = dir / "blocker" / "program";
  const CommandRun result = run({"--extraer-iso", image.string()}, program);
  // The disc itself is fine, so the failure is reported as one of writing, not as a bad image.
  EXPECT_EQ(result.code, 3);
  EXPECT_NE(result.out.find("[disco] No se pudo escribir la carpeta datos: no se puede escribir en " +
                            program.string() + ". No se ha guardado nada.\n"),
            std::string::npos)
      << result.out;
  // The null `ui` is passed only to reach the language flag. The reason inside the sentence is the
  // same text in both languages, while the sentence around it changes.
  const CommandRun english = run({"--extraer-iso", image.string()}, program, nullptr, false);
  EXPECT_NE(english.out.find("[disco] The datos folder could not be written: no se puede escribir en " +
                             program.string() + ". Nothing was kept.\n"),
            std::string::npos);
}

TEST(DiscCommands, NoSpaceOnASparseImage) {
  // 64 records sharing one sparse extent of nearly 4 GiB.
  const fs::path dir = vexra_test::freshFolder("cmd-space");
  // The records add up to nearly 64 * 4 = 256 GiB, though the image takes little room on disk. The
  // test needs a disk with less than that free.
  vexra_test::writeHugeSparseImage(dir / "huge.iso");
  const CommandRun result = run({"--extraer-iso", (dir / "huge.iso").string()}, dir / "program");
  EXPECT_EQ(result.code, 3);
  // The comparison stops before the figures, as the free space differs from machine to machine.
  EXPECT_NE(result.out.find("[disco] No hay espacio suficiente en el disco duro (necesario / libre: "), std::string::npos)
      << result.out;
  // A copy that does not fit leaves no staging folder behind.
  EXPECT_FALSE(fs::exists(dir / "program" / "datos.extrayendo"));
}

TEST(DiscCommands, SourceInsideStagingIsRefused) {
  const fs::path dir = vexra_test::freshFolder("cmd-refused");
  // The source lies in the folder that every import clears first, so going on would delete the
  // disc before it is read. It is refused with code 2, like a disc that cannot be used.
  vexra_test::writeReleaseFolder(dir / "program" / "datos.extrayendo" / "disc");
  const CommandRun result = run({"--extraer-iso", (dir / "program" / "datos.extrayendo" / "disc").string()}, dir / "program");
  EXPECT_EQ(result.code, 2);
  EXPECT_NE(result.out.find("[disco] El disco elegido está dentro de "), std::string::npos);
}

TEST(DiscCommands, AnotherDiscInTheFirstCandidateTriesTheNext) {
  const fs::path dir = vexra_test::freshFolder("cmd-candidates");
  const fs::path image = xorrisoRelease(dir);
  // The user folder already holds this disc; the program folder holds another.
  ASSERT_EQ(run({"--extraer-iso", image.string()}, dir / "user" / "Vexra").code, 0);
  const fs::path other = xorrisoRelease(dir / "o", "more");
  ASSERT_EQ(run({"--extraer-iso", other.string()}, dir / "program").code, 0);
  // Now both places are candidates. The program folder comes first and holds another disc; that
  // copy is not replaced at once, because the second candidate, "Vexra" below the user folder,
  // already has the right one and nothing needs to be copied.
  const CommandRun result = run({"--extraer-iso", image.string()}, dir / "program", nullptr, true, dir / "user");
  EXPECT_EQ(result.code, 0);
  EXPECT_NE(result.out.find((dir / "user" / "Vexra" / "datos").string() + " ya tiene este disco: no se copia otra vez"),
            std::string::npos)
      << result.out;
}
