// PS2 path classes, module keys and the catalog's ids and counts.
#include "iop/module_catalog.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using velk::iop::IopModuleCatalog;
using velk::iop::parsePs2Path;
using velk::iop::Ps2PathKind;

// The key is computed from the parsed path, not from the raw text, so each row checks both
// functions in sequence.
TEST(Ps2Path, ClassesPathsAndKeys) {
  struct Case {
    const char* text;
    Ps2PathKind kind;
    const char* device;
    const char* path;
    const char* key;
  };
  // Device names come out in lower case, and backslashes become slashes without leading ones, but
  // the path keeps its case. Only the key is lowered and loses a final .irx. A version suffix goes
  // only when digits follow the semicolon: "A.IRX;12" gives "A.IRX", while "x;" and "SAVE;1A" stay
  // whole. A native path keeps even ";1", which leaves "foo.irx;1" as its key. A name that is
  // nothing but ".irx" keeps it, so the key is not empty.
  const Case cases[] = {
      {"cdrom0:\\MODULES\\SIO2MAN.IRX;1", Ps2PathKind::Cdrom, "cdrom0", "MODULES/SIO2MAN.IRX", "sio2man"},
      {"CDROM0:\\DIR\\X.IRX;1", Ps2PathKind::Cdrom, "cdrom0", "DIR/X.IRX", "x"},
      {"rom0:XSIO2MAN", Ps2PathKind::Rom, "rom0", "XSIO2MAN", "xsio2man"},
      {"MCSERV.IRX", Ps2PathKind::Cdrom, "cdrom0", "MCSERV.IRX", "mcserv"},
      {"C:\\mods\\Foo.IRX", Ps2PathKind::Native, "native", "C:\\mods\\Foo.IRX", "foo"},
      {"C:\\mods\\Foo.IRX;1", Ps2PathKind::Native, "native", "C:\\mods\\Foo.IRX;1", "foo.irx;1"},
      {"dev9x:thing", Ps2PathKind::Invalid, "", "", ""},
      {"c:thing", Ps2PathKind::Invalid, "", "", ""},
      {"", Ps2PathKind::Invalid, "", "", ""},
      {"host0:///a/b.irx", Ps2PathKind::Host, "host0", "a/b.irx", "b"},
      {"host:x;", Ps2PathKind::Host, "host", "x;", "x;"},
      {"mc0:SAVE;1A", Ps2PathKind::MemoryCard, "mc0", "SAVE;1A", "save;1a"},
      {"cdrom:A.IRX;12", Ps2PathKind::Cdrom, "cdrom", "A.IRX", "a"},
      {"cdrom0:.irx", Ps2PathKind::Cdrom, "cdrom0", ".irx", ".irx"},
      {"cdrom0:a.irx", Ps2PathKind::Cdrom, "cdrom0", "a.irx", "a"},
  };
  for (const Case& c : cases) {
    const velk::iop::Ps2Path parsed = parsePs2Path(c.text);
    EXPECT_EQ(parsed.kind, c.kind) << c.text;
    EXPECT_EQ(parsed.device, c.device) << c.text;
    EXPECT_EQ(parsed.path, c.path) << c.text;
    EXPECT_EQ(velk::iop::moduleKeyFromPath(parsed), c.key) << c.text;
  }
}

TEST(ModuleCatalog, HleIdsAndReferenceCounts) {
  IopModuleCatalog catalog;
  const auto first = catalog.acceptHleModule("rom0:SIFCMD");
  EXPECT_TRUE(first.handled);
  EXPECT_EQ(first.moduleId, 0x4000'0000);
  EXPECT_EQ(first.startResult, 0);
  // Both spellings reduce to the key "sifcmd", so this raises its count to two and uses up no id;
  // padman then gets the next one.
  EXPECT_EQ(catalog.acceptHleModule("cdrom0:\\SIFCMD.IRX;1").moduleId, 0x4000'0000) << "the same key keeps its id";
  EXPECT_EQ(catalog.acceptHleModule("padman").moduleId, 0x4000'0001);
  // Being handled does not mean being loaded: an unknown name is still answered, with -1 in both
  // results.
  const auto unknown = catalog.acceptHleModule("cdrom0:\\GAME.IRX;1");
  EXPECT_TRUE(unknown.handled);
  EXPECT_EQ(unknown.moduleId, -1);
  EXPECT_EQ(unknown.startResult, -1);

  // The 9 is a marker that the stop has to overwrite with 0.
  int32_t stopResult = 9;
  EXPECT_TRUE(catalog.stopHleModule(0x4000'0000, &stopResult));
  EXPECT_EQ(stopResult, 0);
  EXPECT_TRUE(catalog.isLoaded("sifcmd")) << "one load of two is left";
  EXPECT_TRUE(catalog.stopHleModule(0x4000'0000, nullptr));
  EXPECT_FALSE(catalog.isLoaded("sifcmd"));
  EXPECT_FALSE(catalog.stopHleModule(0x4000'0000, nullptr)) << "a third stop finds nothing";

  catalog.recordLoadedModule(1, "host0:game.irx");
  EXPECT_FALSE(catalog.stopHleModule(1, nullptr)) << "physical modules are not stopped by the catalog";
  catalog.forgetLoadedModule(1);
  EXPECT_FALSE(catalog.isLoaded("game"));

  // Without the reset padman would keep 0x4000'0001 from its earlier load, so getting the first id
  // shows that both the old keys and the counter are gone.
  catalog.reset();
  EXPECT_EQ(catalog.acceptHleModule("rom0:PADMAN").moduleId, 0x4000'0000) << "ids start again after a reset";
}

TEST(ModuleCatalog, ServicesAreActiveWhileOneOfTheirNamesIsLoaded) {
  IopModuleCatalog catalog;
  const std::array<std::string_view, 2> card{"mcserv", "xmcserv"};
  // These names extend what the catalog accepts.
  catalog.setServiceModules({"mcserv", "xmcserv", "dbcmserv"});
  EXPECT_TRUE(catalog.isServiceActive({})) << "a service without modules is always active";
  EXPECT_FALSE(catalog.isServiceActive(card));
  const int32_t id = catalog.acceptHleModule("cdrom0:\\MODULES\\XMCSERV.IRX;1").moduleId;
  EXPECT_GT(id, 0) << "a service's module name is accepted";
  EXPECT_TRUE(catalog.isServiceActive(card));
  // This other service module stays loaded to the end, so the last check shows that a service
  // depends on its own names only.
  EXPECT_GT(catalog.acceptHleModule("rom0:DBCMSERV").moduleId, 0);
  catalog.stopHleModule(id, nullptr);
  EXPECT_FALSE(catalog.isServiceActive(card));
}

}  // namespace
