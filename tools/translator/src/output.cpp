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
        const std::string head = "// Translated from " + commentText(options.sourceName) + " by vexra-translate: unit " +
                                 std::to_string(u + 1) + " of " + std::to_string(units) + ". Do not edit.\n";
        unitText[u] = head + kUnitPrologue + declarations + "\n" + bodies[u];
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
    reg << "// Translated from " << commentText(options.sourceName) << " by vexra-translate: the registrar. Do not edit.\n"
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
    for (const auto& [address, owner] : entries)
        reg << "    {" << hexLiteral(address) << ", &" << hostFunctionName(owner) << "},\n";
    reg << "};\n\nconst TranslatedProgramInfo kInfo = {" << stringLiteral(options.sourceName) << ", "
        << hexLiteral(program.elf().entry()) << ", " << hexLiteral(program.tableBase()) << ", "
        << hexLiteral(program.tableEnd()) << ", " << functions.size() << ", " << entries.size() << "};\n\n";
    // Replaced-function wrappers for the named functions: pc = ra, then the
    // host handler that bindReplacedGuestFunctions found for the name. Each
    // entry also names the function's own translation, which
    // unbindReplacedGuestFunctions puts back.
    size_t named = 0;
    std::string namedList;
    for (const GuestFunctionPlan& f : functions) {
        if (f.name.empty())
            continue;
        char id[16];
        std::snprintf(id, sizeof id, "%08x", f.begin);
        reg << "GuestFunction handler_" << id << " = nullptr;  // " << commentText(f.name) << "\n"
            << "void wrapper_" << id << "(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {\n"
            << "  ctx->pc = ctx->gpr[31].u32[0];\n"
            << "  handler_" << id << "(rdram, ctx, runtime);\n"
            << "}\n";
        namedList += "    {" + hexLiteral(f.begin) + ", " + stringLiteral(f.name) + ", &wrapper_" + id + ", &handler_" +
                     id + ", &" + hostFunctionName(f.begin) + "},\n";
        ++named;
    }
    reg << "\nconst ReplacedFunctionEntry kNamed[] = {\n" << (named ? namedList : "    {0, \"\", nullptr, nullptr, nullptr},\n")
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
           "size_t bindReplacedGuestFunctions() { return bindReplacedGuestFunctionList(kNamed, kNamedCount); }\n"
           "size_t unbindReplacedGuestFunctions() { return unbindReplacedGuestFunctionList(kNamed, kNamedCount); }\n";
    const std::string registrar = reg.str();
    writeIfChanged(dir / "guest_registrar.cpp", registrar);
    summary.files.push_back((dir / "guest_registrar.cpp").string());
    summary.bytes += registrar.size();
    return summary;
}

} // namespace velk::translator
