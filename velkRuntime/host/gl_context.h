#pragma once
// Internal to velk_host.

namespace velk::host {

// Whether a GL context is current on this thread. GL objects check it before
// deleting their names: a texture destroyed after its window would otherwise
// call into GL with no context, which libepoxy answers by aborting. Without a
// context the names went with it anyway.
bool glContextCurrent();

}  // namespace velk::host
