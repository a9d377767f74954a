// ELFs of shapes the kit does not make (tests/translator/odd_elf_maker.cpp),
// translated at build time, compiled, linked and run: that this program
// exists shows the output compiled.
//   names: functions named 130 and 400 characters long, one ending in a
//     backslash, others holding quotes, "*/", a line break and a tab;
//   size: a load segment ending inside a word of .text, with symbols in that
//     word and past it, under a file name of 200 characters.
#include "translated_run.h"

#include "core/registrar.h"
#include "translate_in_process.h"
#include "../support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

#if defined(ODD_NAMES)
TEST(TranslatedOddElfs, NamesOfAnyLengthAndAnyBytes) {
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF);
  ASSERT_TRUE(run.exited) << run.error;
  EXPECT_EQ(run.exitCode, 15) << "main called all five and added their answers";
  EXPECT_EQ(translatedProgramInfo().functionCount, 6u);

  // Each name reaches the registrar whole and unchanged (the wrappers the
  // library-name table may bind are listed under it).
  const test_support::TempFolder temporary("vexra-odd-names-");
  const std::filesystem::path dir = temporary.path();
  ASSERT_FALSE(dir.empty());
  const auto files = translateToFiles(velk::translator::ElfImage::load(TRANSLATED_ELF), dir, 1, "odd_names.elf");
  const std::string& registrar = files.at("guest_registrar.cpp");
  for (const std::string& literal :
       {"\"f_" + std::string(128, 'a') + "\"", "\"g_" + std::string(398, 'b') + "\"",
        std::string("\"h_ends_in_a_backslash\\\\\""), std::string("\"i_\\\"quoted\\\"_*/_and_\\077\\077/\""),
        std::string("\"j_line\\012break\\011and_tab\"")})
    EXPECT_NE(registrar.find(literal), std::string::npos) << literal;
  // No line of the output ends in a backslash.
  for (const auto& [name, text] : files) EXPECT_EQ(text.find("\\\n"), std::string::npos) << name;
}
#endif

#if defined(ODD_SIZE)
TEST(TranslatedOddElfs, SegmentEndingInsideAWordOfText) {
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF);
  ASSERT_TRUE(run.exited) << run.error;
  EXPECT_EQ(run.exitCode, 9);
  const TranslatedProgramInfo& info = translatedProgramInfo();
  EXPECT_EQ(info.tableEnd, 0x10'0028u) << "whole words only: the half word and what follows are data";
  EXPECT_EQ(info.functionCount, 2u) << "main and the function before the cut";
  EXPECT_EQ(std::string(info.sourceName), std::filesystem::path(TRANSLATED_ELF).filename().string());
  EXPECT_EQ(std::string(info.sourceName).size(), 200u);
}
#endif

}  // namespace
