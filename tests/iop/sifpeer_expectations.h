// What the kit program of tests/iop/guest/irx_sif.c and its IOP module
// (tests/iop/irx/sifpeer.c) must have seen, by the SIF library's rules on
// both sides: checked on the kernel harness and on the real program alike.
#pragma once

#include "../support/text_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// `r`: the program's 64 result words; `log`: what the IOP side wrote.
inline void expectSifPeerResults(const std::vector<int32_t>& r, const std::string& log) {
  // The fatal check guards the indexing below, which goes up to word 63 without a bounds test.
  // ASSERT returns from this function only, so the calling test goes on after it.
  ASSERT_EQ(r.size(), 64u);
  ASSERT_EQ(r[63], 1) << "the program ran to its end\n" << log;
  // Words are compared as unsigned, because patterns such as 0xEE00'0030 come out negative in an
  // int32_t.
  const auto u = [&](int word) { return static_cast<uint32_t>(r[word]); };
  EXPECT_EQ(r[0], 1);
  EXPECT_LT(r[1], 2000);

  // EE to IOP.
  EXPECT_EQ(r[2], 1);
  EXPECT_EQ(r[3], 1) << "the module's handler ran once";
  // IOP memory is 2 MB, so a valid address lies below 0x20'0000.
  EXPECT_LT(u(4), 0x200000u) << "on a packet in IOP memory";
  EXPECT_EQ(u(4) % 16, 0u);
  EXPECT_EQ(u(5), 0xDA7Au) << "with its data word";
  // The low byte holds the packet's own size and the bits above it the extra data's: 32 and 16
  // give 0x1020.
  EXPECT_EQ(u(6), 32u | (16u << 8)) << "header: sizes";
  EXPECT_EQ(u(7), u(18)) << "header: the extra data's destination";
  EXPECT_EQ(u(8), 0x30u) << "header: the command";
  EXPECT_EQ(u(9), 0x3333u) << "header: the sender's own word";
  EXPECT_EQ(u(10), 0xEE00'0030u);
  EXPECT_EQ(u(11), 0xEE00'0031u);
  EXPECT_EQ(u(14), 0xE0E0'E0E0u) << "the extra data was there when the handler ran";
  EXPECT_EQ(u(17), 0xE3E3'E3E3u);

  // IOP to EE from the module's thread.
  EXPECT_EQ(r[19], 1);
  EXPECT_EQ(r[21], 0) << "a 16-byte aligned copy";
  EXPECT_EQ(r[22], 0x4040);
  EXPECT_EQ(u(23), 0x2222'2222u) << "the DMA before the command had landed";
  EXPECT_EQ(u(24), 0x3333'3333u) << "and the command's extra data";
  EXPECT_EQ(u(25), 32u | (16u << 8));
  EXPECT_EQ(u(26), u(60)) << "the extra destination, C";
  EXPECT_EQ(u(27), 0x40u);
  EXPECT_EQ(u(28), 0x4444u);
  EXPECT_EQ(u(29), 0xC0DE'0040u);
  EXPECT_EQ(u(30), u(45)) << "the payload carries the first DMA's id";
  EXPECT_EQ(r[33], 0);
  EXPECT_EQ(r[34], 0x4141);
  EXPECT_EQ(r[35], 1 * 16 + 1) << "0x40 before 0x41, once each";
  EXPECT_EQ(u(36), 0x5555'5555u) << "the later write to A won";
  EXPECT_EQ(u(37), 0x5555'5555u);
  EXPECT_EQ(u(38), 0x2222'2222u);
  EXPECT_EQ(u(39), 0x3333'3333u);
  // The same size word as above with nothing over the low byte: a 16-byte packet, extra size 0.
  EXPECT_EQ(u(40), 0x10u) << "no extra data";
  EXPECT_EQ(u(41), 0x12345u) << "the destination argument kept as given";
  EXPECT_EQ(u(42), 0x41u);
  EXPECT_EQ(u(43), 0x4444u);
  EXPECT_EQ(u(45), 1u) << "the module's first id";
  // Word 45 is 1, so words 46 to 49 must be 2, 3, 4 and 5.
  for (int word = 46; word <= 49; ++word) EXPECT_EQ(u(word), u(word - 1) + 1) << "ids in turn, word " << word;
  for (int word = 50; word <= 52; ++word) EXPECT_EQ(u(word), 0u) << "refused, word " << word;
  EXPECT_EQ(u(53), 1u) << "the module's thread ran through";
  EXPECT_EQ(test_support::occurrences(log, "[sif:ee] comando del IOP perdido cid=0x44 tam=16 (sin manejador en el EE)"),
            1u)
      << log;
  // Searched without the command number, so the 0x44 message counted above must also be the only
  // loss reported.
  EXPECT_EQ(test_support::occurrences(log, "comando del IOP perdido"), 1u) << "the refused calls sent nothing\n" << log;

  // IOP to EE inside an EE call.
  EXPECT_EQ(u(54), u(49) + 1) << "the refused calls took no id";
  // Continues the count: word 49 is 5, so word 54 is 6 and this one 7.
  EXPECT_EQ(u(55), u(54) + 1);
  EXPECT_EQ(u(56), 0x6666'6666u) << "written when the call returned";
  EXPECT_EQ(r[57], 1);
  EXPECT_EQ(u(58), 0xC0DE'0043u);
  // One hex digit for each of three commands; a repeated or missing one would change the sum.
  EXPECT_EQ(r[59], 0x111) << "each command handled once";
  EXPECT_EQ(r[61], 1 * 16 + 1) << "a second handler replaces the first; a removed one gets nothing";
  EXPECT_EQ(u(62), 0xBEEFu);
  EXPECT_EQ(log.find("[iop:verificar] DISTINTA"), std::string::npos) << "the reference step agreed\n" << log;
}
