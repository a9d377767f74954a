// A stand-in bridge library for the loader's refusals: every function does
// nothing; FAKE_VERSION is what pgs_api_version answers, and
// FAKE_WITHOUT_STATS leaves pgs_get_stats out.
#include "vantor/pgs.h"

// C linkage keeps the names unmangled, so a lookup by plain name finds them, and default
// visibility exports them even from a build that hides its symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// FAKE_VERSION has no default here, so a build that leaves it undefined does not compile.
FAKE_EXPORT int32_t pgs_api_version(void) { return FAKE_VERSION; }
// Yields no context and writes nothing through the char pointer, so the caller's buffer keeps what
// it held.
FAKE_EXPORT PgsContext* pgs_create(const PgsCreateInfo*, char*, uint64_t) { return nullptr; }
FAKE_EXPORT void pgs_destroy(PgsContext*) {}
FAKE_EXPORT const char* pgs_device_name(PgsContext*) { return ""; }
FAKE_EXPORT void pgs_get_device_identity(PgsContext*, PgsDeviceIdentity*) {}
FAKE_EXPORT uint64_t pgs_get_pipeline_cache_size(PgsContext*) { return 0; }
// The size pointer is left unwritten, so the null result does not come with a zero length.
FAKE_EXPORT const void* pgs_get_pipeline_cache(PgsContext*, uint64_t*) { return nullptr; }
FAKE_EXPORT void pgs_gif_transfer(PgsContext*, uint32_t, const void*, uint64_t) {}
FAKE_EXPORT void pgs_write_register(PgsContext*, uint32_t, uint64_t) {}
FAKE_EXPORT void pgs_reset_gif_path(PgsContext*, uint32_t) {}
FAKE_EXPORT void pgs_flush(PgsContext*) {}
FAKE_EXPORT const void* pgs_map_vram_read(PgsContext*, uint64_t, uint64_t) { return nullptr; }
FAKE_EXPORT void* pgs_map_vram_write(PgsContext*, uint64_t, uint64_t) { return nullptr; }
FAKE_EXPORT void pgs_end_vram_write(PgsContext*, uint64_t, uint64_t) {}
FAKE_EXPORT void pgs_read_transfer_fifo(PgsContext*, void*, uint32_t) {}
FAKE_EXPORT int32_t pgs_vsync(PgsContext*, const PgsPrivRegs*, int32_t, uint32_t) { return 0; }
FAKE_EXPORT int32_t pgs_vsync_composed(PgsContext*, const PgsPrivRegs*, int32_t, uint32_t, const PgsComposeInfo*) {
  return 0;
}
FAKE_EXPORT int32_t pgs_get_frame(PgsContext*, int32_t, PgsFrame*) { return 0; }
#ifndef FAKE_WITHOUT_STATS
// With FAKE_WITHOUT_STATS defined the symbol is absent from the library, so looking it up by name
// fails whatever FAKE_VERSION is.
FAKE_EXPORT void pgs_get_stats(PgsContext*, PgsStats*) {}
#endif
FAKE_EXPORT uint32_t pgs_set_quality(PgsContext*, uint32_t, uint32_t) { return 1; }
FAKE_EXPORT uint32_t pgs_get_super_sampling(PgsContext*) { return 1; }
