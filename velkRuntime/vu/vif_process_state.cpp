// The one instance of the VIF interpreters' process-wide state.

#include "vif_process_state.h"

VifProcessState& vifProcessState() {
  static VifProcessState state;
  return state;
}

void resetVifProcessState() { vifProcessState() = VifProcessState{}; }
