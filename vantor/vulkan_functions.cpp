#include "vulkan_functions.h"

#include <dlfcn.h>

#include <mutex>

namespace {

// The process-wide loader handle, opened once under its own once-flag and
// never closed (the driver may keep threads that outlive any one context).
std::once_flag g_loaderOnce;
PFN_vkGetInstanceProcAddr g_getInstanceProcAddr = nullptr;

// Looks a function up by its name with `resolve` into its slot: false when
// the loader or driver has none.
template <typename Pointer, typename Resolve>
bool resolveInto(Pointer& slot, const char* name, const Resolve& resolve) {
  slot = reinterpret_cast<Pointer>(resolve(name));
  return slot != nullptr;
}

}  // namespace

// Every function of a list (vulkan_functions.h) through `resolve`.
#define VANTOR_VK_LOAD(name) ok = resolveInto(vk.name, #name, resolve) && ok;

bool loadVulkanLoader(VulkanFunctions& vk) {
  std::call_once(g_loaderOnce, [] {
    void* module = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!module) return;
    g_getInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(module, "vkGetInstanceProcAddr"));
  });
  if (!g_getInstanceProcAddr) return false;
  vk.vkGetInstanceProcAddr = g_getInstanceProcAddr;
  const auto resolve = [](const char* name) { return g_getInstanceProcAddr(VK_NULL_HANDLE, name); };
  bool ok = true;
  VANTOR_VK_GLOBAL(VANTOR_VK_LOAD)
  return ok;
}

bool loadInstanceFunctions(VulkanFunctions& vk, VkInstance instance) {
  const auto resolve = [&](const char* name) { return vk.vkGetInstanceProcAddr(instance, name); };
  bool ok = true;
  VANTOR_VK_INSTANCE(VANTOR_VK_LOAD)
  return ok;
}

bool loadDeviceFunctions(VulkanFunctions& vk, VkDevice device) {
  const auto resolve = [&](const char* name) { return vk.vkGetDeviceProcAddr(device, name); };
  bool ok = true;
  VANTOR_VK_DEVICE(VANTOR_VK_LOAD)
  return ok;
}

#undef VANTOR_VK_LOAD
