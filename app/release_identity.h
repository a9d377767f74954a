#pragma once
// The one release whose code this program runs, as the disc checks and the
// window title know it. Our own demo disc carries its own identity (its
// SYSTEM.CNF is written by app/CMakeLists.txt).

namespace velk {

inline constexpr const char* kReleaseBootName = "SLES_913.57";  // BOOT2 file of the European PAL release
inline constexpr const char* kReleaseSerial = "SLES-91357";
inline constexpr const char* kReleaseVideoMode = "PAL";

}  // namespace velk
