// Kernel calls made inside handlers, through the real vexra program made from
// a translated kit program (guest/handler_context.c), one program run per
// row. On the console a handler (INTC or DMAC handler, alarm handler, vsync
// callback) runs with interrupts off, in the interrupted thread's context,
// from start to end, before any thread switch:
//  - while a handler is on a thread, that thread stays current: iGetThreadId
//    names it (or the pseudo-thread, when every thread was blocked);
//  - a wake, a priority change, a rotation, a suspension or a slice end asked
//    for inside the handler takes effect when it ends (a rotation: the
//    interrupted thread READY at the back of its queue; a suspension:
//    SUSPEND; a better thread made ready: it runs next, after the handler);
//  - an i-call never switches threads inside the call;
//  - a blocked thread never runs because of a call from a handler: main's
//    WaitSema ends only once T signalled, and answers the semaphore's id;
//  - one handler is never entered twice at once;
//  - a pseudo-thread taken for a new handler starts at priority 0.
// Every expected value below is written from those rules, row by row.
#include "../support/command_runner.h"
#include "../support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

namespace {

struct HandlerRow {
  int index;
  const char* what;
  // What iGetThreadId named inside the handler runs, one letter a call: T the
  // interrupted thread, S a pseudo-thread (a negative id), M main.
  const char* ids;
  // The event log (guest/handler_context.c's header lists the letters).
  const char* order;
  // Who ran first once the acting handler had ended, and the interrupted
  // thread's status word it read (2 READY, 8 SUSPEND, 1 RUN when T itself
  // ran first; '-' for a pseudo-thread, whose status is not checked).
  const char* state;
  const char* extra;  // the row's own value: a path wait's answer, a priority
  bool control;       // passes on a kernel without the fault too
};

// gtest names a row by its number (not by its bytes).
void PrintTo(const HandlerRow& row, std::ostream* out) { *out << "fila " << row.index; }

// The cast: M main (priority 10) waits on the semaphore only T (60)
// signals; P and Q (60) are ready behind T; W and R (20) are better than T;
// A and B (70) are in another queue.
constexpr HandlerRow kRows[] = {
    // Three alarm runs on T, each rotating queue 60 and re-arming: after the
    // first, T is READY behind P, which runs; T then goes on alone.
    {0, "an alarm handler on T rotates queue 60 and re-arms itself, three runs", "TTTTTT", "TazpazazsM", "P:2", "-",
     false},
    {1, "a vblank handler on T rotates queue 60 between two iGetThreadId", "TT", "TvzpsM", "P:2", "-", false},
    // P finds T suspended, resumes it.
    {2, "a vblank handler on T suspends T between two iGetThreadId", "TT", "TvzpsM", "P:8", "-", false},
    // Every thread blocked: the handler runs on a pseudo-thread, rotates
    // "its own" queue (0 = the current priority) and wakes T, which runs
    // after it.
    {3, "every thread blocked: a handler on a pseudo-thread rotates queue 0 and wakes T", "SS", "TvzsM", "T:-", "-",
     false},
    // Control: queue 70 (A, B) is rotated, T's own queue is not: T goes on
    // (it is the first to run after the handler and reads itself RUN); once
    // main lets them run, B runs before A.
    {4, "control: a vblank handler on T rotates another priority's queue", "TT", "TvzsMba", "T:1", "-", true},
    // The handler wakes W and works on past the next vblank: W runs after the
    // handler (T READY), the next vblank's run never nests in the first.
    {5, "a vblank handler on T wakes W (20) and loops past the next vblank", "TT", "TvzwsM", "W:2", "-", false},
    // A VIF1 handler of about 20 slices with Q ready at T's priority: the
    // slice end takes effect after the handler, so Q runs then (T READY) and
    // its sceGsSyncPath(0) finds the path freed: 0.
    {6, "a VIF1 handler of many slices, a thread of T's priority ready", "TT", "TizqsM", "Q:2", "0", false},
    // iResumeThread of the suspended R (20): R runs after the handler ('c'
    // and 'z' before 'r'), T READY.
    {7, "iResumeThread of a better thread from an alarm handler", "TT", "TaczrsM", "R:2", "-", false},
    {8, "iResumeThread of a better thread from a vblank handler", "TT", "TvczrsM", "R:2", "-", false},
    // Two vblank runs on a pseudo-thread: the first asks priority 50 for it;
    // the second starts at 0 all the same, wakes W (20) and works on: W runs
    // after it ('y' before 'w').
    {9, "a pseudo-thread handler asks priority 50; the next wakes W (20) and works on", "SSS", "TvzxywsM", "W:-", "0",
     false},
};

// "key=value" words of the row's last line ("fila <n>: respuesta=..."), or
// an empty map when the run printed none.
std::map<std::string, std::string> rowFields(const std::string& output, int index) {
  std::map<std::string, std::string> fields;
  const std::string head = "fila " + std::to_string(index) + ": respuesta=";
  const size_t at = output.rfind(head);
  if (at == std::string::npos) return fields;
  const size_t end = output.find('\n', at);
  std::istringstream words(output.substr(at, end == std::string::npos ? std::string::npos : end - at));
  std::string word;
  while (words >> word) {
    const size_t equals = word.find('=');
    if (equals != std::string::npos) fields[word.substr(0, equals)] = word.substr(equals + 1);
  }
  return fields;
}

#if defined(HANDLER_CONTEXT_PROGRAM)

class TranslatedHandlerContext : public testing::TestWithParam<HandlerRow> {};

// The vexra program and the ELF in a user's folder, a window under an X
// display, the row's number in fila.txt beside the ELF (host0:).
TEST_P(TranslatedHandlerContext, TheHandlerRunsToItsEndBeforeAnySwitch) {
  const HandlerRow& row = GetParam();
  SCOPED_TRACE(std::string(row.what) + (row.control ? " (control)" : ""));
  const test_support::TempFolder folder("vexra-handler-context-");
  ASSERT_FALSE(folder.path().empty());
  const std::filesystem::path& dir = folder.path();
  std::filesystem::copy_file(HANDLER_CONTEXT_PROGRAM, dir / "vexra_handler_context");
  std::filesystem::copy_file(TRANSLATED_ELF, dir / "handler_context.elf");
  std::ofstream(dir / "fila.txt") << row.index << "\n";
  // timeout(1) bounds a run that would never end (exit status 124).
  const test_support::CommandResult result = test_support::runCommand(
      "cd '" + dir.string() + "' && env -u VELK_ISO HOME='" + dir.string() + "' XDG_DATA_HOME='" +
      (dir / "data").string() + "' VELK_TARJETAS='" + (dir / "tarjetas").string() +
      "' VEXRA_DIALOGOS=cancelar SDL_AUDIODRIVER=dummy VELK_LOG=0 timeout 60 " VEXRA_WITH_DISPLAY
      " ./vexra_handler_context handler_context.elf");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const std::map<std::string, std::string> got = rowFields(result.output, row.index);
  ASSERT_FALSE(got.empty()) << "no line for the row\n" << result.output;
  auto field = [&](const char* key) {
    const auto it = got.find(key);
    return it == got.end() ? std::string("(none)") : it->second;
  };
  EXPECT_EQ(field("respuesta"), field("sema")) << "WaitSema answers the semaphore's id";
  EXPECT_EQ(field("senal"), "1") << "main's WaitSema returned before T signalled";
  EXPECT_EQ(field("id"), row.ids) << "iGetThreadId inside the handler";
  EXPECT_EQ(field("orden"), row.order) << "the order in which things ran";
  EXPECT_EQ(field("estado"), row.state) << "who ran first after the handler, and the interrupted thread's status";
  EXPECT_EQ(field("prof"), "1") << "handler runs nested";
  EXPECT_EQ(field("x"), row.extra) << "the row's own value";
  if (testing::Test::HasFailure()) std::fprintf(stderr, "%s", result.output.c_str());
}

std::string rowName(const testing::TestParamInfo<HandlerRow>& info) {
  return "fila" + std::to_string(info.param.index);
}

INSTANTIATE_TEST_SUITE_P(Rows, TranslatedHandlerContext, testing::ValuesIn(kRows), rowName);

#endif

}  // namespace
