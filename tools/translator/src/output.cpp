#include "output.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "emitter.h"

namespace velk::translator {
namespace {

// Compiler settings the generated code relies on are set by the build
// (cmake/TranslatedProgram.cmake); the header repeats nothing of them.
const char* kUnitPrologue =
    "#include \"core/translated_support.h\"\n"
    "\n"
    "namespace vx = velk::translated;\n"
    "\n";

void writeIfChanged(const std::filesystem::path& path, const std::string& text) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream old;
            old << in.rdbuf();
            if (old.str() == text)
                return;
        }
    }
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            throw TranslatorError(path.string() + ": cannot write");
        out << text;
        if (!out)
            throw TranslatorError(path.string() + ": write failed");
    }
    std::filesystem::rename(temporary, path);
}

std::string declaration(uint32_t address) {
    return "void " + hostFunctionName(address) + "(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);\n";
}

std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            out += c;
    }
    return out;
}

} // namespace

OutputSummary writeTranslation(const Program& program, const OutputOptions& options) {
    OutputSummary summary;
    std::filesystem::create_directories(options.directory);
    const std::filesystem::path dir(options.directory);
    const auto& functions = program.functions();

    // Each function's text and size (its reachable instructions).
    struct Emitted {
        std::string text;
        std::set<uint32_t> callees;
        size_t size;
    };
    std::vector<Emitted> emitted;
    size_t total = 0;
    for (const GuestFunctionPlan& f : functions) {
        FunctionEmitter emitter(program, f);
        Emitted e{emitter.emit(), emitter.directCallees(), 0};
        for (bool r : f.reachable)
            e.size += r ? 1 : 0;
        total += e.size;
        for (const TranslationWarning& w : emitter.warnings())
            summary.warnings.push_back(w);
        emitted.push_back(std::move(e));
    }
    for (const TranslationWarning& w : program.warnings())
        summary.warnings.push_back(w);
    summary.functions = functions.size();
    summary.instructions = total;

    // Contiguous runs of functions of about equal size.
    size_t units = options.units;
    if (units == 0)
        units = std::max<size_t>(1, (total + options.unitInstructions - 1) / options.unitInstructions);
    // Function k goes to the unit its first instruction falls in when the
    // total is cut into `units` equal parts.
    std::vector<std::string> bodies(units);
    std::vector<std::set<uint32_t>> declared(units);
    size_t before = 0;
    for (size_t k = 0; k < emitted.size(); ++k) {
        const size_t u = total == 0 ? 0 : std::min(units - 1, before * units / total);
        before += emitted[k].size;
        bodies[u] += emitted[k].text;
        // A definition declares its own function; only direct callees need
        // a declaration ahead of the bodies.
        declared[u].insert(emitted[k].callees.begin(), emitted[k].callees.end());
    }
    std::vector<std::string> unitText(units);
    for (size_t u = 0; u < units; ++u) {
        std::string declarations;
        for (uint32_t a : declared[u])
            declarations += declaration(a);
        char head[256];
        std::snprintf(head, sizeof head, "// Translated from %s by vexra-translate: unit %zu of %zu. Do not edit.\n",
                      options.sourceName.c_str(), u + 1, units);
        unitText[u] = std::string(head) + kUnitPrologue + declarations + "\n" + bodies[u];
    }
    for (size_t u = 0; u < units; ++u) {
        char name[48];
        std::snprintf(name, sizeof name, "guest_unit_%03zu.cpp", u);
        writeIfChanged(dir / name, unitText[u]);
        summary.files.push_back((dir / name).string());
        summary.bytes += unitText[u].size();
    }

    // The registrar: every function under its first address and each resume
    // point, in ascending address order.
    std::ostringstream reg;
    reg << "// Translated from " << options.sourceName << " by vexra-translate: the registrar. Do not edit.\n"
        << "#include \"core/function_table.h\"\n#include \"core/registrar.h\"\n\n"
        << "#include \"core/r5900_context.h\"\n\n";
    for (const GuestFunctionPlan& f : functions)
        reg << declaration(f.begin);
    std::map<uint32_t, uint32_t> entries;
    for (const GuestFunctionPlan& f : functions) {
        entries[f.begin] = f.begin;
        for (uint32_t r : f.resumePoints)
            entries[r] = f.begin;
    }
    summary.entries = entries.size();
    reg << "\nnamespace {\n\nconst GuestFunctionEntry kEntries[] = {\n";
    for (const auto& [address, owner] : entries) {
        char text[96];
        std::snprintf(text, sizeof text, "    {0x%xu, &%s},\n", address, hostFunctionName(owner).c_str());
        reg << text;
    }
    char bounds[200];
    std::snprintf(bounds, sizeof bounds,
                  "};\n\nconst TranslatedProgramInfo kInfo = {\"%s\", 0x%xu, 0x%xu, 0x%xu, %zu, %zu};\n\n",
                  escape(options.sourceName).c_str(), program.elf().entry(), program.tableBase(), program.tableEnd(),
                  functions.size(), entries.size());
    reg << bounds;
    // Replaced-function wrappers for the named functions: pc = ra, then the
    // host handler that bindReplacedGuestFunctions found for the name.
    size_t named = 0;
    std::string namedList;
    for (const GuestFunctionPlan& f : functions) {
        if (f.name.empty())
            continue;
        char text[400];
        std::snprintf(text, sizeof text,
                      "GuestFunction handler_%08x = nullptr;  // %s\n"
                      "void wrapper_%08x(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {\n"
                      "  ctx->pc = ctx->gpr[31].u32[0];\n"
                      "  handler_%08x(rdram, ctx, runtime);\n"
                      "}\n",
                      f.begin, escape(f.name).c_str(), f.begin, f.begin);
        reg << text;
        std::snprintf(text, sizeof text, "    {0x%xu, \"%s\", &wrapper_%08x, &handler_%08x},\n", f.begin,
                      escape(f.name).c_str(), f.begin, f.begin);
        namedList += text;
        ++named;
    }
    reg << "\nconst ReplacedFunctionEntry kNamed[] = {\n" << (named ? namedList : "    {0, \"\", nullptr, nullptr},\n")
        << "};\nconstexpr size_t kNamedCount = " << named << ";\n\n";
    reg << "// Runs during static initialisation, before main.\n"
           "struct Registrar {\n"
           "  Registrar() { registerTranslatedGuestFunctions(); }\n"
           "} registrar;\n\n"
           "}  // namespace\n\n"
           "const TranslatedProgramInfo& translatedProgramInfo() { return kInfo; }\n\n"
           "size_t registerTranslatedGuestFunctions() {\n"
           "  return fillGuestFunctionTable(kInfo.tableBase, kInfo.tableEnd, kEntries,\n"
           "                                sizeof kEntries / sizeof kEntries[0]);\n"
           "}\n\n"
           "size_t bindReplacedGuestFunctions() { return bindReplacedGuestFunctionList(kNamed, kNamedCount); }\n";
    const std::string registrar = reg.str();
    writeIfChanged(dir / "guest_registrar.cpp", registrar);
    summary.files.push_back((dir / "guest_registrar.cpp").string());
    summary.bytes += registrar.size();
    return summary;
}

} // namespace velk::translator
