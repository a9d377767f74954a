/*
 * Answers scan-out and transfer-state requests by resetting the caller's record and returning it.
 */
#include "gs_null_backend.h"

GsDisplayFrame* GsNullBackend::ScanOutFrame(GsDisplayFrame* out, const GsDisplayRequest&) {
  *out = GsDisplayFrame{};
  return out;
}

GsTransferState* GsNullBackend::GetTransferState(GsTransferState* out) {
  *out = GsTransferState{};
  return out;
}
