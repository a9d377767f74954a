#pragma once
// The Vulkan entry points the bridge uses, loaded at run time from
// libvulkan.so.1 (nothing links against the loader, so the program still
// starts, and falls back to its software GS, on a machine without Vulkan).
//
// VANTOR_VK_* lists name every function once; VulkanFunctions holds one
// pointer per name, filled by loadVulkanLoader (global level),
// loadInstanceFunctions and loadDeviceFunctions.

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#define VANTOR_VK_GLOBAL(X) \
  X(vkCreateInstance)       \
  X(vkEnumerateInstanceVersion)

#define VANTOR_VK_INSTANCE(X)                 \
  X(vkDestroyInstance)                        \
  X(vkEnumeratePhysicalDevices)               \
  X(vkGetPhysicalDeviceProperties)            \
  X(vkGetPhysicalDeviceFeatures)              \
  X(vkGetPhysicalDeviceQueueFamilyProperties) \
  X(vkGetPhysicalDeviceMemoryProperties)      \
  X(vkCreateDevice)                           \
  X(vkGetDeviceProcAddr)

#define VANTOR_VK_DEVICE(X)         \
  X(vkDestroyDevice)                \
  X(vkGetDeviceQueue)               \
  X(vkDeviceWaitIdle)               \
  X(vkQueueSubmit)                  \
  X(vkCreateBuffer)                 \
  X(vkDestroyBuffer)                \
  X(vkGetBufferMemoryRequirements)  \
  X(vkBindBufferMemory)             \
  X(vkAllocateMemory)               \
  X(vkFreeMemory)                   \
  X(vkMapMemory)                    \
  X(vkUnmapMemory)                  \
  X(vkFlushMappedMemoryRanges)      \
  X(vkInvalidateMappedMemoryRanges) \
  X(vkCreateShaderModule)           \
  X(vkDestroyShaderModule)          \
  X(vkCreatePipelineCache)          \
  X(vkDestroyPipelineCache)         \
  X(vkGetPipelineCacheData)         \
  X(vkCreateComputePipelines)       \
  X(vkDestroyPipeline)              \
  X(vkCreatePipelineLayout)         \
  X(vkDestroyPipelineLayout)        \
  X(vkCreateDescriptorSetLayout)    \
  X(vkDestroyDescriptorSetLayout)   \
  X(vkCreateDescriptorPool)         \
  X(vkDestroyDescriptorPool)        \
  X(vkAllocateDescriptorSets)       \
  X(vkUpdateDescriptorSets)         \
  X(vkCreateCommandPool)            \
  X(vkDestroyCommandPool)           \
  X(vkAllocateCommandBuffers)       \
  X(vkResetCommandBuffer)           \
  X(vkBeginCommandBuffer)           \
  X(vkEndCommandBuffer)             \
  X(vkCmdBindPipeline)              \
  X(vkCmdBindDescriptorSets)        \
  X(vkCmdPushConstants)             \
  X(vkCmdDispatch)                  \
  X(vkCmdPipelineBarrier)           \
  X(vkCmdCopyBuffer)                \
  X(vkCreateFence)                  \
  X(vkDestroyFence)                 \
  X(vkWaitForFences)                \
  X(vkGetFenceStatus)

struct VulkanFunctions {
  PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
#define VANTOR_VK_MEMBER(name) PFN_##name name = nullptr;
  VANTOR_VK_GLOBAL(VANTOR_VK_MEMBER)
  VANTOR_VK_INSTANCE(VANTOR_VK_MEMBER)
  VANTOR_VK_DEVICE(VANTOR_VK_MEMBER)
#undef VANTOR_VK_MEMBER
};

// Opens libvulkan.so.1 once per process (later calls return the first
// answer) and fills the global-level pointers of `out`. False when the loader
// or vkGetInstanceProcAddr is missing.
bool loadVulkanLoader(VulkanFunctions& out);
// False when any listed function is missing.
bool loadInstanceFunctions(VulkanFunctions& vk, VkInstance instance);
bool loadDeviceFunctions(VulkanFunctions& vk, VkDevice device);
