// The block-coverage self-test as the backend runs it on request: when the
// band renderer is created with VELK_GS_PROBAR_BLOQUES beginning with '1',
// one result line on the standard error stream with the counts of its eight
// layouts (3,000 rectangles each, and no block missing from or listed beyond
// the blocks that the rectangles' pixels reach); otherwise no line.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gs/cpu_backend.h"
#include "gs_test_util.h"

namespace {

// The standard error text of creating a backend's band renderer with the
// variable set to value (unset when null).
std::string bandCreationOutput(const char* value) {
  const char* old = std::getenv("VELK_GS_PROBAR_BLOQUES");
  const std::string saved = old ? old : "";
  if (value)
    setenv("VELK_GS_PROBAR_BLOQUES", value, 1);
  else
    unsetenv("VELK_GS_PROBAR_BLOQUES");
  GsTestVram vram;
  GSCpuBackend backend;
  backend.Initialize(vram.data(), kGsVramBytes);
  testing::internal::CaptureStderr();
  backend.setRasterThreads(2);
  const std::string text = testing::internal::GetCapturedStderr();
  if (old)
    setenv("VELK_GS_PROBAR_BLOQUES", saved.c_str(), 1);
  else
    unsetenv("VELK_GS_PROBAR_BLOQUES");
  return text;
}

TEST(GsBlockCoverageLine, ReportsTheRectanglesAndNoMissingOrSurplusBlocksWhenAskedFor) {
  if (kGsUnderThreadSanitizer) GTEST_SKIP() << "the self-test alone, no races to find";
  const std::string line = "[gs:bloques] prueba: 24000 rectangulos, bloques que faltan=0, que sobran=0\n";
  struct Case {
    const char* value;
    bool runs;
  };
  const Case cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"01", false},
                        {"si", false},    {"1", true}, {"10", true}, {"1x", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "VELK_GS_PROBAR_BLOQUES=" << (c.value ? c.value : "(unset)"));
    const std::string text = bandCreationOutput(c.value);
    // The band configuration line comes first in every case.
    EXPECT_EQ(text.rfind("[gs:bandas] 2 hilos, bandas de ", 0), 0u) << text;
    const size_t at = text.find("[gs:bloques]");
    if (!c.runs) {
      EXPECT_EQ(at, std::string::npos) << text;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.substr(at), line);
  }
}

}  // namespace
