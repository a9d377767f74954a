#pragma once
// The alternate signal stack of a runtime thread.
//
// A fault handler (the crash report) runs on the faulting thread. When that
// thread overflowed its stack, the handler has no stack of its own to run on
// unless the thread was given an alternate one, and the alternate stack
// (sigaltstack) is per thread: every thread that runs guest code, a device
// model or a renderer calls installThreadSignalStack() first. Header-only, so
// that every unit that starts a thread can use it without a link dependency.

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace velk {
namespace detail {

inline constexpr size_t kAlternateStackBytes = 64 * 1024;

// One per thread, released by the thread's own exit (thread_local).
struct ThreadSignalStack {
  void* mapping = nullptr;
  size_t mappingBytes = 0;

  void install() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // has one
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t bytes = kAlternateStackBytes + page;
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    // The lowest page stays inaccessible: a handler that overflows the
    // alternate stack faults there instead of writing over other memory.
    ::mprotect(memory, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = kAlternateStackBytes;
    if (::sigaltstack(&stack, nullptr) != 0) {
      ::munmap(memory, bytes);
      return;
    }
    mapping = memory;
    mappingBytes = bytes;
  }

  ~ThreadSignalStack() {
    if (!mapping) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(mapping, mappingBytes);
  }
};

}  // namespace detail

// Gives the calling thread its own alternate signal stack (64 KiB with a
// guard page below it), once; it is released when the thread ends. A thread
// that already has one (the main thread's, set by the crash filter) keeps it.
inline void installThreadSignalStack() {
  thread_local detail::ThreadSignalStack stack;
  if (!stack.mapping) stack.install();
}

}  // namespace velk
