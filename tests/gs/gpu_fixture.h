#pragma once
// Shared by the GPU backend's tests: environment settings scoped to a test,
// the bridge built beside the tests, and a backend on it (the tests skip
// where the machine has no Vulkan device).
#include <gtest/gtest.h>

#include "gs/gpu_backend.h"
#include "gs/gpu_backend_impl.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

// Sets environment variables for the life of the object and puts the old
// values back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> settings) {
    for (const auto& [name, value] : settings) {
      const char* old = std::getenv(name);
      m_saved.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : m_saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> m_saved;
};

// A running GPU backend over the real bridge, or a skipped test.
#define GPU_BACKEND(name)                                                                \
  std::string name##_error;                                                              \
  std::unique_ptr<GSGpuBackend> name = createGpuGsBackend(VANTOR_LIBRARY, name##_error); \
  if (!name) GTEST_SKIP() << "no GPU backend here: " << name##_error
