// controles.ini of any text, read over the built-in controls as the program
// reads it, then checked as at start-up: every binding the parser keeps names
// an input the parser itself reads back the same, and every control number
// is one of the 24.
#include "fuzz_support.h"
#include "input/input.h"

using namespace velk::input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ControlsConfig config = defaultControls();
  std::vector<std::string> messages;
  parseControls(text, config, messages);
  validateControls(config, false, messages);
  for (const PlayerControls& player : config.players) {
    for (const std::vector<PadBinding>& list : player.bindings) {
      for (const PadBinding& binding : list) {
        PadBinding again;
        FUZZ_CHECK(parseInputName(binding.text, again), binding.text);
        FUZZ_CHECK(again.kind == binding.kind && again.code == binding.code && again.mode == binding.mode,
                   binding.text);
      }
    }
  }
  return 0;
}
