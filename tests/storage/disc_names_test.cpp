/*
 * Feeds tables of literal strings through the functions that read BOOT2 values, device paths and
 * game ids, and compares each answer with the text beside it. A null expectation means that no
 * value may come back, which differs from an empty one.
 */
#include "storage/disc_names.h"

#include <gtest/gtest.h>

namespace {

using velk::deviceBaseName;
using velk::gameIdFromBootName;
using velk::parseSystemCnfLine;
using velk::splitDevicePath;
using velk::stripIsoVersion;

struct CnfCase {
  const char* text;
  const char* boot2;  // null: no BOOT2 value
};

// The key ignores case and surrounding blanks, and an empty BOOT2 is passed over for a later one.
// Only the first equals sign splits a line, so "A=B" survives in the value.
TEST(SystemCnf, Boot2Table) {
  const CnfCase cases[] = {
      {"  boot2   =   cdrom0:\\SLES_913.57;1  \r\nVMODE = PAL\r\n", "cdrom0:\\SLES_913.57;1"},
      {"BOOT2 =\nBOOT2 = cdrom0:\\SECOND.ELF;1\n", "cdrom0:\\SECOND.ELF;1"},
      {"BOOT2 = cdrom0:\\A=B;1", "cdrom0:\\A=B;1"},
      {"BOOT = cdrom:\\PSX.EXE;1\n", nullptr},
      {"", nullptr},
      {"no equals here\r\n\r\n", nullptr},
      {"VMODE=NTSC\rBoOt2=x\r", "x"},
      {"\tBOOT2\t=\tcdrom0:\\Mixed.Case;1\v\f", "cdrom0:\\Mixed.Case;1"},
  };
  for (const CnfCase& c : cases) {
    const auto value = parseSystemCnfLine(std::string_view(c.text));
    if (c.boot2) {
      ASSERT_TRUE(value.has_value()) << c.text;
      EXPECT_EQ(*value, c.boot2);
    } else {
      EXPECT_FALSE(value.has_value()) << c.text;
    }
  }
}

TEST(DeviceNames, BaseNameTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"cdrom0:\\SLES_913.57;1", "SLES_913.57"}, {"SLES_913.57", "SLES_913.57"},
      {"cdrom0:/DATA/X.BIN", "X.BIN"},          {"A;B;1", "A;B"},
      {"cdrom0:", ""},                          {"host0:dir\\f;2", "f"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(deviceBaseName(in), out) << in;
}

// All trailing dots go, not just one: "X..;1" loses its version and becomes "X".
TEST(DeviceNames, StripIsoVersionTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"FILE.BIN;1", "FILE.BIN"}, {"FILE.;1", "FILE"}, {"README.;1", "README"},
      {"A;B;1", "A;B"},           {"lower.txt", "LOWER.TXT"}, {"X..;1", "X"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(stripIsoVersion(in), out) << in;
}

// A ".." is refused even where it would stay inside the disc, as after folder A, while "cdrom0:"
// alone yields an empty key.
TEST(DeviceNames, SplitDevicePathTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"cdrom0:\\DATA\\.\\FILE.BIN;1", "DATA/FILE.BIN"},
      {"cdrom:/data/file.bin", "DATA/FILE.BIN"},
      {"CDROM0:\\SYSTEM.CNF;1", "SYSTEM.CNF"},
      {"host0:file", nullptr},
      {"cdrom0:\\..\\X", nullptr},
      {"data\\a;b;1", "DATA/A;B"},
      {"\\\\DATA//FILE.", "DATA/FILE"},
      {"cdrom0:", ""},
      {"cdrom0:\\A\\..", nullptr},
  };
  for (const auto& [in, out] : cases) {
    const auto key = splitDevicePath(in);
    if (out) {
      ASSERT_TRUE(key.has_value()) << in;
      EXPECT_EQ(*key, out) << in;
    } else {
      EXPECT_FALSE(key.has_value()) << in;
    }
  }
}

// The first underscore turns into a dash and the first dot vanishes; later ones stay, so
// "A_B_C.D.E" becomes "A-B_CD.E".
TEST(DeviceNames, GameIdTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"SLES_913.57", "SLES-91357"}, {"slus_123.45", "SLUS-12345"}, {"plain", "PLAIN"},
      {"A_B_C.D.E", "A-B_CD.E"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(gameIdFromBootName(in), out) << in;
}

}  // namespace
