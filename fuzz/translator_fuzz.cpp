// The translator's front end on any bytes: ElfImage parses or refuses with
// its TranslatorError, the analysed Program is built, and the output writer
// writes the translation. A comment line of the output never ends with a
// backslash (the compiler would join the next line to the comment).
#include "elf_image.h"
#include "fuzz_support.h"
#include "output.h"
#include "program.h"

#include <sstream>

namespace fs = std::filesystem;
using namespace velk::translator;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  try {
    const ElfImage elf = ElfImage::parse(file, "fuzz.elf");
    const Program program(elf);
    const fs::path out = vexra_fuzz::scratch() / "translation";
    std::error_code ignored;
    fs::remove_all(out, ignored);
    OutputOptions options;
    options.directory = out.string();
    options.units = 1;
    options.sourceName = "fuzz.elf";
    const OutputSummary summary = writeTranslation(program, options);
    for (const std::string& written : summary.files) {
      std::istringstream text(vexra_fuzz::readFile(written));
      std::string line;
      while (std::getline(text, line)) {
        const size_t comment = line.find("//");
        FUZZ_CHECK(comment == std::string::npos || line.empty() || line.back() != '\\', written + ": " + line);
      }
    }
  } catch (const TranslatorError&) {
    // a refused ELF: one clear message
  }
  return 0;
}
