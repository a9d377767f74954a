// IOP modules from IRX files built with tools/iop-cc, loaded by a translated
// EE program through SifLoadModule from host0: and cdrom0:: relocation, the
// argument strings, a library exported by one module and imported by
// another under the version rules, an unhandled import, a load that fails on
// a relocation it cannot apply (its arena space given back), and an RPC
// server on an IOP thread parked in sceSifRpcLoop that answers the EE before
// the high-level service of the same SID. Run under VELK_IOP_HILO "0" and "1"
// (two test entries), with the same expectations, and with every IOP
// instruction checked against the reference step.
#include "iop_e2e_support.h"

#include <cstring>

namespace fs = std::filesystem;

namespace {

// The first relocation of the image turned into R_MIPS_GPREL16, which the
// loader does not apply.
std::vector<uint8_t> withUnsupportedRelocation(std::vector<uint8_t> image) {
  uint32_t shoff;
  uint16_t shentsize, shnum;
  std::memcpy(&shoff, image.data() + 0x20, 4);
  std::memcpy(&shentsize, image.data() + 0x2E, 2);
  std::memcpy(&shnum, image.data() + 0x30, 2);
  for (uint32_t i = 0; i < shnum; ++i) {
    const uint8_t* section = image.data() + shoff + i * shentsize;
    uint32_t type, offset, size;
    std::memcpy(&type, section + 4, 4);
    std::memcpy(&offset, section + 16, 4);
    std::memcpy(&size, section + 20, 4);
    if (type == 9 && size >= 8) {
      image[offset + 4] = 7;
      return image;
    }
  }
  ADD_FAILURE() << "no relocation section";
  return image;
}

TEST(IopE2eIrxModules, LoadRelocateStartImportExportAndServe) {
  const IopTestFolders folders("vexra-irx-");
  const fs::path& root = folders.path();
  ASSERT_FALSE(root.empty());
  const std::vector<uint8_t> mathsrv = readHostFile(MATHSRV_IRX);
  ASSERT_GT(mathsrv.size(), 52u);
  writeHostFile(root / "host" / "mathsrv.irx", mathsrv);
  writeHostFile(root / "host" / "broken.irx", withUnsupportedRelocation(mathsrv));
  fs::copy_file(IMPORTER_IRX, root / "cd" / "IMPORTER.IRX");

  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  const E2eRun run = runIopProgramIn(TRANSLATED_ELF, root);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const auto& r = run.results;
  ASSERT_EQ(r[63], 1) << "the program ran to its end\n" << err;

  EXPECT_EQ(r[0], 0x4000'0000);
  EXPECT_EQ(r[1], -1) << "the broken image is not started";
  EXPECT_EQ(
      test_support::occurrences(err,
                                "[IOP] one or more IRX relocations were unsupported; module 'host0:broken.irx' not "
                                "started"),
      1u)
      << err;
  EXPECT_EQ(r[2], 1) << "the first physical module";
  EXPECT_EQ(r[3], 2);
  EXPECT_NE(err.find("[IOP] loaded IRX id=1 entry=0x10000 base=0x10000 start=0"), std::string::npos)
      << "the failed load gave its arena space back\n" << err;
  EXPECT_NE(err.find("[IOP] loaded IRX id=2 entry=0x"), std::string::npos) << err;
  EXPECT_EQ(r[4], 0);

  EXPECT_GE(r[5], 1);
  EXPECT_EQ(static_cast<uint32_t>(r[8]), 0x5EC0'DE01u) << "the module's server answered, not the HLE one";
  EXPECT_EQ(r[9], 2) << "argc of mathsrv";
  EXPECT_EQ(r[10], 8) << "the importer's notes";
  EXPECT_EQ(r[11], 1) << "the module's first call is the one that answered";
  EXPECT_EQ(r[12], 42) << "add(40, 2) through the 1.1 import bound to the exported 1.2";
  EXPECT_EQ(r[13], 0) << "index 9 is not exported";
  EXPECT_EQ(r[14], 0) << "no 2.x library is loaded";
  EXPECT_EQ(r[15], 0x1D1) << "the importer's argc";
  EXPECT_EQ(r[16], 3) << "strlen saw the pointer loaded in the call's delay slot";
  EXPECT_EQ(r[17], 1) << "the CD drive found the module's own file";
  EXPECT_EQ(static_cast<uintmax_t>(r[18]), fs::file_size(IMPORTER_IRX));
  EXPECT_EQ(static_cast<uint32_t>(r[19]), 0x464C'457Fu) << "its first sector read through cdvdman";
  char text[65] = {};
  for (int i = 0; i < 16; ++i) std::memcpy(text + 4 * i, &r[20 + i], 4);
  EXPECT_STREQ(text, "alpha|beta");
  EXPECT_EQ(r[36], 2) << "and the next call reached it again";
  EXPECT_EQ(r[37], 0) << "the call without waiting";
  EXPECT_EQ(r[38], 0) << "its status said done at the first poll";
  EXPECT_EQ(r[39], 3) << "and its reply was in place by then";

  EXPECT_EQ(r[40], 0) << "the physical module stopped";
  EXPECT_EQ(r[41], 0) << "its result";
  EXPECT_NE(static_cast<uint32_t>(r[42]), 0x5EC0'DE01u) << "its server went with it";
  EXPECT_EQ(r[43], 1) << "sceSifResetIop";
  EXPECT_EQ(r[44], 1) << "after the reset the first module is id 1 again";
  EXPECT_LT(r[45], 2000) << "the module loaded anew serves";
  EXPECT_EQ(r[46], 1) << "from its own first call: nothing of the old module is left";
  // The EE's record of what the game loaded outlives the reset, so the stop
  // answers 0, but the IOP side no longer has the module: a plain "stop".
  EXPECT_EQ(r[47], 0);
  EXPECT_EQ(test_support::occurrences(out, "[SIF module] stop-emulated id=1 "), 1u) << out;
  EXPECT_EQ(test_support::occurrences(out, "[SIF module] stop id=2 "), 1u) << out;
  EXPECT_EQ(err.find("[iop:verificar] DISTINTA"), std::string::npos) << "the reference step agreed\n" << err;
  EXPECT_EQ(test_support::occurrences(err, "[IOP] unhandled import irxmath:9 version=0x101"), 1u) << err;
  EXPECT_EQ(test_support::occurrences(err, "[IOP] unhandled import irxmath:4 version=0x200"), 1u) << err;
}

}  // namespace
