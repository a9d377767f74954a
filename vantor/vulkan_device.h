#pragma once
// VulkanDevice: the bridge's own small Vulkan layer. One instance, the first
// physical device with a compute queue, one logical device and queue, the
// pipeline cache, a command pool, and the few kinds of object the bridge
// makes: host-visible buffers and compute programs.
//
// Threading: one thread at a time calls everything here, except the pipeline
// cache, which cacheSize/serialiseCache and program creation share under
// cacheLock (the program's cache saver reads the cache from its own thread).

#include "vulkan_functions.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct PgsDeviceIdentity;

struct VulkanBuffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint8_t* mapped = nullptr;  // persistently mapped (every bridge buffer is host-visible)
  uint64_t size = 0;
  bool coherent = true;
};

// A compute pipeline over storage buffers of set 0.
struct ComputeProgram {
  VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  explicit operator bool() const { return pipeline != VK_NULL_HANDLE; }
};

enum class FenceWait { Signalled, NotYet, Lost };

// Records one global memory barrier.
void memoryBarrier(const VulkanFunctions& vk, VkCommandBuffer commands, VkAccessFlags srcAccess,
                   VkAccessFlags dstAccess, VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage);

// How a fence is waited for: polled, or waited for without limit. A CPU
// device under load can take many seconds over one submission; only the
// driver saying the device is lost gives up.
enum class FenceMode { Poll, Block };

class VulkanDevice {
 public:
  VulkanDevice() = default;
  ~VulkanDevice();
  VulkanDevice(const VulkanDevice&) = delete;
  VulkanDevice& operator=(const VulkanDevice&) = delete;

  // Instance, device, queue and command pool. False leaves nothing behind.
  bool create();
  // The pipeline cache, from a blob or empty; false when the device has none.
  bool createPipelineCache(const void* blob, size_t bytes);

  const std::string& deviceName() const { return m_name; }
  // The device is the CPU itself (a software renderer).
  bool onTheCpu() const { return m_properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU; }
  // 64-bit floats in shaders (the drawing program needs them; enabled when offered).
  bool hasFloat64() const { return m_float64; }
  // The largest storage buffer a program may address.
  uint64_t maxStorageBufferBytes() const { return m_properties.limits.maxStorageBufferRange; }
  uint64_t maxUniformBufferBytes() const { return m_properties.limits.maxUniformBufferRange; }
  void identity(PgsDeviceIdentity& out) const;

  // Pipeline cache (any thread, under cacheLock).
  uint64_t cacheSize();
  // Serialises `expected` bytes into out; false when the cache changed size
  // meanwhile (the caller asks again) or has none.
  bool serialiseCache(uint8_t* out, uint64_t expected);

  // usage: VkBufferUsageFlags. Host-visible, mapped; false on failure.
  bool createBuffer(VulkanBuffer& out, uint64_t size, VkBufferUsageFlags usage);
  void destroyBuffer(VulkanBuffer& buffer);
  // Makes host writes visible to the device (non-coherent memory only).
  void flushBuffer(const VulkanBuffer& buffer, uint64_t offset, uint64_t size);
  // Makes device writes visible to host reads (non-coherent memory only).
  void invalidateBuffer(const VulkanBuffer& buffer);

  // kinds: one VkDescriptorType per binding 0, 1, ...; constants: the
  // program's 32-bit specialisation constants 0, 1, ... (none when empty);
  // counts: each binding's number of descriptors (1 where not given).
  ComputeProgram createProgram(const uint32_t* spirv, size_t bytes, const std::vector<VkDescriptorType>& kinds,
                               uint32_t pushBytes, const std::vector<uint32_t>& constants = {},
                               const std::vector<uint32_t>& counts = {});
  void destroyProgram(ComputeProgram& program);
  // Another pipeline of the program's code and layout, with other
  // specialisation constants (its descriptor sets serve it too); null on
  // failure.
  VkPipeline createPipeline(const ComputeProgram& program, const uint32_t* spirv, size_t bytes,
                            const std::vector<uint32_t>& constants);
  void destroyPipeline(VkPipeline& pipeline);

  VkCommandBuffer allocateCommandBuffer();
  VkDescriptorSet allocateSet(const ComputeProgram& program);
  VkFence createFence();
  void destroyFence(VkFence& fence);
  // Polls or blocks (FenceMode); a lost device answers Lost and counts as
  // lost from then on. A blocking wait asks the driver again every
  // waitSliceNs until the fence is signalled, for at most a limit in all:
  // a driver that hangs without ever reporting a lost device would otherwise
  // hold the caller for good, so past the limit the device counts as lost.
  FenceWait waitFence(VkFence fence, FenceMode mode);
  void setWaitSlice(uint64_t nanoseconds) { m_waitSliceNs = nanoseconds; }
  void setWaitLimit(uint64_t nanoseconds) { m_waitLimitNs = nanoseconds; }
  // A graphics card finishes a frame's work in milliseconds: 10 s is a hang.
  // A device that is the CPU (lavapipe) drawing super-sampled at double
  // resolution on a machine loaded with other work has been seen to take
  // more than 20 s over one submission: it gets two minutes.
  static constexpr uint64_t kWaitLimitNs = 10'000'000'000ull;
  static constexpr uint64_t kCpuWaitLimitNs = 120'000'000'000ull;
  // A driver that hangs, for trying out what follows (VEXRA_GS_GPU_COLGAR):
  // from now on no fence signals and the driver's own idle wait never
  // returns, as with a real hung driver that does not report the loss; a
  // blocking fence wait gives up after kHungWaitLimitNs.
  static constexpr uint64_t kHungWaitLimitNs = 2'000'000'000ull;
  void hang();
  bool hung() const { return m_hung; }
  bool submit(VkCommandBuffer commands, VkFence fence);
  // Returns once everything submitted has finished, within the wait limit
  // (past it the device counts as lost); a lost device is not waited for.
  void waitIdle();
  bool lost() const { return m_lost; }

  const VulkanFunctions& vk() const { return m_vk; }
  VkDevice device() const { return m_device; }

 private:
  int32_t memoryType(uint32_t typeBits, VkMemoryPropertyFlags wanted) const;
  bool allocate(VkMemoryRequirements needs, VkMemoryPropertyFlags wanted, VkDeviceMemory& out, bool* coherent);

  VulkanFunctions m_vk;
  VkInstance m_instance = VK_NULL_HANDLE;
  VkPhysicalDevice m_physical = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties m_properties{};
  VkPhysicalDeviceMemoryProperties m_memory{};
  VkDevice m_device = VK_NULL_HANDLE;
  VkQueue m_queue = VK_NULL_HANDLE;
  uint32_t m_queueFamily = 0;
  VkCommandPool m_commandPool = VK_NULL_HANDLE;
  VkDescriptorPool m_descriptorPool = VK_NULL_HANDLE;
  std::string m_name;
  bool m_lost = false;
  bool m_hung = false;
  uint64_t m_waitSliceNs = 1'000'000'000ull;
  uint64_t m_waitLimitNs = 0;  // 0: by the kind of device
  bool m_float64 = false;

  std::mutex m_cacheLock;  // m_cache and its use by pipeline creation
  VkPipelineCache m_cache = VK_NULL_HANDLE;
};
