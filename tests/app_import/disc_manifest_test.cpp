// The manifest "Vexra-disco.txt" byte for byte, its reader, the fingerprint
// vectors and the completeness test of a data folder.
#include "disc_import.h"
#include "iso_fixture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace velk::disc;

// The expected values are written out because other tests compare the fingerprint only with a
// second call of the same function, so a changed hash would pass there. No volume and no files
// still give 16 digits, not an empty string. The last vector has the empty volume and sector 0
// that inspectDisc reports for a folder.
TEST(DiscFingerprint, KnownVectors) {
  EXPECT_EQ(computeDiscFingerprint("", {}), "8356fdc289a6b866");
  EXPECT_EQ(computeDiscFingerprint("VOL", {{"SYSTEM.CNF", 261, 50}}), "aca7903c568bcb4d");
  EXPECT_EQ(computeDiscFingerprint("", {{"SYSTEM.CNF", 0, 50}}), "4082a446d0189cb3");
}

TEST(DiscManifest, BytesAreExact) {
  DiscInfo info;
  info.kind = DiscSourceKind::image;
  info.bootFile = "SLES_913.57";
  // An empty value keeps its line: the text must hold "modo = " with the trailing space.
  info.videoMode = "";
  info.volume = "VEXRA";
  // The sectors 300 and 261 appear nowhere in the manifest text; only sizes and names are written,
  // and 12 + 50 gives the 62 set below.
  info.files = {{"DATA/A FILE.BIN", 300, 12}, {"SYSTEM.CNF", 261, 50}};
  info.totalBytes = 62;
  info.fingerprint = "0123456789abcdef";
  const fs::path dir = vexra_test::freshFolder("manifest-bytes");
  ASSERT_TRUE(writeDiscManifest(dir, info));
  // Each line ends in CRLF, the comments too. In an "archivo" line the size comes first, so the
  // rest of the line is the name and "A FILE.BIN" keeps its inner space.
  const std::string expected =
      "# Vexra: archivos copiados de tu disco. El juego lo usa para comprobar que datos esta\r\n"
      "# completo; no lo cambies (sin el, datos se usa igual, pero sin esa comprobacion).\r\n"
      "disco = SLES_913.57\r\n"
      "modo = \r\n"
      "volumen = VEXRA\r\n"
      "origen = iso\r\n"
      "huella = 0123456789abcdef\r\n"
      "archivos = 2\r\n"
      "bytes = 62\r\n"
      "archivo = 12 DATA/A FILE.BIN\r\n"
      "archivo = 50 SYSTEM.CNF\r\n";
  EXPECT_EQ(vexra_test::readFile(dir / "Vexra-disco.txt"), expected);
  // This changes only the struct in memory; the file on disk, read back below, still says "iso".
  info.kind = DiscSourceKind::folder;
  EXPECT_NE(discManifestText(info).find("origen = carpeta\r\n"), std::string::npos);

  const auto manifest = readDiscManifest(dir);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->fingerprint, "0123456789abcdef");
  ASSERT_EQ(manifest->files.size(), 2u);
  EXPECT_EQ(manifest->files[0].name, "DATA/A FILE.BIN");
  EXPECT_EQ(manifest->files[0].size, 12u);
  // The manifest carries no sector, so the 300 given above comes back as 0.
  EXPECT_EQ(manifest->files[0].sector, 0u);
  // The writer reports a parent folder that does not exist through its return value.
  EXPECT_FALSE(writeDiscManifest(dir / "missing" / "folder", info));
}

TEST(DiscManifest, ReaderRules) {
  const fs::path dir = vexra_test::freshFolder("manifest-read");
  // LF endings here, where the writer uses CRLF: the reader takes both. Each line breaks or bends
  // one rule, and a bad line costs only itself, not the whole read.
  vexra_test::writeFile(dir / "Vexra-disco.txt",
                        "# huella = commented\n"
                        "HUELLA = upper\n"
                        "huella = first\n"
                        "huella = second\n"
                        "no equals here\n"
                        "archivo = x NAME.BIN\n"
                        "archivo = nospace\n"
                        "archivo = 99999999999999999999999 BIG.BIN\n"
                        "  archivo  =  7 SPACED.BIN  \n"
                        "otra = cosa\n");
  const auto manifest = readDiscManifest(dir);
  ASSERT_TRUE(manifest);
  // The last "huella" wins. SYSTEM.CNF keys go the other way: there the first one counts.
  EXPECT_EQ(manifest->fingerprint, "second");
  // Three of the four "archivo" lines drop out: a size that is not a number, no space after the
  // size, and a size too large for 64 bits. Spaces around the key, the size and the name are
  // trimmed from the one that stays.
  ASSERT_EQ(manifest->files.size(), 1u);
  EXPECT_EQ(manifest->files[0].name, "SPACED.BIN");
  EXPECT_EQ(manifest->files[0].size, 7u);
  EXPECT_EQ(readManifestFingerprint(dir), "second");
  // Without a manifest the full reader gives an empty optional, the short one an empty string.
  EXPECT_FALSE(readDiscManifest(dir / "none"));
  EXPECT_EQ(readManifestFingerprint(dir / "none"), "");
}

namespace {

// The sizes 10 and 20 are what the manifests in the table below are checked against; change them
// together.
fs::path usableFolder(const std::string& name) {
  const fs::path dir = vexra_test::freshFolder(name);
  vexra_test::writeFile(dir / "SYSTEM.CNF", vexra_test::systemCnfText());
  vexra_test::writeFile(dir / "SLES_913.57", std::string(10, 'E'));
  vexra_test::writeFile(dir / "DATA" / "X.BIN", std::string(20, 'X'));
  return dir;
}

// "huella = 1" cannot match a real 16-digit fingerprint, yet cases built on it count as usable:
// the state comes from the listed files, not from the fingerprint. The lines passed in bring their
// own line ends.
std::string manifestWith(const std::string& lines) {
  return "# c\r\n# c\r\ndisco = SLES_913.57\r\nhuella = 1\r\n" + lines;
}

}  // namespace

TEST(DataFolderCopyState, Table) {
  struct Case {
    const char* name;
    // nullopt writes no manifest at all, which is not the same as a manifest that lists nothing.
    std::optional<std::string> manifest;
    int state;
  };
  // A folder without a manifest is usable, but a manifest that is there must list at least one
  // readable file, and each listed size must match: 21 against the 20 bytes on disk fails. One
  // refused name spoils the folder even though the boot file's line is right.
  const std::vector<Case> cases = {
      {"no manifest", std::nullopt, DataFolderState::usableCopy},
      {"listed sizes match", manifestWith("archivo = 10 SLES_913.57\r\narchivo = 20 DATA/X.BIN\r\n"),
       DataFolderState::usableCopy},
      {"LF only", std::string("huella = 1\narchivo = 10 SLES_913.57\narchivo = 20 DATA/X.BIN\n"),
       DataFolderState::usableCopy},
      {"one byte short", manifestWith("archivo = 10 SLES_913.57\r\narchivo = 21 DATA/X.BIN\r\n"),
       DataFolderState::notUsable},
      {"no archivo lines", manifestWith("archivos = 0\r\n"), DataFolderState::notUsable},
      {"only malformed archivo lines", manifestWith("archivo = x NAME.BIN\r\narchivo = nospace\r\n"),
       DataFolderState::notUsable},
      {"listed file missing", manifestWith("archivo = 10 SLES_913.57\r\narchivo = 1 GONE.BIN\r\n"),
       DataFolderState::notUsable},
      {"unlisted file ignored", manifestWith("archivo = 10 SLES_913.57\r\n"), DataFolderState::usableCopy},
      // Names that would leave the folder are refused, never looked up.
      {"dot-dot name", manifestWith("archivo = 10 SLES_913.57\r\narchivo = 3 ../outside.bin\r\n"),
       DataFolderState::notUsable},
      {"absolute name", manifestWith("archivo = 10 SLES_913.57\r\narchivo = 3 /etc/hostname\r\n"),
       DataFolderState::notUsable},
      {"drive name", manifestWith("archivo = 10 SLES_913.57\r\narchivo = 3 C:/x.bin\r\n"),
       DataFolderState::notUsable},
  };
  for (const Case& c : cases) {
    const fs::path dir = usableFolder("state");
    if (c.manifest) vexra_test::writeFile(dir / "Vexra-disco.txt", *c.manifest);
    EXPECT_EQ(dataFolderCopyState(dir), c.state) << c.name;
  }
  const fs::path dir = vexra_test::freshFolder("state-other");
  EXPECT_EQ(dataFolderCopyState(dir / "absent"), DataFolderState::noFolder);
  EXPECT_EQ(dataFolderCopyState(dir), DataFolderState::notUsable);
  vexra_test::writeFile(dir / "SYSTEM.CNF", vexra_test::systemCnfText());
  EXPECT_EQ(dataFolderCopyState(dir), DataFolderState::notUsable);  // boot file missing
  // The name differs in case from the one in SYSTEM.CNF and still counts. One byte is enough, as
  // no manifest states a size.
  vexra_test::writeFile(dir / "sles_913.57", "e");
  EXPECT_EQ(dataFolderCopyState(dir), DataFolderState::usableCopy);
}

TEST(DataFolderCopyState, RefusedNamesAreCounted) {
  const fs::path dir = vexra_test::freshFolder("refused");
  vexra_test::writeFile(dir / "Vexra-disco.txt", "archivo = 1 ../a\narchivo = 1 /b\narchivo = 1 ok.bin\n");
  const auto manifest = readDiscManifest(dir);
  ASSERT_TRUE(manifest);
  // Refused names are counted as well as left out of the list, so a caller can tell this manifest
  // from one that names only ok.bin.
  EXPECT_EQ(manifest->refusedNames, 2);
  ASSERT_EQ(manifest->files.size(), 1u);
  EXPECT_EQ(manifest->files[0].name, "ok.bin");
}

// Names are written so that any name the copy writes reads back: "%", control
// bytes and white space at either end as "%XX", everything else as it is.
TEST(DiscManifest, NameEncodingRoundTrips) {
  // Unescaped, "TRAIL " would lose its space when the reader trims, and a CR or LF could end the
  // line early. "%" needs an escape itself, or a file really called "A%20" would read back as "A
  // ".
  const std::pair<std::string, std::string> cases[] = {
      {"DATA/CARS.BIN", "DATA/CARS.BIN"},
      {"DATA/A FILE.BIN", "DATA/A FILE.BIN"},
      {"TRAIL ", "TRAIL%20"},
      {" LEAD", "%20LEAD"},
      {"TAB\t", "TAB%09"},
      {"CR\rIN", "CR%0DIN"},
      {"LF\nIN", "LF%0AIN"},
      {"100%.BIN", "100%25.BIN"},
      {"\x7f", "%7F"},
      {"ñ.BIN", "ñ.BIN"},
  };
  for (const auto& [name, encoded] : cases) {
    EXPECT_EQ(encodeManifestName(name), encoded) << name;
    EXPECT_EQ(decodeManifestName(encoded), name) << encoded;
  }
  // No digits, one digit, a digit that is not hexadecimal, and an escape cut off by the end of the
  // name.
  for (const char* malformed : {"%", "%4", "%G1", "A%2"}) EXPECT_FALSE(decodeManifestName(malformed)) << malformed;
  // A manifest line with a malformed escape is refused like a name outside the folder.
  const fs::path dir = vexra_test::freshFolder("encoded");
  // The line is trimmed before the name is decoded, so the space from "%20" survives.
  vexra_test::writeFile(dir / "Vexra-disco.txt", "archivo = 1 ok%20\narchivo = 1 bad%2\n");
  const auto manifest = readDiscManifest(dir);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->refusedNames, 1);
  ASSERT_EQ(manifest->files.size(), 1u);
  EXPECT_EQ(manifest->files[0].name, "ok ");
}
