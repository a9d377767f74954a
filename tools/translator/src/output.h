// Writes a translation: the units of host functions, cut to sizes that
// compile in parallel, and the registrar that fills the function table.
// Output is deterministic: the same ELF gives the same bytes. A file whose
// content did not change is not rewritten, so a build recompiles only what
// changed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "program.h"

namespace velk::translator {

struct OutputOptions {
    std::string directory;
    size_t units = 0;            // 0: as many as the size needs (about unitInstructions each)
    size_t unitInstructions = 6000;
    std::string sourceName;      // the ELF's name, for the file headers
};

struct OutputSummary {
    std::vector<std::string> files;  // every file written or kept, in order
    size_t functions = 0;
    size_t entries = 0;
    size_t instructions = 0;
    size_t bytes = 0;
    std::vector<TranslationWarning> warnings;
};

OutputSummary writeTranslation(const Program& program, const OutputOptions& options);

} // namespace velk::translator
