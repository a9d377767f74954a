// The copy into "datos": staging, the one previous copy, rollback, space,
// cancellation, progress per block, and the refusals.
#include "disc_import.h"
#include "iso_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace velk::disc;
using vexra_test::IsoFixture;

namespace {

// Builds a small disc image with a few files and returns its path. The empty file is there so that
// tests see how a zero-length entry is handled. A non-empty extra adds one more file, which gives
// the disc another fingerprint; an empty extra adds nothing, so the plain disc is what callers get
// by default.
fs::path releaseIso(const fs::path& dir, const std::string& extra = {}) {
  IsoFixture iso;
  iso.addFile("SYSTEM.CNF", vexra_test::systemCnfText());
  iso.addFile("SLES_913.57", std::string(3000, 'E'));
  iso.addFile("DATA/CARS.BIN", std::string(5000, 'C'));
  iso.addFile("EMPTY.BIN", "");
  if (!extra.empty()) iso.addFile("EXTRA.BIN", extra);
  iso.layout();
  iso.writeTo(dir / "game.iso");
  return dir / "game.iso";
}

// Reports 1 TiB free whatever the path, so a test that passes it does not depend on the real disk.
// Written as {plenty} it fills only the free-space query of CopySystem; the other hooks keep their
// defaults.
std::optional<uint64_t> plenty(const fs::path&) { return 1ull << 40; }

}  // namespace

TEST(DiscCopy, ImageIntoFreshBase) {
  const fs::path dir = vexra_test::freshFolder("copy-fresh");
  const DiscInfo disc = inspectDisc(releaseIso(dir));
  ASSERT_EQ(disc.status, DiscCheckStatus::ok);
  std::vector<std::pair<uint64_t, std::string>> calls;
  // Returning true lets the copy go on; false cancels it. The total must be the same figure in
  // each call, namely the byte count found by the inspection.
  const DiscCopyResult result = copyDiscToData(disc, dir / "base", [&](uint64_t done, uint64_t total, const std::string& name) {
    EXPECT_EQ(total, disc.totalBytes);
    calls.emplace_back(done, name);
    return true;
  });
  // An ASSERT rather than an EXPECT, because the checks below read the copied folder and index the
  // recorded calls.
  ASSERT_EQ(result.code, DiscCopyCode::copied) << result.message;
  EXPECT_EQ(result.dataFolder, dir / "base" / "datos");
  EXPECT_TRUE(result.previousFolder.empty());
  EXPECT_FALSE(fs::exists(dir / "base" / "datos.extrayendo"));
  EXPECT_EQ(vexra_test::readFile(dir / "base" / "datos" / "DATA" / "CARS.BIN"), std::string(5000, 'C'));
  EXPECT_TRUE(fs::exists(dir / "base" / "datos" / "EMPTY.BIN"));
  EXPECT_EQ(fs::file_size(dir / "base" / "datos" / "EMPTY.BIN"), 0u);
  // The manifest is written beside the disc's own files but is no part of the listing: it causes
  // no progress call and its size is not in totalBytes.
  EXPECT_EQ(vexra_test::readFile(dir / "base" / "datos" / "Vexra-disco.txt"), discManifestText(disc));
  // One call per block, none for the empty file, in name order.
  ASSERT_EQ(calls.size(), 3u);
  // The first figure is cumulative, not per file: 5000 after CARS.BIN, 8000 after the 3000-byte
  // boot file, and totalBytes once SYSTEM.CNF is in.
  EXPECT_EQ(calls[0], std::make_pair(uint64_t(5000), std::string("DATA/CARS.BIN")));
  EXPECT_EQ(calls[1].second, "SLES_913.57");
  EXPECT_EQ(calls[2].first, disc.totalBytes);
  EXPECT_EQ(dataFolderCopyState(dir / "base" / "datos"), DataFolderState::usableCopy);

  // The same disc again: nothing is touched.
  const DiscCopyResult again = copyDiscToData(disc, dir / "base", nullptr);
  // The fingerprint of the existing copy matches, so no work is done. The empty message sets this
  // case apart from choosing the data folder itself, which gives the same code with a sentence.
  EXPECT_EQ(again.code, DiscCopyCode::alreadyPresent);
  EXPECT_TRUE(again.message.empty());
}

TEST(DiscCopy, BlocksOfFourMebibytes) {
  const fs::path dir = vexra_test::freshFolder("copy-blocks");
  IsoFixture iso;
  // One byte more than 4 * 1048576, so the file needs a full block and then a block of a single
  // byte. Its name sorts first, which makes its calls the first two.
  iso.addFile("A.BIN", std::string(4194305, 'A'));
  iso.addFile("SLES_913.57", "e");
  iso.addFile("SYSTEM.CNF", vexra_test::systemCnfText());
  iso.layout();
  iso.writeTo(dir / "g.iso");
  const DiscInfo disc = inspectDisc(dir / "g.iso");
  std::vector<uint64_t> done;
  const DiscCopyResult result = copyDiscToData(disc, dir, [&](uint64_t d, uint64_t, const std::string&) {
    done.push_back(d);
    return true;
  });
  ASSERT_EQ(result.code, DiscCopyCode::copied);
  // At least two, since the smaller files add calls of their own. The assertion also protects the
  // indexing below.
  ASSERT_GE(done.size(), 2u);
  EXPECT_EQ(done[0], 4194304u);
  EXPECT_EQ(done[1], 4194305u);
}

// Runs two copies in a row into the same base to follow the rotation: what was "datos" becomes
// "datos.anterior", and what was "datos.anterior" is dropped. previousState describes the replaced
// folder as it was before the copy.
TEST(DiscCopy, KeepsOnePreviousCopyAndSaysWhatItWas) {
  const fs::path dir = vexra_test::freshFolder("copy-previous");
  // An incomplete datos (no boot file) and an older previous copy.
  vexra_test::writeFile(dir / "datos" / "SYSTEM.CNF", vexra_test::systemCnfText());
  vexra_test::writeFile(dir / "datos.anterior" / "OLD.BIN", "old");
  // The image goes into a subfolder whose name does not start with "datos", so the count of
  // entries at the end of the test ignores it.
  const DiscInfo disc = inspectDisc(releaseIso(dir / "src"));
  const DiscCopyResult first = copyDiscToData(disc, dir, nullptr, {plenty});
  ASSERT_EQ(first.code, DiscCopyCode::copied) << first.message;
  EXPECT_EQ(first.previousFolder, dir / "datos.anterior");
  EXPECT_EQ(first.previousState, DataFolderState::notUsable);
  EXPECT_TRUE(fs::exists(dir / "datos.anterior" / "SYSTEM.CNF"));
  // The previous copy is replaced as a whole. Had the two folders been merged, OLD.BIN would still
  // be here next to SYSTEM.CNF.
  EXPECT_FALSE(fs::exists(dir / "datos.anterior" / "OLD.BIN"));
  EXPECT_FALSE(fs::exists(dir / "datos.anterior-2"));
  EXPECT_FALSE(fs::exists(dir / "datos.anterior.descartada"));

  // Another disc over a complete copy: the complete copy becomes the previous one.
  const DiscInfo other = inspectDisc(releaseIso(dir / "src2", "more"));
  // Needed for the second round to mean anything: with equal fingerprints the copy would answer
  // alreadyPresent and rotate nothing.
  ASSERT_NE(other.fingerprint, disc.fingerprint);
  const DiscCopyResult second = copyDiscToData(other, dir, nullptr, {plenty});
  ASSERT_EQ(second.code, DiscCopyCode::copied);
  EXPECT_EQ(second.previousState, DataFolderState::usableCopy);
  // The manifests tell which disc each folder came from, so these two checks prove that the
  // folders changed places and not merely that both exist.
  EXPECT_EQ(readManifestFingerprint(dir / "datos.anterior"), disc.fingerprint);
  EXPECT_EQ(readManifestFingerprint(dir / "datos"), other.fingerprint);
  size_t entries = 0;
  // rfind with position 0 can match only at the start, so this is a prefix test. Each match adds
  // 1, which also catches leftovers with a suffix that no check above names.
  for (const auto& entry : fs::directory_iterator(dir)) entries += entry.path().filename().string().rfind("datos", 0) == 0;
  EXPECT_EQ(entries, 2u);  // datos and datos.anterior only
}

// A callback that refuses at once must stop the copy before the commit: the staging folder goes,
// and the existing "datos" stays in place with its contents.
TEST(DiscCopy, CancelOnFirstCallLeavesNothing) {
  const fs::path dir = vexra_test::freshFolder("copy-cancel");
  vexra_test::writeFile(dir / "datos" / "KEEP.BIN", "keep");
  const DiscInfo disc = inspectDisc(releaseIso(dir / "src"));
  const DiscCopyResult result =
      copyDiscToData(disc, dir, [](uint64_t, uint64_t, const std::string&) { return false; }, {plenty});
  EXPECT_EQ(result.code, DiscCopyCode::cancelled);
  // Cancelling carries no detail, so the message is empty and the reported sentence is complete
  // without it. The second argument of reportCopyError picks the language: false for English, true
  // for Spanish.
  EXPECT_TRUE(result.message.empty());
  EXPECT_FALSE(fs::exists(dir / "datos.extrayendo"));
  EXPECT_EQ(vexra_test::readFile(dir / "datos" / "KEEP.BIN"), "keep");
  EXPECT_EQ(reportCopyError(result, false), "Copy cancelled. Nothing was kept: the game will ask for the disc again.");
  EXPECT_EQ(reportCopyError(result, true),
            "Copia cancelada. No se ha guardado nada: el juego volverá a pedir el disco.");
}

TEST(DiscCopy, FreeSpaceBoundary) {
  const fs::path dir = vexra_test::freshFolder("copy-space");
  const DiscInfo disc = inspectDisc(releaseIso(dir / "src"));
  // The limit is inclusive: free space equal to the disc plus the margin is enough, and one byte
  // less is refused.
  const uint64_t needed = disc.totalBytes + kFreeSpaceMargin;
  // Each case gets a base of its own. In a shared one, the copy made here would turn the later
  // cases into alreadyPresent before they showed anything about space.
  const DiscCopyResult exact = copyDiscToData(disc, dir / "a", nullptr, {[&](const fs::path&) { return std::optional<uint64_t>(needed); }});
  EXPECT_EQ(exact.code, DiscCopyCode::copied);
  const DiscCopyResult shortBy1 =
      copyDiscToData(disc, dir / "b", nullptr, {[&](const fs::path&) { return std::optional<uint64_t>(needed - 1); }});
  EXPECT_EQ(shortBy1.code, DiscCopyCode::noSpace);
  // A refusal for space must leave neither a staging folder nor a data folder behind.
  EXPECT_FALSE(fs::exists(dir / "b" / "datos.extrayendo"));
  EXPECT_FALSE(fs::exists(dir / "b" / "datos"));
  // A failed query skips the test.
  EXPECT_EQ(copyDiscToData(disc, dir / "c", nullptr, {[](const fs::path&) { return std::optional<uint64_t>(); }}).code,
            DiscCopyCode::copied);
}

TEST(DiscCopy, NoSpaceMessageForFourGibibytes) {
  // Filled in by hand, with no source and no files. That is enough because the space check decides
  // the result before anything has to be read from the disc.
  DiscInfo disc;
  disc.status = DiscCheckStatus::ok;
  disc.totalBytes = 4294967296ull;
  disc.fingerprint = "x";
  const fs::path dir = vexra_test::freshFolder("copy-4g");
  const DiscCopyResult result = copyDiscToData(disc, dir, nullptr, {[](const fs::path&) { return std::optional<uint64_t>(1073741824ull); }});
  EXPECT_EQ(result.code, DiscCopyCode::noSpace);
  // The figures count in units of 2^30 bytes: 4294967296 is 4.0 and the margin lifts it to 4.1,
  // while 1073741824 free is 1.0. In powers of ten the first figure would start from 4.29.
  EXPECT_EQ(result.message, "4.1 GB / 1.0 GB");
  EXPECT_EQ(reportCopyError(result, false), "Not enough free disk space (needed / free: 4.1 GB / 1.0 GB).");
  EXPECT_EQ(reportCopyError(result, true),
            "No hay espacio suficiente en el disco duro (necesario / libre: 4.1 GB / 1.0 GB).");
}

TEST(DiscCopy, SparseImageLargerThanTheRealFreeSpace) {
  // 64 records sharing one sparse 4 GiB - 1 extent: far more than any free space here.
  const fs::path dir = vexra_test::freshFolder("copy-sparse-space");
  vexra_test::writeHugeSparseImage(dir / "huge.iso");
  // totalBytes adds up the records, not the data behind them, so 64 records on one extent count as
  // almost 256 GiB although the image takes little room.
  const DiscInfo disc = inspectDisc(dir / "huge.iso");
  ASSERT_EQ(disc.status, DiscCheckStatus::ok);
  const auto available = freeSpaceOf(dir);
  ASSERT_TRUE(available);
  // A precondition on the machine: with more free space than this the test stops here instead of
  // starting a copy of that size.
  ASSERT_GT(disc.totalBytes, *available);
  // No system argument, so the real free-space query is exercised here, unlike in the tests that
  // pass a fixed figure.
  const DiscCopyResult result = copyDiscToData(disc, dir, nullptr);
  EXPECT_EQ(result.code, DiscCopyCode::noSpace);
  EXPECT_FALSE(fs::exists(dir / "datos.extrayendo"));
}

TEST(DiscCopy, ImageTruncatedAfterInspection) {
  const fs::path dir = vexra_test::freshFolder("copy-truncated");
  const fs::path image = releaseIso(dir);
  const DiscInfo disc = inspectDisc(image);
  // Cut only after the inspection, so disc still lists the full sizes. The copy therefore starts
  // normally and meets the missing bytes while reading.
  fs::resize_file(image, fs::file_size(image) - 2000);
  const DiscCopyResult result = copyDiscToData(disc, dir, nullptr, {plenty});
  EXPECT_EQ(result.code, DiscCopyCode::readFailed);
  // Only the start is compared; the rest of the message names the place where reading stopped,
  // which depends on the image layout.
  EXPECT_EQ(result.message.rfind("el disco se acaba antes de tiempo en ", 0), 0u) << result.message;
  EXPECT_FALSE(fs::exists(dir / "datos.extrayendo"));
  EXPECT_FALSE(fs::exists(dir / "datos"));
  // The detail stays in Spanish even inside the English sentence; only the text around it follows
  // the language flag.
  EXPECT_EQ(reportCopyError(result, false), "The disc could not be read: " + result.message + ". Nothing was kept.");
}

// Covers a folder as the source and then the refusals, which share a rule: a source or a name that
// the copy could damage or be led astray by is turned down before anything is written.
TEST(DiscCopy, FolderSourcesAndRefusals) {
  const fs::path dir = vexra_test::freshFolder("copy-folder");
  vexra_test::writeReleaseFolder(dir / "disc");
  const DiscInfo disc = inspectDisc(dir / "disc");
  const DiscCopyResult result = copyDiscToData(disc, dir / "base", nullptr, {plenty});
  ASSERT_EQ(result.code, DiscCopyCode::copied) << result.message;
  EXPECT_EQ(vexra_test::readFile(dir / "base" / "datos" / "SLES_913.57"), std::string(3000, 'E'));

  // The same folder offered again: its fingerprint matches, nothing to do.
  EXPECT_EQ(copyDiscToData(inspectDisc(dir / "base" / "datos"), dir / "base", nullptr, {plenty}).code,
            DiscCopyCode::alreadyPresent);
  // The data folder itself as the source, when it was copied from an image
  // (another fingerprint): a usable copy gives 1, a broken one 3.
  ASSERT_EQ(copyDiscToData(inspectDisc(releaseIso(dir / "img")), dir / "base", nullptr, {plenty}).code,
            DiscCopyCode::copied);
  // Read as a folder, the copy has another fingerprint than the image its manifest records. The
  // match below must therefore come from the path, not from the fingerprint.
  const DiscInfo self = inspectDisc(dir / "base" / "datos");
  ASSERT_EQ(self.status, DiscCheckStatus::ok);
  const DiscCopyResult selfResult = copyDiscToData(self, dir / "base", nullptr, {plenty});
  EXPECT_EQ(selfResult.code, DiscCopyCode::alreadyPresent);
  EXPECT_EQ(selfResult.message, "la carpeta elegida es la propia carpeta datos");
  // Six bytes where the copy had 5000, so the folder no longer counts as a usable copy.
  vexra_test::writeFile(dir / "base" / "datos" / "DATA" / "CARS.BIN", "shrunk");
  const DiscInfo broken = inspectDisc(dir / "base" / "datos");
  const DiscCopyResult brokenResult = copyDiscToData(broken, dir / "base", nullptr, {plenty});
  // Same sentence as above but another code: there is no good copy to fall back on, and copying
  // would have to replace the very folder it reads from.
  EXPECT_EQ(brokenResult.code, DiscCopyCode::refused);
  EXPECT_EQ(brokenResult.message, "la carpeta elegida es la propia carpeta datos");

  // A source inside the staging folder.
  vexra_test::writeReleaseFolder(dir / "base2" / "datos.extrayendo" / "disc");
  const DiscInfo staged = inspectDisc(dir / "base2" / "datos.extrayendo" / "disc");
  const DiscCopyResult stagedResult = copyDiscToData(staged, dir / "base2", nullptr, {plenty});
  EXPECT_EQ(stagedResult.code, DiscCopyCode::refused);
  EXPECT_EQ(stagedResult.message.rfind("El disco elegido está dentro de ", 0), 0u);
  // The refusal has to come before the staging folder is cleared; clearing it first would delete
  // the chosen disc.
  EXPECT_TRUE(fs::exists(dir / "base2" / "datos.extrayendo" / "disc" / "SYSTEM.CNF"));

  // An invalid disc: the Spanish check sentence.
  DiscInfo invalid = disc;
  // The file list is still that of a good disc, so the refusal rests on the status alone. Not even
  // the base folder may be created.
  invalid.status = DiscCheckStatus::notPal;
  invalid.videoMode = "NTSC";
  const DiscCopyResult invalidResult = copyDiscToData(invalid, dir / "base3", nullptr, {plenty});
  EXPECT_EQ(invalidResult.code, DiscCopyCode::refused);
  EXPECT_EQ(invalidResult.message, discCheckMessage(invalid, true));
  EXPECT_FALSE(fs::exists(dir / "base3"));

  // A listed name that would leave the staging folder.
  DiscInfo hostile = disc;
  // Seen from "base4/datos.extrayendo", this name leads to "base4/escape.bin", the path checked
  // below.
  hostile.files.push_back({"../escape.bin", 0, 1});
  EXPECT_EQ(copyDiscToData(hostile, dir / "base4", nullptr, {plenty}).code, DiscCopyCode::refused);
  EXPECT_FALSE(fs::exists(dir / "base4" / "escape.bin"));
}

TEST(DiscCopy, ReadOnlyBaseChangesNothing) {
  const fs::path dir = vexra_test::freshFolder("copy-rollback");
  vexra_test::writeFile(dir / "datos" / "OLD.BIN", "old");
  // The image has to be written before the permission is removed, since it lies under the same
  // base.
  const DiscInfo disc = inspectDisc(releaseIso(dir / "src"));
  // A read-only base: the copy cannot even create its staging folder, and
  // "datos" is left as it was.
  fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
  const DiscCopyResult result = copyDiscToData(disc, dir, nullptr, {plenty});
  // Given back before any check can end the test, so the folder can be written and cleared again.
  fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
  // For root the copy would succeed despite the missing permission, so the checks below would not
  // hold. The skip comes after the permission is restored.
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores the permission";
  EXPECT_EQ(result.code, DiscCopyCode::writeFailed);
  EXPECT_EQ(result.message.rfind("no se puede crear ", 0), 0u);
  EXPECT_EQ(vexra_test::readFile(dir / "datos" / "OLD.BIN"), "old");
  EXPECT_FALSE(fs::exists(dir / "datos.extrayendo"));
}

// Uses the hooks of CopySystem to make the commit fail at chosen steps, always on the same base.
// Each failure must put everything back, or the next stage would start from a damaged state.
TEST(DiscCopy, FailedCommitRestoresBothPreviousCopies) {
  const fs::path dir = vexra_test::freshFolder("copy-rollback");
  vexra_test::writeFile(dir / "datos" / "NOW.BIN", "now");
  vexra_test::writeFile(dir / "datos.anterior" / "OLDER.BIN", "older");
  const DiscInfo disc = inspectDisc(releaseIso(dir / "src"));
  // Follows the contract of the move and exchange hooks: set the error and return false.
  const auto ioError = [](const fs::path&, const fs::path&, std::error_code& error) {
    error = std::make_error_code(std::errc::io_error);
    return false;
  };
  // The label in what shows which stage broke the state. Besides both old copies it checks that
  // neither the staging folder nor the one holding the discarded copy is left over.
  const auto expectUnchanged = [&](const char* what) {
    EXPECT_EQ(vexra_test::readFile(dir / "datos" / "NOW.BIN"), "now") << what;
    EXPECT_EQ(vexra_test::readFile(dir / "datos.anterior" / "OLDER.BIN"), "older") << what;
    EXPECT_FALSE(fs::exists(dir / "datos.extrayendo")) << what;
    EXPECT_FALSE(fs::exists(dir / "datos.anterior.descartada")) << what;
  };
  // The one-step swap of the staging folder and "datos" fails.
  CopySystem failingSwap{plenty};
  // Only the swap is replaced; moves still go through the real function, so whatever was moved
  // before the swap has to be moved back.
  failingSwap.exchange = ioError;
  const DiscCopyResult result = copyDiscToData(disc, dir, nullptr, failingSwap);
  EXPECT_EQ(result.code, DiscCopyCode::writeFailed);
  EXPECT_EQ(result.message, "no se puede renombrar " + (dir / "datos.extrayendo").string() +
                                ": error de lectura o escritura en el dispositivo");
  EXPECT_TRUE(result.previousFolder.empty());
  expectUnchanged("failed swap");

  // A file system without the swap: the old copy is set aside, then the new
  // one renamed into place; when setting aside fails both copies stay.
  CopySystem noSwap{plenty};
  noSwap.exchange = [](const fs::path&, const fs::path&, std::error_code& error) {
    // This error means that the swap is not supported and leads to the fallback with two renames.
    // The I/O error used above is a real failure and ends the copy instead.
    error = std::make_error_code(std::errc::invalid_argument);
    return false;
  };
  noSwap.move = [&](const fs::path& from, const fs::path& to, std::error_code& error) {
    // Fails just the step that sets "datos" aside. Other moves, including those that restore the
    // older copy, work as usual.
    if (from == dir / "datos") return ioError(from, to, error);
    return moveFolder(from, to, error);
  };
  const DiscCopyResult aside = copyDiscToData(disc, dir, nullptr, noSwap);
  EXPECT_EQ(aside.code, DiscCopyCode::writeFailed);
  EXPECT_EQ(aside.message.rfind("no se puede apartar " + (dir / "datos").string() + ": ", 0), 0u);
  expectUnchanged("failed set-aside");
  // With the real move back, the same disc and base now succeed through the fallback, which shows
  // that the two failures left the base fit for another try.
  noSwap.move = moveFolder;
  const DiscCopyResult renamed = copyDiscToData(disc, dir, nullptr, noSwap);
  ASSERT_EQ(renamed.code, DiscCopyCode::copied) << renamed.message;
  EXPECT_EQ(vexra_test::readFile(dir / "datos.anterior" / "NOW.BIN"), "now");
  EXPECT_EQ(dataFolderCopyState(dir / "datos"), DataFolderState::usableCopy);
}

// A copy replacing "datos" commits in one step: at no moment of the commit
// is there no "datos" (a run killed between two renames once left none).
TEST(DiscCopy, ThereIsAlwaysADatosFolder) {
  const fs::path dir = vexra_test::freshFolder("copy-atomic");
  vexra_test::writeFile(dir / "datos" / "NOW.BIN", "now");
  vexra_test::writeFile(dir / "datos.anterior" / "OLDER.BIN", "older");
  const DiscInfo disc = inspectDisc(releaseIso(dir / "src"));
  // Collects the names of the steps at which "datos" was absent, so a failure tells where the gap
  // was.
  std::vector<std::string> missing;
  const auto check = [&](const std::string& step) {
    if (!fs::exists(dir / "datos")) missing.push_back(step);
  };
  CopySystem watched{plenty};
  // Wraps the real move and looks before and after it, so a gap opened by any rename in the commit
  // is noticed.
  watched.move = [&](const fs::path& from, const fs::path& to, std::error_code& error) {
    check("before moving " + from.filename().string());
    const bool moved = moveFolder(from, to, error);
    check("after moving " + from.filename().string());
    return moved;
  };
  // The test folder must lie on a file system that supports the swap. Without it the fallback sets
  // "datos" aside first, and the check after that move records a gap.
  watched.exchange = [&](const fs::path& a, const fs::path& b, std::error_code& error) {
    check("before the swap");
    const bool swapped = exchangeFolders(a, b, error);
    check("after the swap");
    return swapped;
  };
  const DiscCopyResult result = copyDiscToData(disc, dir, nullptr, watched);
  ASSERT_EQ(result.code, DiscCopyCode::copied) << result.message;
  // The streamed part is evaluated only when the expectation fails, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(missing.empty()) << missing.front();
  EXPECT_EQ(result.previousFolder, dir / "datos.anterior");
  EXPECT_EQ(vexra_test::readFile(dir / "datos.anterior" / "NOW.BIN"), "now");
  EXPECT_FALSE(fs::exists(dir / "datos.extrayendo"));
  EXPECT_FALSE(fs::exists(dir / "datos.anterior.descartada"));
  EXPECT_EQ(dataFolderCopyState(dir / "datos"), DataFolderState::usableCopy);
}

// A disk that fills during the copy is a full disk, not a write failure.
TEST(DiscCopy, DiskThatFillsMidCopy) {
  const fs::path dir = vexra_test::freshFolder("copy-full");
  vexra_test::writeFile(dir / "datos" / "KEEP.BIN", "keep");
  const DiscInfo disc = inspectDisc(releaseIso(dir / "src"));
  // 2 GiB is ample for this small disc plus the margin, so the check made up front passes and the
  // shortage shows only while writing.
  CopySystem full{[](const fs::path&) { return std::optional<uint64_t>(2ull << 30); }};
  // The hook returns an open file descriptor. By name order the boot file comes after
  // DATA/CARS.BIN and EMPTY.BIN, so staged files already exist when the write fails.
  full.createFile = [&](const fs::path& path) {
    // The boot file lands on a disk with no room left (/dev/full: every
    // write fails with ENOSPC), after other files were copied.
    return path.filename() == "SLES_913.57" ? ::open("/dev/full", O_WRONLY | O_CLOEXEC) : createDestinationFile(path);
  };
  const DiscCopyResult result = copyDiscToData(disc, dir, nullptr, full);
  EXPECT_EQ(result.code, DiscCopyCode::noSpace);
  // The same "needed / free" form as when the space check fails up front, with the 2 GiB from the
  // query shown as 2.0.
  EXPECT_EQ(result.message, formatGigabytes(disc.totalBytes + kFreeSpaceMargin) + " GB / 2.0 GB");
  EXPECT_EQ(reportCopyError(result, true), "No hay espacio suficiente en el disco duro (necesario / libre: " +
                                               result.message + ").");
  EXPECT_FALSE(fs::exists(dir / "datos.extrayendo"));
  EXPECT_EQ(vexra_test::readFile(dir / "datos" / "KEEP.BIN"), "keep");
}

// Names a folder copy cannot write are refused before anything is written,
// and the refusal says which name.
TEST(DiscCopy, NamesTheCopyCannotWriteAreNamed) {
  const fs::path dir = vexra_test::freshFolder("copy-names");
  const DiscInfo disc = inspectDisc(releaseIso(dir / "src"));
  // Extra entries added to a good listing, and the exact sentence the refusal must give.
  struct Case {
    std::vector<DiscFile> extra;
    std::string message;
  };
  // "DATA" clashes with the folder implied by DATA/CARS.BIN, and "X/Y" with its own child. 256
  // characters is one more than the usual limit of 255 bytes for a name. In the last case the two
  // ".." steps climb past the first part, and the line break is shown as %0A so that the message
  // stays on one line.
  const Case cases[] = {
      {{{"DATA", 0, 1}}, "el disco tiene un archivo y una carpeta con el mismo nombre: DATA"},
      {{{"X/Y", 0, 1}, {"X/Y/Z.BIN", 0, 1}}, "el disco tiene un archivo y una carpeta con el mismo nombre: X/Y"},
      {{{std::string(256, 'N'), 0, 1}},
       "el disco tiene un nombre demasiado largo para este sistema de archivos: " + std::string(256, 'N')},
      {{{"../fuera.bin", 0, 1}}, "el disco nombra un archivo fuera de su carpeta: ../fuera.bin"},
      {{{"A\nB/../../x", 0, 1}}, "el disco nombra un archivo fuera de su carpeta: A%0AB/../../x"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so the bad names of one do not reach the next.
    DiscInfo hostile = disc;
    hostile.files.insert(hostile.files.end(), c.extra.begin(), c.extra.end());
    const DiscCopyResult result = copyDiscToData(hostile, dir / "base", nullptr, {plenty});
    EXPECT_EQ(result.code, DiscCopyCode::refused) << c.message;
    EXPECT_EQ(result.message, c.message);
    // Shows that the names are checked before any folder is made, which also lets the cases share
    // one base.
    EXPECT_FALSE(fs::exists(dir / "base")) << c.message;
  }
}

TEST(DiscCopy, BaseBelowAPlainFileIsAWriteFailure) {
  const fs::path dir = vexra_test::freshFolder("copy-blocked");
  const DiscInfo disc = inspectDisc(releaseIso(dir / "src"));
  vexra_test::writeFile(dir / "blocker", "file");
  // The parent of the base is a plain file, so creating the staging folder fails whatever the
  // permissions are, for root too.
  const DiscCopyResult result = copyDiscToData(disc, dir / "blocker" / "base", nullptr, {plenty});
  EXPECT_EQ(result.code, DiscCopyCode::writeFailed);
  // The system's reason in Spanish, as the rest of the line.
  EXPECT_EQ(result.message, "no se puede crear " + (dir / "blocker" / "base" / "datos.extrayendo").string() +
                                ": una parte de la ruta no es una carpeta");
  EXPECT_EQ(vexra_test::readFile(dir / "blocker"), "file");
  // An empty path is the answer when no candidate can be written.
  EXPECT_EQ(testDataWritable({dir / "blocker" / "base"}), fs::path());
}

TEST(DiscCopy, WritableCandidatesAndInsideFolder) {
  const fs::path dir = vexra_test::freshFolder("copy-writable");
  fs::create_directories(dir / "ro");
  fs::create_directories(dir / "rw");
  fs::permissions(dir / "ro", fs::perms::owner_write, fs::perm_options::remove);
  // The candidates are tried in order and the first writable one is returned, so the read-only
  // folder has to be passed over.
  const fs::path chosen = testDataWritable({dir / "ro", dir / "rw"});
  fs::permissions(dir / "ro", fs::perms::owner_write, fs::perm_options::add);
  // Root can write to the read-only folder and would get that one, so the choice is checked only
  // for other users.
  if (::geteuid() != 0) {
    EXPECT_EQ(chosen, dir / "rw");
  }
  // The write probe must clean up after itself.
  EXPECT_FALSE(fs::exists(dir / "rw" / "datos.prueba-escritura"));
  // A candidate need not exist yet: a path that can be created counts as writable and is returned
  // unchanged.
  EXPECT_EQ(testDataWritable({dir / "new" / "deeper"}), dir / "new" / "deeper");
  // The inner path does not exist, so the answer cannot depend on finding it on disk. A folder
  // also counts as inside itself, as the next line shows.
  EXPECT_TRUE(isInsideFolder(dir / "rw" / "x" / "y", dir / "rw"));
  EXPECT_TRUE(isInsideFolder(dir / "rw", dir / "rw"));
  EXPECT_FALSE(isInsideFolder(dir / "ro", dir / "rw"));
  EXPECT_FALSE(isInsideFolder(dir / "rw", dir / "absent"));
}

TEST(DiscCopy, MoveFolderAcrossFileSystemsFallsBackToCopy) {
  // /dev/shm is a tmpfs on Debian; /tmp may be the same file system as the
  // build, so a move between them exercises the EXDEV path when they differ.
  const fs::path dir = vexra_test::freshFolder("move");
  vexra_test::writeFile(dir / "from" / "a" / "b.bin", "b");
  std::error_code error;
  ASSERT_TRUE(moveFolder(dir / "from", dir / "to", error)) << error.message();
  EXPECT_EQ(vexra_test::readFile(dir / "to" / "a" / "b.bin"), "b");
  if (fs::is_directory("/dev/shm")) {
    // The process id keeps runs at the same time apart, since /dev/shm is shared and lies outside
    // the test's own folder.
    const fs::path shm = fs::path("/dev/shm") / ("vexra-move-" + std::to_string(::getpid()));
    fs::remove_all(shm);
    ASSERT_TRUE(moveFolder(dir / "to", shm, error)) << error.message();
    EXPECT_EQ(vexra_test::readFile(shm / "a" / "b.bin"), "b");
    // A rename cannot cross file systems, so there the move is a copy followed by deleting the
    // source. This checks that the second half happened too.
    EXPECT_FALSE(fs::exists(dir / "to"));
    fs::remove_all(shm);
  }
}
