# Sourced by the sanitized-* scripts: configures (once) a sanitizer build tree.
# Several scripts share one tree (build-tsan, build-sanitize), so they must all
# configure it alike, whichever of them runs first.
#   configure_sanitized_tree <build folder> <address+undefined | thread>
configure_sanitized_tree() {
  local build="$1" sanitize="$2"
  [ -f "$build/build.ninja" ] && return 0
  # Compressed debug sections keep the tree small (its programs carry the
  # whole runtime each).
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVEXRA_SANITIZE="$sanitize" -DVEXRA_BENCH=OFF -DVEXRA_WERROR=OFF \
    -DCMAKE_EXE_LINKER_FLAGS=-Wl,--compress-debug-sections=zlib \
    -DCMAKE_SHARED_LINKER_FLAGS=-Wl,--compress-debug-sections=zlib
}
