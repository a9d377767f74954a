// Scripted input: the two variables' parsing, events and the press rule.
#include "debug/diagnostics.h"

#include <gtest/gtest.h>

namespace velk::debug {
namespace {

// Feeds the text of the two input variables to their loaders and checks what ends up in
// scriptedInput(), the state that all the functions here share. Script entries wait for a named
// event, and stepInputScript turns the due ones into timed presses. applyScheduledPresses then
// writes the presses that cover the given time into a pad report. The state is global, so each
// test assigns a fresh ScriptedInput before loading.
TEST(ScriptedInput, ScriptEntries) {
  scriptedInput() = ScriptedInput{};
  // Three entries survive: the ones without a plus or a colon, the unknown name "Cruz" (case
  // matters) and the empty last one are dropped. Occurrences 0 and -3 both become 1.
  loadInputScript("carrera#2+1.5:cruz,sin-mas:cruz,sinpuntos+1,x+1:Cruz,menu#0+0:start:0.5,otro#-3+2:l1,");
  const auto& script = scriptedInput().script;
  ASSERT_EQ(script.size(), 3u);
  EXPECT_EQ(script[0].event, "carrera");
  EXPECT_EQ(script[0].occurrence, 2);
  EXPECT_EQ(script[0].delay, 1.5);
  EXPECT_STREQ(script[0].row.name, "cruz");
  // No third field was given, so the press lasts the default 0.2 s.
  EXPECT_EQ(script[0].duration, 0.2);
  EXPECT_EQ(script[1].event, "menu");
  EXPECT_EQ(script[1].occurrence, 1);
  EXPECT_EQ(script[1].duration, 0.5);
  EXPECT_EQ(script[2].occurrence, 1);
}

TEST(ScriptedInput, TimedPresses) {
  scriptedInput() = ScriptedInput{};
  loadScheduledPresses("10:start:0.5,12:cruz,sin,13:nada");
  const auto& presses = scriptedInput().presses;
  ASSERT_EQ(presses.size(), 2u);
  EXPECT_EQ(presses[0].start, 10.0);
  EXPECT_EQ(presses[0].duration, 0.5);
  EXPECT_STREQ(presses[0].row.name, "start");
  EXPECT_EQ(presses[1].start, 12.0);
  EXPECT_EQ(presses[1].duration, 0.2);
}

TEST(ScriptedInput, EventsFireOnTheirOccurrence) {
  scriptedInput() = ScriptedInput{};
  loadInputScript("meta#2+0.5:cruz,meta#2+1:circulo,meta+0:l1");
  stepInputScript("meta");
  EXPECT_EQ(scriptedInput().presses.size(), 1u);  // l1 on the first
  stepInputScript("otro");
  stepInputScript("meta");
  ASSERT_EQ(scriptedInput().presses.size(), 3u);  // both entries of the second
  stepInputScript("meta");
  // The third "meta" matches no entry, so nothing is added.
  EXPECT_EQ(scriptedInput().presses.size(), 3u);
}

TEST(ScriptedInput, PressRule) {
  scriptedInput() = ScriptedInput{};
  loadScheduledPresses("1:cruz:1,1:stick-izq:1,5:start:0.1");
  uint8_t answer[32];
  auto read = [&](double now) {
    std::fill(std::begin(answer), std::end(answer), 0);
    answer[2] = answer[3] = 0xFF;
    answer[6] = 0x80;
    applyScheduledPresses(answer, sizeof answer, now);
  };
  read(0.5);
  EXPECT_EQ(answer[3], 0xFF);
  read(1.5);
  EXPECT_EQ(answer[3], 0xFF & ~0x40);  // cross, active low
  EXPECT_EQ(answer[14], 255);          // its pressure
  EXPECT_EQ(answer[6], 0);             // the left stick fully left
  read(2.5);
  EXPECT_EQ(answer[3], 0xFF);
  read(9.0);  // the start press is first seen after its end: applied once
  EXPECT_EQ(answer[2], 0xFF & ~0x08);
  read(9.1);
  EXPECT_EQ(answer[2], 0xFF);
  EXPECT_EQ(scriptedInput().presses[2].applications, 1u);
}

}  // namespace
}  // namespace velk::debug
