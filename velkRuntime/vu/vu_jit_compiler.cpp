// compileVuBlock.

#include "vu_jit.h"
#include "vu_block_runner.h"

bool compileVuBlock(VuBlockRunner& runner, VuBlock& block, const VuBlockRunContext& context, unsigned slot,
                    const VuJitOptions& options) {
  (void)runner, (void)context, (void)options;
  block.compiled[slot].tried = 1;
  return false;
}
