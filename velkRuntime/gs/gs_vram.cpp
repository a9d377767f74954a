// Direct access to GS local memory through the backend.
#include "gs.h"

#include "gs_internal.h"

// Without a backend the result is 0, which a caller cannot tell from a stored pixel of value 0.
uint32_t GS::ReadVram(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  EntryLock lock(*this, "ReadVram");
  return m_backend ? m_backend->ReadVram(psm, bp, bw, x, y) : 0;
}

void GS::WriteVram(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
  EntryLock lock(*this, "WriteVram");
  if (m_backend) m_backend->WriteVram(psm, bp, bw, x, y, value);
}

// False means either that there is no backend or that the backend itself returned false.
bool GS::clearActiveFramebuffer(uint32_t colour) {
  EntryLock lock(*this, "clearActiveFramebuffer");
  if (!m_backend) return false;
  return m_backend->ClearFramebuffer(m_contexts[m_inForce.ctxt ? 1 : 0], colour);
}

bool GS::clearFramebufferContext(int32_t secondContext, uint32_t colour) {
  EntryLock lock(*this, "clearFramebufferContext");
  if (!m_backend) return false;
  // Any nonzero value picks context 1, so 2 or -1 still gives an index of 0 or 1.
  return m_backend->ClearFramebuffer(m_contexts[secondContext ? 1 : 0], colour);
}

uint32_t GS::consumeLocalToHostBytes(uint8_t* dst, uint32_t maxBytes) {
  EntryLock lock(*this, "consumeLocalToHostBytes");
  // A null destination returns 0 before the backend is asked, so this call consumes nothing from
  // it.
  if (!m_backend || !dst) return 0;
  return m_backend->ConsumeLocalToHostBytes(dst, maxBytes);
}

void GS::waitIdle() {
  EntryLock lock(*this, "waitIdle");
  // A pixel read makes a queued backend finish everything before it.
  if (m_backend) (void)m_backend->ReadVram(0, 0, 1, 0, 0);
}
