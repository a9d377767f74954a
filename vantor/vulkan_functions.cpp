#include "vulkan_functions.h"

#include <dlfcn.h>

#include <mutex>

namespace {

// The process-wide loader handle, opened once under its own once-flag and
// never closed (the driver may keep threads that outlive any one context).
std::once_flag g_loaderOnce;
PFN_vkGetInstanceProcAddr g_getInstanceProcAddr = nullptr;

}  // namespace

bool loadVulkanLoader(VulkanFunctions& out) {
  std::call_once(g_loaderOnce, [] {
    void* module = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!module) return;
    g_getInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(module, "vkGetInstanceProcAddr"));
  });
  if (!g_getInstanceProcAddr) return false;
  out.vkGetInstanceProcAddr = g_getInstanceProcAddr;
  bool ok = true;
#define VANTOR_VK_LOAD(name)                                                             \
  out.name = reinterpret_cast<PFN_##name>(g_getInstanceProcAddr(VK_NULL_HANDLE, #name)); \
  ok = ok && out.name;
  VANTOR_VK_GLOBAL(VANTOR_VK_LOAD)
#undef VANTOR_VK_LOAD
  return ok;
}

bool loadInstanceFunctions(VulkanFunctions& vk, VkInstance instance) {
  bool ok = true;
#define VANTOR_VK_LOAD(name)                                                         \
  vk.name = reinterpret_cast<PFN_##name>(vk.vkGetInstanceProcAddr(instance, #name)); \
  ok = ok && vk.name;
  VANTOR_VK_INSTANCE(VANTOR_VK_LOAD)
#undef VANTOR_VK_LOAD
  return ok;
}

bool loadDeviceFunctions(VulkanFunctions& vk, VkDevice device) {
  bool ok = true;
#define VANTOR_VK_LOAD(name)                                                     \
  vk.name = reinterpret_cast<PFN_##name>(vk.vkGetDeviceProcAddr(device, #name)); \
  ok = ok && vk.name;
  VANTOR_VK_DEVICE(VANTOR_VK_LOAD)
#undef VANTOR_VK_LOAD
  return ok;
}
