// vexra-translate: an R5900 ELF in, C++ translation units and the registrar out.
//
//   vexra-translate <program.elf> -o <output-dir> [--units N] [--name TEXT] [--quiet]
//
// --units N    write exactly N units (a build that lists its sources in
//              advance needs a fixed count); default: one per ~6000 instructions
// --name TEXT  the name recorded in the output (default: the ELF's file name)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "elf_image.h"
#include "output.h"
#include "program.h"

using namespace velk::translator;

namespace {

int usage() {
    std::fprintf(stderr, "usage: vexra-translate <program.elf> -o <output-dir> [--units N] [--name TEXT] [--quiet]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string input, output, name;
    size_t units = 0;
    bool quiet = false;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "-o" && a + 1 < argc) {
            output = argv[++a];
        } else if (arg == "--units" && a + 1 < argc) {
            char* end = nullptr;
            const unsigned long n = std::strtoul(argv[++a], &end, 10);
            if (!end || *end != 0 || n == 0 || n > 100000)
                return usage();
            units = n;
        } else if (arg == "--name" && a + 1 < argc) {
            name = argv[++a];
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (!arg.empty() && arg[0] != '-' && input.empty()) {
            input = arg;
        } else {
            return usage();
        }
    }
    if (input.empty() || output.empty())
        return usage();
    try {
        const auto start = std::chrono::steady_clock::now();
        const ElfImage elf = ElfImage::load(input);
        const Program program(elf);
        OutputOptions options;
        options.directory = output;
        options.units = units;
        options.sourceName = name.empty() ? std::filesystem::path(input).filename().string() : name;
        const OutputSummary summary = writeTranslation(program, options);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        size_t shown = 0;
        for (const TranslationWarning& w : summary.warnings) {
            if (shown++ < 20)
                std::fprintf(stderr, "vexra-translate: warning: 0x%x: %s\n", w.address, w.text.c_str());
        }
        if (summary.warnings.size() > 20)
            std::fprintf(stderr, "vexra-translate: %zu more warnings\n", summary.warnings.size() - 20);
        if (!quiet)
            std::printf("vexra-translate: %s: %zu functions, %zu table entries, %zu instructions, "
                        "%zu units, %zu bytes of C++, table 0x%x..0x%x, %.3f s\n",
                        options.sourceName.c_str(), summary.functions, summary.entries, summary.instructions,
                        summary.files.size() - 1, summary.bytes, program.tableBase(), program.tableEnd(), seconds);
        return 0;
    } catch (const TranslatorError& e) {
        std::fprintf(stderr, "vexra-translate: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vexra-translate: %s: %s\n", input.c_str(), e.what());
        return 1;
    }
}
