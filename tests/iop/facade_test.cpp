// The IOP facade over a fake host: the IOP memory range rule, RPC routing to
// the services that are active, module loading with its messages, reset and
// the status snapshot.
#include "fake_host.h"

#include "iop/iop_facade.h"

#include <gtest/gtest.h>

namespace {

using velk::iop::IopRpcRequest;

// Apart from the range check, which needs no objects, the tests build a FakeIopHost and an
// IopFacade over it, call the facade, and check its answers, the lines the host logged and the
// status snapshot. The host is declared first because the facade works on it and must be destroyed
// before it. Loading a module switches its service on, stopping it switches the service off, and a
// reset starts ids, messages and cycles afresh.
TEST(IopFacade, RangeCheck) {
  struct Case {
    uint32_t address;
    uint64_t length;
    bool valid;
  };
  // IOP RAM is 0x20'0000 bytes, seen at 0, 0x8000'0000 and 0xA000'0000. The last byte with length
  // 1 ends exactly at the limit and passes; length 2 goes one over. Length 0 does not excuse a
  // start address outside RAM.
  for (const Case c : {Case{0x1F'FFFF, 1, true}, Case{0x1F'FFFF, 2, false}, Case{0x20'0000, 0, false},
                       Case{0x8000'0000, 0x20'0000, true}, Case{0xA01F'FFFF, 1, true}, Case{0x1F80'0000, 1, false},
                       Case{0x1F80'0000, 0, false}, Case{0xC000'0000, 0, false}, Case{0, 0x20'0001, false}})
    EXPECT_EQ(IopFacade::isIopRangeValid(c.address, c.length), c.valid) << std::hex << c.address << " " << c.length;
}

TEST(IopFacade, MemoryThroughEveryWindow) {
  FakeIopHost host;
  IopFacade iop(host);
  const uint32_t block = iop.allocIopMemory(100, 64);
  EXPECT_EQ(block, 0xA'0000u);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  // Written through one window and read back through another, so both have to reach the same
  // bytes.
  EXPECT_TRUE(iop.writeIopMemory(0x8000'0000 | block, bytes, 4));
  uint8_t back[4] = {};
  EXPECT_TRUE(iop.readIopMemory(0xA000'0000 | block, back, 4));
  EXPECT_EQ(back[3], 4);
  // Four bytes from 0x1F'FFFE would end two past the end of RAM, so the whole write is refused,
  // not cut short.
  EXPECT_FALSE(iop.writeIopMemory(0x1F'FFFE, bytes, 4)) << "a range past IOP RAM changes nothing";
  EXPECT_TRUE(iop.freeIopMemory(block));
  // The block is already gone, so a second free reports failure.
  EXPECT_FALSE(iop.freeIopMemory(block));
}

TEST(IopFacade, ServicesAnswerOnlyOnceTheirModuleIsLoaded) {
  FakeIopHost host;
  IopFacade iop(host);
  IopRpcRequest call;
  call.sid = 0x8000'0400;
  call.rpcNumber = 0xFE;
  EXPECT_FALSE(iop.isSidServed(0x8000'0400));
  EXPECT_FALSE(iop.callRpc(call).handled);
  EXPECT_EQ(iop.rpcArgumentLayout({}), 0);

  // The fake host opens no files, so the image cannot be read and the registered provider takes
  // over. Its id is the first of the HLE range.
  const auto loaded = iop.loadModule("cdrom0:\\MODULES\\MCSERV.IRX;1", nullptr, 0);
  EXPECT_EQ(loaded.moduleId, 0x4000'0000);
  EXPECT_TRUE(iop.isSidServed(0x8000'0400));
  // One module brings up both SIDs of its service.
  EXPECT_TRUE(iop.isSidServed(0x8000'0480));
  EXPECT_TRUE(iop.callRpc(call).handled);
  // The same request with only the SID changed, so the refusal comes from the inactive service and
  // not from the call.
  call.sid = 0x8000'1300;
  EXPECT_FALSE(iop.callRpc(call).handled) << "dbcman's module is not loaded";
  // The machine says why it could not load the image, then the facade says
  // what stands in for it.
  ASSERT_EQ(host.logs.size(), 2u);
  EXPECT_EQ(host.logs[0].first, velk::iop::IopLogLevel::Warning);
  EXPECT_EQ(host.logs[0].second, "[IOP] failed to open IRX 'cdrom0:\\MODULES\\MCSERV.IRX;1'");
  EXPECT_EQ(host.logs[1].first, velk::iop::IopLogLevel::Info);
  EXPECT_EQ(host.logs[1].second,
            "[IOP:HLE] fallback module='cdrom0:\\MODULES\\MCSERV.IRX;1' physical IRX unavailable; using registered "
            "HLE provider");

  EXPECT_TRUE(iop.stopModule(loaded.moduleId, nullptr));
  EXPECT_FALSE(iop.isSidServed(0x8000'0400)) << "stopping the last load deactivates the service";
  EXPECT_FALSE(iop.stopModule(loaded.moduleId, nullptr));
}

TEST(IopFacade, ModuleMessagesOncePerTextAndAtMost32) {
  FakeIopHost host;
  IopFacade iop(host);
  // The facade's own messages (the machine's reasons for a failed image load
  // come beside them, once per attempt).
  const auto facadeLogs = [&host] {
    std::vector<std::pair<velk::iop::IopLogLevel, std::string>> found;
    for (const auto& entry : host.logs)
      if (entry.second.rfind("[IOP:", 0) == 0) found.push_back(entry);
    return found;
  };
  // No provider is registered for this name, so the load fails. The second attempt fails alike but
  // adds no second message of the facade.
  EXPECT_EQ(iop.loadModule("cdrom0:\\GAME.IRX;1", nullptr, 0).moduleId, -1);
  EXPECT_EQ(iop.loadModule("cdrom0:\\GAME.IRX;1", nullptr, 0).moduleId, -1);
  ASSERT_EQ(facadeLogs().size(), 1u);
  EXPECT_EQ(facadeLogs()[0].first, velk::iop::IopLogLevel::Warning);
  // Counts every line, the machine's as well as the facade's, since neither may speak for the next
  // two loads.
  const size_t before = host.logs.size();
  EXPECT_EQ(iop.loadModule("rom0:SIO2MAN", nullptr, 0).moduleId, 0x4000'0000);
  EXPECT_EQ(iop.loadModule("dev9x:thing", nullptr, 0).moduleId, -1);
  EXPECT_EQ(host.logs.size(), before) << "rom0: and invalid paths say nothing";
  // Forty new names after the one already reported would make 41 messages; the facade stops at 32,
  // in the log and in the snapshot.
  for (int i = 0; i < 40; ++i) iop.loadModule("cdrom0:\\M" + std::to_string(i) + ".IRX", nullptr, 0);
  EXPECT_EQ(facadeLogs().size(), 32u);
  EXPECT_EQ(iop.statusSnapshot().messages.size(), 32u);

  iop.reset();
  // The reset does not touch the host's record, so the test empties it to count afresh.
  host.logs.clear();
  EXPECT_TRUE(iop.statusSnapshot().messages.empty());
  iop.loadModule("cdrom0:\\GAME.IRX;1", nullptr, 0);
  EXPECT_EQ(facadeLogs().size(), 1u) << "after a reset a module is reported again";
  EXPECT_EQ(iop.loadModule("rom0:SIO2MAN", nullptr, 0).moduleId, 0x4000'0000) << "HLE ids restart";
}

TEST(IopFacade, SnapshotListsEveryServiceInOrder) {
  FakeIopHost host;
  IopFacade iop(host);
  iop.loadModule("rom0:LIBSD", nullptr, 0);
  // 8005 EE cycles give 1000 IOP cycles and leave 5; the 3 of the next call complete another
  // eight, which makes 1001.
  iop.advance(8 * 1000 + 5);
  iop.advance(3);
  const velk::iop::IopStatusSnapshot status = iop.statusSnapshot();
  EXPECT_EQ(status.iopCycles, 1001u) << "one IOP cycle per eight EE cycles, the rest carried";
  // Services are listed whether active or not: only libsd's module was loaded, yet all three
  // appear.
  ASSERT_EQ(status.services.size(), 3u);
  EXPECT_EQ(status.services[0].name, "MCSERV");
  EXPECT_EQ(status.services[1].name, "dbcman");
  EXPECT_EQ(status.services[2].name, "libsd");
  EXPECT_FALSE(status.services[0].active);
  EXPECT_TRUE(status.services[2].active);
  EXPECT_EQ(status.services[0].sids, (std::vector<uint32_t>{0x8000'0400, 0x8000'0480}));
  EXPECT_EQ(status.services[1].diagnostics.size(), 4u);
  iop.reset();
  EXPECT_EQ(iop.statusSnapshot().iopCycles, 0u);
}

}  // namespace
