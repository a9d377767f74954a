// Bounded reports of repeated events: which occurrences print, which say that
// later ones are counted, which print a count.
#include "core/repeated_warning.h"

#include <gtest/gtest.h>

namespace {

TEST(RepeatedWarning, TurnsOfASite) {
  struct Case {
    uint64_t occurrence;
    WarningTurn turn;
  };
  for (const Case c :
       {Case{1, WarningTurn::Show}, Case{7, WarningTurn::Show}, Case{8, WarningTurn::ShowLast},
        Case{9, WarningTurn::Silent}, Case{999, WarningTurn::Silent}, Case{1000, WarningTurn::Count},
        Case{1001, WarningTurn::Silent}, Case{5000, WarningTurn::Silent}, Case{10'000, WarningTurn::Count},
        Case{100'000, WarningTurn::Count}, Case{10'000'000'000'000'000'000ull, WarningTurn::Count},
        Case{18'000'000'000'000'000'000ull, WarningTurn::Silent}})
    EXPECT_EQ(repeatedWarningTurn(c.occurrence, 8, 1000), c.turn) << c.occurrence;
  EXPECT_EQ(repeatedWarningTurn(5000, 8, 5000), WarningTurn::Count);
  EXPECT_EQ(repeatedWarningTurn(50'000, 8, 5000), WarningTurn::Count);
  EXPECT_EQ(repeatedWarningTurn(10'000, 8, 5000), WarningTurn::Silent);
  EXPECT_EQ(repeatedWarningTurn(1, 0, 0), WarningTurn::Silent) << "a site that shows and counts nothing";
}

TEST(RepeatedWarning, AMillionOccurrencesLeaveAFewLines) {
  static RepeatedWarning site{"prueba"};
  resetRepeatedWarnings();  // the case may run again in this process
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 1'000'000; ++i) site.reportf("fallo %d\n", i);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "fallo 0\nfallo 1\nfallo 2\nfallo 3\nfallo 4\nfallo 5\nfallo 6\nfallo 7\n"
            "[avisos] prueba: los siguientes solo se cuentan\n"
            "[avisos] prueba: 1000 veces\n[avisos] prueba: 10000 veces\n[avisos] prueba: 100000 veces\n"
            "[avisos] prueba: 1000000 veces\n");
  EXPECT_EQ(site.occurrences(), 1'000'000u);
}

// After a reset every site that had gone quiet prints its messages in full
// again, from the first, and one that had never been reached is untouched.
TEST(RepeatedWarning, AResetStartsEverySiteAgain) {
  static RepeatedWarning first{"primera"}, second{"segunda"}, unused{"sin usar"};
  resetRepeatedWarnings();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 9; ++i) first.reportf("a%d\n", i);
    for (int i = 0; i < 3; ++i) second.report("b\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "a0\na1\na2\na3\na4\na5\na6\na7\n[avisos] primera: los siguientes solo se cuentan\nb\nb\nb\n");
    EXPECT_EQ(first.occurrences(), 9u);
    EXPECT_EQ(second.occurrences(), 3u);
    resetRepeatedWarnings();
    EXPECT_EQ(first.occurrences(), 0u);
    EXPECT_EQ(second.occurrences(), 0u);
  }
  EXPECT_EQ(unused.occurrences(), 0u);
}

}  // namespace
