// Disc validation: statuses 0-6 on images made by xorriso and by the fixture
// writer, folders, SYSTEM.CNF rules and the player's sentences.
#include "disc_import.h"
#include "iso_fixture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace velk::disc;
using vexra_test::IsoFixture;

namespace {

// The boot file bears the name that the default SYSTEM.CNF gives, and DATA adds a subfolder. The
// image is returned before layout(); tests that ask for sectors, record offsets or the image size
// call that first.
IsoFixture releaseImage(const std::string& cnf = vexra_test::systemCnfText()) {
  IsoFixture iso;
  iso.addFile("SYSTEM.CNF", cnf);
  iso.addFile("SLES_913.57", std::string(3000, 'E'));
  iso.addFile("DATA/CARS.BIN", std::string(5000, 'C'));
  return iso;
}

// Without a size the image is written whole; a smaller size cuts off its end. The file name
// matters to tests that check a sentence, since the sentence quotes it.
DiscInfo inspectFixture(IsoFixture& iso, const std::string& name, std::optional<uint64_t> size = std::nullopt) {
  const fs::path file = vexra_test::freshFolder("validation") / name;
  iso.writeTo(file, size);
  return inspectDisc(file);
}

}  // namespace

// An image from an outside tool keeps the fixture writer and the disc reader from agreeing on the
// same mistake about the format.
TEST(DiscValidation, XorrisoImageOfTheReleaseIsValid) {
  const fs::path dir = vexra_test::freshFolder("xorriso-valid");
  vexra_test::writeReleaseFolder(dir / "disc");
  ASSERT_TRUE(vexra_test::makeIsoWithXorriso(dir / "disc", dir / "game.iso", "VEXRA"));
  const DiscInfo info = inspectDisc(dir / "game.iso");
  EXPECT_EQ(info.status, DiscCheckStatus::ok);
  EXPECT_EQ(info.kind, DiscSourceKind::image);
  EXPECT_EQ(info.volume, "VEXRA");
  EXPECT_EQ(info.bootFile, "SLES_913.57");
  EXPECT_EQ(info.videoMode, "PAL");
  // Names are full paths with "/", without the ";1" version, sorted. The DATA directory has no
  // entry of its own.
  ASSERT_EQ(info.files.size(), 3u);
  EXPECT_EQ(info.files[0].name, "DATA/CARS.BIN");
  EXPECT_EQ(info.files[1].name, "SLES_913.57");
  EXPECT_EQ(info.files[2].name, "SYSTEM.CNF");
  // The total adds up file sizes, not the sectors they fill: 3000 bytes take two sectors of 2048
  // but count as 3000.
  EXPECT_EQ(info.totalBytes, 3000u + 5000u + std::string(vexra_test::systemCnfText()).size());
  EXPECT_EQ(info.fingerprint.size(), 16u);
  EXPECT_EQ(info.fingerprint, computeDiscFingerprint(info.volume, info.files));
}

TEST(DiscValidation, XorrisoImagesOfOtherDiscs) {
  struct Case {
    const char* boot;
    const char* vmode;
    int status;
  };
  // An empty VMODE is accepted; only a value other than PAL makes the disc notPal.
  const Case cases[] = {
      {"SLES_913.57", "NTSC", DiscCheckStatus::notPal},
      {"SLUS_123.45", "PAL", DiscCheckStatus::otherGame},
      {"SLES_913.57", "", DiscCheckStatus::ok},
  };
  for (const Case& c : cases) {
    const fs::path dir = vexra_test::freshFolder("xorriso-other");
    vexra_test::writeFile(dir / "disc" / "SYSTEM.CNF", vexra_test::systemCnfText(c.boot, c.vmode));
    // The boot file exists under the name SYSTEM.CNF gives, so a missing file cannot be the cause
    // of the status.
    vexra_test::writeFile(dir / "disc" / c.boot, "elf");
    ASSERT_TRUE(vexra_test::makeIsoWithXorriso(dir / "disc", dir / "d.iso"));
    EXPECT_EQ(inspectDisc(dir / "d.iso").status, c.status) << c.boot << " " << c.vmode;
  }
  // No SYSTEM.CNF at all.
  const fs::path dir = vexra_test::freshFolder("xorriso-nocnf");
  // The image is sound ISO 9660, so the answer must be notPs2Disc and not notIso.
  vexra_test::writeFile(dir / "disc" / "README.TXT", "x");
  ASSERT_TRUE(vexra_test::makeIsoWithXorriso(dir / "disc", dir / "d.iso"));
  EXPECT_EQ(inspectDisc(dir / "d.iso").status, DiscCheckStatus::notPs2Disc);
}

TEST(DiscValidation, MissingPathAndNonIsoFiles) {
  const fs::path dir = vexra_test::freshFolder("non-iso");
  DiscInfo missing = inspectDisc(dir / "nothing.iso");
  EXPECT_EQ(missing.status, DiscCheckStatus::cannotOpen);
  // This sentence shows the full path, while the ones about a file's contents show only its name.
  EXPECT_EQ(discCheckMessage(missing, false), "Cannot open " + (dir / "nothing.iso").string() + ".");
  EXPECT_EQ(discCheckMessage(missing, true), "No se puede abrir " + (dir / "nothing.iso").string() + ".");

  // 34815 is 17 * 2048 - 1, one byte short of the end of sector 16, where ISO 9660 has its first
  // volume descriptor. The 40000 zero bytes further down are long enough but hold no descriptor.
  vexra_test::writeFile(dir / "short.iso", std::string(34815, '\0'));
  const DiscInfo shortImage = inspectDisc(dir / "short.iso");
  EXPECT_EQ(shortImage.status, DiscCheckStatus::notIso);
  EXPECT_EQ(discCheckMessage(shortImage, false),
            "short.iso is not an ISO disc image (ISO 9660). If your copy is in another format (.bin/.cue, .mdf, "
            ".nrg...), convert it to .iso first.");
  vexra_test::writeFile(dir / "zeros.iso", std::string(40000, '\0'));
  EXPECT_EQ(inspectDisc(dir / "zeros.iso").status, DiscCheckStatus::notIso);
}

TEST(DiscValidation, TruncatedImages) {
  IsoFixture iso = releaseImage();
  iso.layout();
  // Exactly as long as the last extent: fine; one byte short: incomplete.
  EXPECT_EQ(inspectFixture(iso, "exact.iso").status, DiscCheckStatus::ok);
  // imageSize() has a meaning only after the layout() above. One missing byte is enough to make
  // the disc incomplete.
  const DiscInfo cut = inspectFixture(iso, "cut.iso", iso.imageSize() - 1);
  EXPECT_EQ(cut.status, DiscCheckStatus::incomplete);
  // An incomplete disc gets no fingerprint, so its empty value must not be taken for a match with
  // another disc.
  EXPECT_TRUE(cut.fingerprint.empty());
  EXPECT_EQ(discCheckMessage(cut, true),
            "cut.iso está incompleto o dañado: se acaba antes que sus archivos. Vuelve a copiarlo o a crearlo desde "
            "el disco.");
  EXPECT_EQ(discCheckMessage(cut, false),
            "cut.iso is incomplete or damaged: it ends before its files do. Copy it again or make it again from the "
            "disc.");
}

TEST(DiscValidation, BrokenDirectoryRecords) {
  struct Case {
    const char* name;
    std::function<void(IsoFixture&)> damage;
  };
  // The offsets are those of an ISO 9660 directory record: byte 0 is its length, 2 the start
  // sector, 10 the data length, 32 the identifier length. A record has 33 fixed bytes and at least
  // one for the name, so 20 is too short. Sector 100000 lies about 200 MB in, far past the end of
  // this small image.
  const std::vector<Case> cases = {
      {"root length 0", [](IsoFixture& iso) { iso.patch32(iso.recordOffset("") + 10, 0); }},
      {"root 4097 sectors", [](IsoFixture& iso) { iso.patch32(iso.recordOffset("") + 10, 4097u * 2048u); }},
      {"record below 34", [](IsoFixture& iso) { iso.patch(iso.recordOffset("SYSTEM.CNF"), {20}); }},
      {"identifier past record", [](IsoFixture& iso) { iso.patch(iso.recordOffset("SYSTEM.CNF") + 32, {200}); }},
      {"directory past image", [](IsoFixture& iso) { iso.patch32(iso.recordOffset("DATA") + 2, 100000); }},
  };
  for (const Case& c : cases) {
    IsoFixture iso = releaseImage();
    // The layout comes before the damage, which asks recordOffset where the records are. A new
    // image for each case keeps the damage from adding up.
    iso.layout();
    c.damage(iso);
    EXPECT_EQ(inspectFixture(iso, "broken.iso").status, DiscCheckStatus::incomplete) << c.name;
  }
}

TEST(DiscValidation, SystemCnfRulesInImages) {
  struct Case {
    std::string cnf;
    int status;
    std::string boot;
    std::string vmode;
  };
  // The boot name is compared whole and without regard to case, but reported as written:
  // "sles_913.57" passes, "SLES_913.577" is another game. The first VMODE counts even when empty,
  // so the NTSC after it is ignored. The last case has a good BOOT2 line, yet 31 bytes plus the
  // padding make 65537, one more than 64 KiB, and the file is not accepted.
  const std::vector<Case> cases = {
      {"BOOT2 = cdrom0:\\SLES_913.57;1\r\nVMODE = PAL\r\n", DiscCheckStatus::ok, "SLES_913.57", "PAL"},
      {"BOOT2 = cdrom0:\\sles_913.57;1\nVMODE=pal\n", DiscCheckStatus::ok, "sles_913.57", "pal"},
      {"BOOT2 = cdrom0:\\SLES_913.57;1\r\n", DiscCheckStatus::ok, "SLES_913.57", ""},
      {"BOOT2 = cdrom0:\\SLES_913.57;1\r\nVMODE =\r\nVMODE = NTSC\r\n", DiscCheckStatus::ok, "SLES_913.57", ""},
      {"BOOT2 = cdrom0:\\SLES_913.57;1\r\nVMODE = NTSC\r\n", DiscCheckStatus::notPal, "SLES_913.57", "NTSC"},
      {"BOOT2 = cdrom0:\\SLES_913.577;1\r\n", DiscCheckStatus::otherGame, "SLES_913.577", ""},
      {"VER = 1.00\r\n", DiscCheckStatus::notPs2Disc, "", ""},
      {"BOOT2 = cdrom0:\\SLES_913.57;1\r\n" + std::string(65537 - 31, ' '), DiscCheckStatus::notPs2Disc, "", ""},
  };
  for (const Case& c : cases) {
    IsoFixture iso;
    iso.addFile("SYSTEM.CNF", c.cnf);
    // Cases that expect no boot name still get a boot file, so the status can only come from
    // SYSTEM.CNF.
    iso.addFile(c.boot.empty() ? "SLES_913.57" : c.boot, "elf");
    iso.layout();
    const DiscInfo info = inspectFixture(iso, "cnf.iso");
    EXPECT_EQ(info.status, c.status) << c.cnf.substr(0, 60);
    EXPECT_EQ(info.bootFile, c.boot);
    EXPECT_EQ(info.videoMode, c.vmode);
  }
  // Guards the 31 in the padded case above: if that line changed length, the file would no longer
  // be exactly 65537 bytes.
  EXPECT_EQ(std::string("BOOT2 = cdrom0:\\SLES_913.57;1\r\n").size(), 31u);
}

TEST(DiscValidation, MessagesForOtherGameAndNotPal) {
  // Filled in by hand: the sentence depends only on these fields, and no disc is read.
  DiscInfo info;
  info.source = "/x/juego.iso";
  info.status = DiscCheckStatus::otherGame;
  info.bootFile = "SLUS_123.45";
  EXPECT_EQ(discCheckMessage(info, true),
            "Este disco es de otro juego (SLUS_123.45). Hace falta Vexra de PS2, versión europea PAL (SLES-91357, "
            "SLES_913.57).");
  EXPECT_EQ(discCheckMessage(info, false),
            "This disc is another game (SLUS_123.45). Vexra for PS2 is needed, European PAL version (SLES-91357, "
            "SLES_913.57).");
  info.status = DiscCheckStatus::notPal;
  info.videoMode = "NTSC";
  EXPECT_EQ(discCheckMessage(info, true),
            "Este disco no es la versión PAL (VMODE = NTSC). Hace falta Vexra europeo PAL (SLES-91357, SLES_913.57).");
  EXPECT_EQ(discCheckMessage(info, false),
            "This disc is not the PAL version (VMODE = NTSC). The European PAL Vexra is needed (SLES-91357, "
            "SLES_913.57).");
  // The boot file and video mode set earlier are still there, but the status alone picks the
  // sentence.
  info.status = DiscCheckStatus::notPs2Disc;
  EXPECT_EQ(discCheckMessage(info, false), "juego.iso is not a PS2 disc: it has no SYSTEM.CNF with a BOOT2 line.");
  EXPECT_EQ(discCheckMessage(info, true), "juego.iso no es un disco de PS2: no tiene un SYSTEM.CNF con la línea BOOT2.");
  // A good disc has no sentence; the result is an empty string.
  info.status = DiscCheckStatus::ok;
  EXPECT_EQ(discCheckMessage(info, true), "");
}

TEST(DiscValidation, DuplicateVersionsKeepTheFirstRecord) {
  IsoFixture iso = releaseImage();
  // On the disc the identifiers differ only in the version, ";1" and ";2"; once that is removed
  // both are NAME.BIN. Contents of 5 and 7 bytes show which record was kept.
  iso.addRaw({"NAME.BIN", "NAME.BIN;1", "first", 5, std::nullopt});
  iso.addRaw({"NAME.BIN#2", "NAME.BIN;2", "second!", 7, std::nullopt});
  iso.layout();
  const uint32_t firstSector = iso.sectorOf("NAME.BIN");
  const DiscInfo info = inspectFixture(iso, "dup.iso");
  ASSERT_EQ(info.status, DiscCheckStatus::ok);
  int count = 0;
  for (const DiscFile& file : info.files) {
    if (file.name != "NAME.BIN") continue;
    ++count;
    EXPECT_EQ(file.sector, firstSector);
    EXPECT_EQ(file.size, 5u);
  }
  // Without the count, a list with no NAME.BIN would pass the loop unnoticed.
  EXPECT_EQ(count, 1);
}

TEST(DiscValidation, FoldersAndTheirSkippedEntries) {
  const fs::path dir = vexra_test::freshFolder("folder");
  vexra_test::writeReleaseFolder(dir);
  // Where an entry lies decides whether it is skipped: the manifest, mc0 and MC1 only at the top,
  // in either case for the folders, but .log files at any depth. So logs/Vexra-disco.txt and
  // saves/mc0/x.bin stay in the list.
  vexra_test::writeFile(dir / "game.log", "log");
  vexra_test::writeFile(dir / "Vexra-disco.txt", "manifest");
  vexra_test::writeFile(dir / "mc0" / "save.bin", "s");
  vexra_test::writeFile(dir / "MC1" / "save.bin", "s");
  vexra_test::writeFile(dir / "logs" / "Vexra-disco.txt", "kept");
  vexra_test::writeFile(dir / "logs" / "deep.LOG", "skipped");
  vexra_test::writeFile(dir / "saves" / "mc0" / "x.bin", "walked");
  const DiscInfo info = inspectDisc(dir);
  EXPECT_EQ(info.status, DiscCheckStatus::ok);
  EXPECT_EQ(info.kind, DiscSourceKind::folder);
  EXPECT_TRUE(info.volume.empty());
  std::vector<std::string> names;
  for (const DiscFile& file : info.files) {
    names.push_back(file.name);
    EXPECT_EQ(file.sector, 0u);
  }
  // The order is by byte value, which puts capitals before small letters: "SYSTEM.CNF" comes
  // before "logs".
  EXPECT_EQ(names, (std::vector<std::string>{"DATA/CARS.BIN", "SLES_913.57", "SYSTEM.CNF", "logs/Vexra-disco.txt",
                                             "saves/mc0/x.bin"}));
  // The SYSTEM.CNF path (any case) stands for its folder.
  fs::rename(dir / "SYSTEM.CNF", dir / "system.cnf");
  const DiscInfo viaCnf = inspectDisc(dir / "system.cnf");
  EXPECT_EQ(viaCnf.kind, DiscSourceKind::folder);
  // The source becomes the folder itself, not the file that was given.
  EXPECT_EQ(viaCnf.source, dir);
  EXPECT_EQ(viaCnf.status, DiscCheckStatus::ok);
}

// The boot file has to be beside SYSTEM.CNF; the same name in BIN does not count, and the folder
// is incomplete. With no SYSTEM.CNF either, it is not a PS2 disc at all.
TEST(DiscValidation, FolderWithTheBootFileOnlyInASubfolder) {
  const fs::path dir = vexra_test::freshFolder("folder-sub");
  vexra_test::writeFile(dir / "SYSTEM.CNF", vexra_test::systemCnfText());
  vexra_test::writeFile(dir / "BIN" / "SLES_913.57", "elf");
  EXPECT_EQ(inspectDisc(dir).status, DiscCheckStatus::incomplete);
  const fs::path empty = vexra_test::freshFolder("folder-empty");
  EXPECT_EQ(inspectDisc(empty).status, DiscCheckStatus::notPs2Disc);
}

TEST(DiscText, Helpers) {
  EXPECT_EQ(trimWhitespace(" \t\r\n\v\fa b\f\v\n\r\t "), "a b");
  EXPECT_TRUE(equalsNoCase("system.cnf", "SYSTEM.CNF"));
  EXPECT_FALSE(equalsNoCase("SYSTEM.CNF", "SYSTEM.CN"));
  EXPECT_TRUE(endsWithNoCase("a.LOG", ".log"));
  // A text shorter than the suffix is simply no match.
  EXPECT_FALSE(endsWithNoCase("og", ".log"));
  // A lone CR ends a line too, the key matches in any case, and the first VMODE wins over the NTSC
  // after it.
  EXPECT_EQ(systemCnfValue("A=1\rvmode = PAL \nVMODE=NTSC", "VMODE"), "PAL");
  // A key without "=" gives an empty value.
  EXPECT_EQ(systemCnfValue("VMODE", "VMODE"), "");
  struct NameCase {
    const char* name;
    bool safe;
  };
  // Names are judged part by part: an empty part, "." or ".." is refused, while "a..b" passes
  // because its dots are only a piece of a name. A leading slash, a drive letter with or without a
  // slash, a backslash and an empty name are refused as well.
  for (const NameCase& c : {NameCase{"A/B.BIN", true}, NameCase{"..", false}, NameCase{"../x", false},
                            NameCase{"a/../b", false}, NameCase{"/etc/passwd", false}, NameCase{"C:/x", false},
                            NameCase{"c:x", false}, NameCase{"a\\b", false}, NameCase{"a//b", false},
                            NameCase{"./a", false}, NameCase{"", false}, NameCase{"a..b", true}})
    EXPECT_EQ(isSafeDiscName(c.name), c.safe) << c.name;
}
