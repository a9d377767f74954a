// tools/guest-cc used the way programs from outside the tree use it: from
// another working directory, with relative paths, include directories and
// definitions; and its refusals (missing compiler, missing source, bad
// option, failed compile) come with a clear message and no output file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "../support/command_runner.h"
#include "../support/temp_folder.h"
#include "elf_image.h"

namespace guest_kit_test {
namespace {

using test_support::CommandResult;
using test_support::runCommand;
using test_support::shellQuote;

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so sources and outputs of one test are not seen
// by the next.
class GuestCc : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = temporary.path();
        // With an empty path the directories below would be created relative to the test's own
        // working directory. A fatal failure here also keeps the test body from running.
        ASSERT_FALSE(dir.empty());
        fs::create_directories(dir / "src");
        fs::create_directories(dir / "inc");
    }

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // compiler starts. It does not create directories: the parent must be the root, src or inc.
    void write(const fs::path &relative, const std::string &text)
    {
        std::ofstream(dir / relative) << text;
    }

    // Runs guest-cc with the arguments inside the temporary directory.
    CommandResult guestCc(const std::string &arguments, const std::string &environment = "")
    {
        // The environment text stands after the && so that its assignment applies to guest-cc and
        // not to cd. The arguments are left unquoted for the shell to split into words.
        return runCommand("cd " + shellQuote(dir.string()) + " && " + environment + " " + shellQuote(GUEST_CC) +
                          " " + arguments);
    }

    // A failed load is recorded as a test failure and yields an empty image, so callers can go on
    // without testing an optional.
    ElfImage elfAt(const fs::path &relative)
    {
        std::string error;
        auto elf = ElfImage::load((dir / relative).string(), error);
        EXPECT_TRUE(elf) << error;
        return elf ? *elf : ElfImage{};
    }

    test_support::TempFolder temporary{"vexra-guest-cc-"};
    fs::path dir;
};

// value.h is not beside prog.c, so it is found only through -I inc, and EXTRA exists only through
// -D; losing either breaks the build. SetUp does not create out, so the output directory is
// missing when guest-cc starts.
TEST_F(GuestCc, BuildsFromAnotherDirectoryWithRelativePaths)
{
    write("inc/value.h", "#define VALUE_FROM_HEADER 40\n");
    write("src/prog.c",
          "#include <ps2/libs.h>\n#include \"value.h\"\n"
          "int main(void) { printf(\"%d\\n\", VALUE_FROM_HEADER + EXTRA); return 0; }\n");
    const auto r = guestCc("-I inc -DEXTRA=2 src/prog.c -o out/prog.elf");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const ElfImage elf = elfAt("out/prog.elf");
    EXPECT_EQ(elf.flags, 0x20924001u);
    EXPECT_EQ(elf.entry, 0x100000u);
    int loads = 0;
    // Type 1 is PT_LOAD; each comparison adds 0 or 1 to the count.
    for (const auto &s : elf.segments) loads += s.type == 1;
    EXPECT_EQ(loads, 1);
    EXPECT_NE(elf.symbol("main"), nullptr);
    EXPECT_NE(elf.symbol("printf"), nullptr);
}

// The noreorder directive keeps the li where it is written, after the jr, so it runs in the delay
// slot before main gets the result back.
TEST_F(GuestCc, BuildsAProgramFromAssemblerAndCTogether)
{
    write("src/answer.S",
          "        .set noreorder\n        .text\n        .globl answer\n        .ent answer\n"
          "answer: jr $ra\n        li $v0, 42\n        .end answer\n");
    write("src/main.c", "int answer(void);\nint main(void) { return answer(); }\n");
    const auto r = guestCc("-O0 -g src/main.c src/answer.S -o prog.elf");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const ElfImage elf = elfAt("prog.elf");
    const ElfSymbol *answer = elf.symbol("answer");
    ASSERT_NE(answer, nullptr);
    // An address with no file bytes becomes 0, which matches neither expected instruction. In the
    // second word the low half, 0x002A, is the 42.
    EXPECT_EQ(elf.wordAt(answer->value).value_or(0), 0x03E00008u) << "jr ra";
    EXPECT_EQ(elf.wordAt(answer->value + 4).value_or(0), 0x2402002Au) << "li v0, 42 in the delay slot";
    EXPECT_NE(elf.section(".debug_info"), nullptr) << "-g keeps debug information";
}

TEST_F(GuestCc, StripRemovesTheSymbolTable)
{
    write("p.c", "int main(void) { return 0; }\n");
    const auto r = guestCc("-s p.c -o p.elf");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // An image that failed to load would have no .symtab either, but elfAt has already failed the
    // test in that case.
    EXPECT_EQ(elfAt("p.elf").section(".symtab"), nullptr);
}

// With -Werror a single warning from a kit header makes the exit code nonzero, so checking the
// code is enough.
TEST_F(GuestCc, KitHeadersCompileWarningFreeUnderWerror)
{
    write("p.c",
          "#include <ps2/kernel.h>\n#include <ps2/libs.h>\n#include <kit/format.h>\n"
          "#include <string.h>\n#include <stdlib.h>\n#include <stdio.h>\n#include <math.h>\n"
          "int main(void) { char b[16]; kit_snprintf(b, sizeof b, \"%d\", GetThreadId());\n"
          "  return (int)strlen(b) + (int)sqrt(4.0f); }\n");
    const auto r = guestCc("-Wall -Wextra -Werror p.c -o p.elf");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

// One refused command line. The name becomes part of the test's name, so it must be unique and
// made of letters and digits; the message is a fragment looked for anywhere in the output.
struct Refusal {
    const char *name;
    const char *arguments;
    const char *environment;
    const char *message;
};

class GuestCcRefusal : public GuestCc, public ::testing::WithParamInterface<Refusal> {};

// All three inputs are written for every row, and the row's arguments pick among them. Thus
// notes.txt is refused while present on disk, and bad.c gets as far as the compiler, which stops
// at the return without an expression.
TEST_P(GuestCcRefusal, FailsWithAClearMessageAndNoOutput)
{
    write("good.c", "int main(void) { return 0; }\n");
    write("bad.c", "int main(void) { return }\n");
    write("notes.txt", "not a source\n");
    const auto r = guestCc(GetParam().arguments, GetParam().environment);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("guest-cc: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(GetParam().message), std::string::npos) << r.output;
    // This looks for one fixed name, so a new row that gives an output must call it out.elf.
    EXPECT_FALSE(fs::exists(dir / "out.elf"));
}

// absent.c is the one source named here that the test does not write. Only the first row sets an
// environment variable, pointing the compiler prefix at a path that does not exist.
const Refusal kRefusals[] = {
    {"MissingCrossCompiler", "good.c -o out.elf", "VEXRA_GUEST_CROSS=/nonexistent/none-", "scripts/install-deps.sh"},
    {"MissingSource", "absent.c -o out.elf", "", "source file not found: absent.c"},
    {"NoOutput", "good.c", "", "no output given"},
    {"NoSources", "-o out.elf", "", "no source files given"},
    {"UnknownOption", "--frobnicate good.c -o out.elf", "", "unknown option '--frobnicate'"},
    {"UnsupportedInput", "good.c notes.txt -o out.elf", "", "unsupported input 'notes.txt'"},
    {"CompileError", "bad.c -o out.elf", "", "compiling bad.c failed"},
};

INSTANTIATE_TEST_SUITE_P(Refusals, GuestCcRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

// The source compiles, so the failure comes from the link step, where main is missing. The output
// must carry both the linker's own reason and guest-cc's line naming the step.
TEST_F(GuestCc, LinkErrorLeavesNoOutput)
{
    write("nomain.c", "int helper(void) { return 1; }\n");
    const auto r = guestCc("nomain.c -o out.elf");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("undefined reference to `main'"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("guest-cc: linking out.elf failed"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir / "out.elf"));
}

// Asking for help counts as success, although no source or output is given, which the refusal rows
// treat as errors.
TEST_F(GuestCc, HelpDescribesUsage)
{
    const auto r = guestCc("--help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("guest-cc [options] src1.c src2.S ... -o prog.elf"), std::string::npos) << r.output;
}

} // namespace
} // namespace guest_kit_test
