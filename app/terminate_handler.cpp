/*
 * Writes the exception that ended the program to standard error, then aborts.
 */
#include "crash_filter.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <system_error>

namespace velk {

void terminateHandler() {
  std::cerr << "[terminate] unhandled exception" << std::endl;
  const std::exception_ptr current = std::current_exception();
  // Null when, say, a joinable thread was destroyed; rethrowing null is undefined.
  if (!current) return;
  try {
    // Rethrown to learn its type; system_error derives from std::exception, so it is caught first.
    std::rethrow_exception(current);
  } catch (const std::system_error& error) {
    std::cerr << "[terminate] std::system_error code=" << error.code().value()
              << " category=" << error.code().category().name() << " message=" << error.what() << std::endl;
  } catch (const std::exception& error) {
    std::cerr << "[terminate] std::exception: " << error.what() << std::endl;
  } catch (...) {
    std::cerr << "[terminate] non-std exception" << std::endl;
  }
}

void onTerminate() {
  terminateHandler();
  // A terminate handler must not return.
  std::abort();
}

}  // namespace velk
