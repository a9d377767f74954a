/*
 * Brings up a Vulkan compute device and makes, submits and waits for the objects compute work
 * needs. Control starts in create, which fills m_vk one level at a time and picks the GPU;
 * buffers, programs, command buffers, sets and fences then come from that device, and work goes
 * through submit and is collected with waitFence. The shared state that matters most is m_lost:
 * once set it is not cleared, waits and submissions then refuse at once, and the destroy calls
 * forget their handles without touching the driver. The pipeline cache has its own lock, because
 * it may be read while a pipeline is being compiled.
 */
#include "vulkan_device.h"

#include "vantor/pgs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Enough sets for the three readback slots (two scan sets and one
// composition set each) and the drawing program's two upload areas, with
// room to spare.
constexpr uint32_t kDescriptorSets = 32;

// The hung driver of VulkanDevice::hang: fences never signal, and the
// driver's idle wait never returns.
VKAPI_ATTR VkResult VKAPI_CALL hungFenceStatus(VkDevice, VkFence) { return VK_NOT_READY; }

// Sleeps for the whole timeout, as a real wait on an unsignalled fence would. waitFence loops on
// this call, so returning at once would make it spin on the CPU until its limit ran out.
VKAPI_ATTR VkResult VKAPI_CALL hungWaitForFences(VkDevice, uint32_t, const VkFence*, VkBool32, uint64_t timeout) {
  std::this_thread::sleep_for(std::chrono::nanoseconds(timeout));
  return VK_TIMEOUT;
}

// waitIdle goes through a fence first, so it gets here only when it cannot create that fence.
VKAPI_ATTR VkResult VKAPI_CALL hungDeviceWaitIdle(VkDevice) {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

// Buffers, programs and fences must be given back before this runs, since the device does not keep
// track of them. Command buffers and descriptor sets need no such care: they go with their pools.
VulkanDevice::~VulkanDevice() {
  // A lost device is left as it is, with everything made on it (every
  // destroy below leaves it alone too): a driver that hangs without
  // reporting the loss may never finish its work, so waiting for it could
  // hang the caller (the GS handing its work to the software GS) for good,
  // and freeing what that work still uses could bring the driver down. It
  // costs its memory once, for the rest of the run.
  if (m_device) waitIdle();
  // Tested after the wait and not before, because waitIdle itself marks the device lost when its
  // limit passes.
  if (m_lost) return;
  if (m_device) {
    // Children go before the device and the device before the instance, the order Vulkan demands.
    // The null tests let a create that stopped halfway be torn down here too.
    if (m_cache) m_vk.vkDestroyPipelineCache(m_device, m_cache, nullptr);
    if (m_descriptorPool) m_vk.vkDestroyDescriptorPool(m_device, m_descriptorPool, nullptr);
    if (m_commandPool) m_vk.vkDestroyCommandPool(m_device, m_commandPool, nullptr);
    m_vk.vkDestroyDevice(m_device, nullptr);
  }
  if (m_instance) m_vk.vkDestroyInstance(m_instance, nullptr);
}

// The order is forced: each level of function pointers is looked up through the handle made by the
// level before it, so the instance comes before its functions, and the device before the device
// functions. A false return leaves the handles made so far in the members, for the destructor to
// release.
bool VulkanDevice::create() {
  if (!loadVulkanLoader(m_vk)) return false;
  uint32_t apiVersion = VK_API_VERSION_1_0;
  if (m_vk.vkEnumerateInstanceVersion) m_vk.vkEnumerateInstanceVersion(&apiVersion);
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "vantor";
  app.pEngineName = "vantor";
  // Asks for 1.1 at most, whatever the loader offers: a 1.3 loader gives 1.1 here, a 1.0 loader
  // gives 1.0.
  app.apiVersion = apiVersion >= VK_API_VERSION_1_1 ? VK_API_VERSION_1_1 : VK_API_VERSION_1_0;
  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  if (m_vk.vkCreateInstance(&info, nullptr, &m_instance) != VK_SUCCESS) {
    // The handle is not defined after a failed call, and the destructor decides by its value.
    m_instance = VK_NULL_HANDLE;
    return false;
  }
  if (!loadInstanceFunctions(m_vk, m_instance)) return false;

  uint32_t count = 0;
  m_vk.vkEnumeratePhysicalDevices(m_instance, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  if (count) m_vk.vkEnumeratePhysicalDevices(m_instance, &count, devices.data());
  // A real GPU before a software device; within a kind, the first listed.
  int bestRank = -1;
  // Each device stands for itself with its first compute family, hence the break below. Given a
  // CPU device (0), an integrated GPU (2) and two discrete ones (3, 3), the choice moves up three
  // times and stays on the first discrete GPU, because an equal rank does not replace it.
  for (VkPhysicalDevice candidate : devices) {
    VkPhysicalDeviceProperties properties;
    m_vk.vkGetPhysicalDeviceProperties(candidate, &properties);
    uint32_t families = 0;
    m_vk.vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, nullptr);
    std::vector<VkQueueFamilyProperties> familyList(families);
    m_vk.vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, familyList.data());
    for (uint32_t f = 0; f < families; ++f) {
      if (!(familyList[f].queueFlags & VK_QUEUE_COMPUTE_BIT)) continue;
      // Virtual GPUs and devices of unknown type get 1, above a software device but below known
      // hardware.
      const int rank = properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU     ? 3
                       : properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU ? 2
                       : properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU            ? 0
                                                                                         : 1;
      // Starting from -1 lets a CPU device of rank 0 be chosen when nothing better is listed.
      if (rank > bestRank) {
        bestRank = rank;
        m_physical = candidate;
        m_properties = properties;
        m_queueFamily = f;
      }
      break;
    }
  }
  // Reached with no device listed, or with none that has a compute queue family.
  if (!m_physical) return false;
  m_vk.vkGetPhysicalDeviceMemoryProperties(m_physical, &m_memory);

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue.queueFamilyIndex = m_queueFamily;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  VkPhysicalDeviceFeatures offered{};
  m_vk.vkGetPhysicalDeviceFeatures(m_physical, &offered);
  // Starts with every feature off and copies over just the one the shaders may use. Asking for a
  // feature that is not offered would make vkCreateDevice fail.
  VkPhysicalDeviceFeatures enabled{};
  enabled.shaderFloat64 = offered.shaderFloat64;
  VkDeviceCreateInfo deviceInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  deviceInfo.queueCreateInfoCount = 1;
  deviceInfo.pQueueCreateInfos = &queue;
  deviceInfo.pEnabledFeatures = &enabled;
  if (m_vk.vkCreateDevice(m_physical, &deviceInfo, nullptr, &m_device) != VK_SUCCESS) {
    m_device = VK_NULL_HANDLE;
    return false;
  }
  if (!loadDeviceFunctions(m_vk, m_device)) return false;
  m_float64 = enabled.shaderFloat64 == VK_TRUE;
  m_vk.vkGetDeviceQueue(m_device, m_queueFamily, 0, &m_queue);

  VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // Lets one command buffer be reset and recorded again while others from the same pool are still
  // in use.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = m_queueFamily;
  if (m_vk.vkCreateCommandPool(m_device, &pool, nullptr, &m_commandPool) != VK_SUCCESS) return false;

  // The pool's totals are shared by its sets: 160 storage, 64 uniform and 256 dynamic uniform
  // descriptors for 32 sets. A program with more bindings or larger counts draws more from them,
  // so these factors must grow along with the layouts. Without the free-set flag, sets stay taken
  // until the pool is destroyed.
  const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 5 * kDescriptorSets},
                                        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2 * kDescriptorSets},
                                        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 8 * kDescriptorSets}};
  VkDescriptorPoolCreateInfo descriptors{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  descriptors.maxSets = kDescriptorSets;
  descriptors.poolSizeCount = 3;
  descriptors.pPoolSizes = sizes;
  if (m_vk.vkCreateDescriptorPool(m_device, &descriptors, nullptr, &m_descriptorPool) != VK_SUCCESS) return false;
  m_name = m_properties.deviceName;
  return true;
}

// Needs a device from create. On false, m_cache stays null and pipelines can still be made, just
// without a cache.
bool VulkanDevice::createPipelineCache(const void* blob, size_t bytes) {
  std::lock_guard<std::mutex> lock(m_cacheLock);
  VkPipelineCacheCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
  // A null blob forces the size to 0, since a size without data is not valid.
  info.initialDataSize = blob ? bytes : 0;
  info.pInitialData = blob;
  if (m_vk.vkCreatePipelineCache(m_device, &info, nullptr, &m_cache) == VK_SUCCESS) return true;
  // A blob the driver refuses outright: start empty rather than without a cache.
  info.initialDataSize = 0;
  info.pInitialData = nullptr;
  if (m_vk.vkCreatePipelineCache(m_device, &info, nullptr, &m_cache) == VK_SUCCESS) return true;
  m_cache = VK_NULL_HANDLE;
  return false;
}

void VulkanDevice::identity(PgsDeviceIdentity& out) const {
  out.vendorID = m_properties.vendorID;
  out.deviceID = m_properties.deviceID;
  out.driverVersion = m_properties.driverVersion;
  std::memcpy(out.pipelineCacheUUID, m_properties.pipelineCacheUUID, 16);
}

// A null data pointer makes the driver report the size instead of copying. The lock is dropped on
// return, so the answer can be out of date by the time serialiseCache is called. 0 stands for no
// cache as well as for a failed query.
uint64_t VulkanDevice::cacheSize() {
  std::lock_guard<std::mutex> lock(m_cacheLock);
  if (!m_cache) return 0;
  size_t size = 0;
  if (m_vk.vkGetPipelineCacheData(m_device, m_cache, &size, nullptr) != VK_SUCCESS) return 0;
  return size;
}

// If the cache has grown, say from an expected 1000 bytes to 1200, the driver answers
// VK_INCOMPLETE; if it has shrunk, size comes back smaller. Both give false, and out may already
// be partly written, so its contents count only on true.
bool VulkanDevice::serialiseCache(uint8_t* out, uint64_t expected) {
  std::lock_guard<std::mutex> lock(m_cacheLock);
  if (!m_cache || expected == 0) return false;
  size_t size = expected;
  const VkResult result = m_vk.vkGetPipelineCacheData(m_device, m_cache, &size, out);
  if (result != VK_SUCCESS || size != expected) return false;
  return true;
}

// Bit i of typeBits allows memory type i: with typeBits 0b1010 only types 1 and 3 are looked at.
// The first allowed type that has all the wanted flags wins, even if it has others besides.
int32_t VulkanDevice::memoryType(uint32_t typeBits, VkMemoryPropertyFlags wanted) const {
  for (uint32_t i = 0; i < m_memory.memoryTypeCount; ++i)
    if ((typeBits & (1u << i)) && (m_memory.memoryTypes[i].propertyFlags & wanted) == wanted) return int32_t(i);
  return -1;
}

bool VulkanDevice::allocate(VkMemoryRequirements needs, VkMemoryPropertyFlags wanted, VkDeviceMemory& out,
                            bool* coherent) {
  // Coherent memory is tried first because it spares the flush and invalidate calls; plain wanted
  // memory is the fallback.
  int32_t type = memoryType(needs.memoryTypeBits, wanted | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  if (type < 0) type = memoryType(needs.memoryTypeBits, wanted);
  if (type < 0) return false;
  // Read from the type really chosen, because flushBuffer and invalidateBuffer skip their work on
  // the strength of this flag.
  if (coherent) *coherent = m_memory.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  info.allocationSize = needs.size;
  info.memoryTypeIndex = uint32_t(type);
  return m_vk.vkAllocateMemory(m_device, &info, nullptr, &out) == VK_SUCCESS;
}

// Whatever out held is destroyed first, so a buffer can be remade in place, but the device must
// have finished with the old one. The size must be above zero. Each buffer gets a memory
// allocation of its own, bound at offset 0 and mapped until destroyBuffer.
bool VulkanDevice::createBuffer(VulkanBuffer& out, uint64_t size, VkBufferUsageFlags usage) {
  destroyBuffer(out);
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (m_vk.vkCreateBuffer(m_device, &info, nullptr, &out.buffer) != VK_SUCCESS) {
    out.buffer = VK_NULL_HANDLE;
    return false;
  }
  VkMemoryRequirements needs;
  m_vk.vkGetBufferMemoryRequirements(m_device, out.buffer, &needs);
  // Kept in a local until mapping has succeeded, so that destroyBuffer on the failure path does
  // not unmap memory that was never mapped.
  void* mapped = nullptr;
  if (!allocate(needs, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, out.memory, &out.coherent) ||
      m_vk.vkBindBufferMemory(m_device, out.buffer, out.memory, 0) != VK_SUCCESS ||
      m_vk.vkMapMemory(m_device, out.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
    destroyBuffer(out);
    return false;
  }
  out.mapped = static_cast<uint8_t*>(mapped);
  out.size = size;
  return true;
}

// Nothing here waits for the device, so work that uses the buffer must have finished. The struct
// is reset at the end, which makes a second call harmless.
void VulkanDevice::destroyBuffer(VulkanBuffer& buffer) {
  if (m_lost) {  // left to the device (~VulkanDevice)
    buffer = VulkanBuffer{};
    return;
  }
  if (buffer.mapped) m_vk.vkUnmapMemory(m_device, buffer.memory);
  if (buffer.buffer) m_vk.vkDestroyBuffer(m_device, buffer.buffer, nullptr);
  if (buffer.memory) m_vk.vkFreeMemory(m_device, buffer.memory, nullptr);
  buffer = VulkanBuffer{};
}

// Vulkan wants the range on nonCoherentAtomSize boundaries, so it is widened at both ends. With an
// atom of 64, offset 100 and size 50, the start drops to 64 and the size becomes (150 - 64 + 63) /
// 64 * 64 = 128, covering bytes 64 to 191.
void VulkanDevice::flushBuffer(const VulkanBuffer& buffer, uint64_t offset, uint64_t size) {
  if (buffer.coherent || !buffer.memory) return;
  const uint64_t atom = m_properties.limits.nonCoherentAtomSize ? m_properties.limits.nonCoherentAtomSize : 1;
  VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
  range.memory = buffer.memory;
  range.offset = offset / atom * atom;
  const uint64_t end = offset + size;
  // A range that reaches the buffer's end uses VK_WHOLE_SIZE, which need not be a multiple of the
  // atom.
  range.size = end >= buffer.size ? VK_WHOLE_SIZE : (end - range.offset + atom - 1) / atom * atom;
  m_vk.vkFlushMappedMemoryRanges(m_device, 1, &range);
}

// Call it after the fence of the writing work has signalled and before reading mapped; earlier,
// the host could still read old bytes.
void VulkanDevice::invalidateBuffer(const VulkanBuffer& buffer) {
  if (buffer.coherent || !buffer.memory) return;
  VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
  range.memory = buffer.memory;
  range.size = VK_WHOLE_SIZE;
  m_vk.vkInvalidateMappedMemoryRanges(m_device, 1, &range);
}

// Builds the set layout, then the pipeline layout on it, then the pipeline, each step skipped once
// one has failed. On failure the parts already made are destroyed and the result is an empty
// program, which tests false.
ComputeProgram VulkanDevice::createProgram(const uint32_t* spirv, size_t bytes,
                                           const std::vector<VkDescriptorType>& kinds, uint32_t pushBytes,
                                           const std::vector<uint32_t>& constants,
                                           const std::vector<uint32_t>& counts) {
  ComputeProgram program;
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  for (uint32_t i = 0; i < kinds.size(); ++i)
    bindings.push_back({i, kinds[i], i < counts.size() ? counts[i] : 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
  VkDescriptorSetLayoutCreateInfo setInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  setInfo.bindingCount = uint32_t(bindings.size());
  setInfo.pBindings = bindings.data();
  const VkPushConstantRange push{VK_SHADER_STAGE_COMPUTE_BIT, 0, pushBytes};
  VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  layoutInfo.setLayoutCount = 1;
  // A push constant range of zero bytes is not valid, so with no push bytes the range is left out.
  layoutInfo.pushConstantRangeCount = pushBytes ? 1 : 0;
  layoutInfo.pPushConstantRanges = &push;
  bool ok = m_vk.vkCreateDescriptorSetLayout(m_device, &setInfo, nullptr, &program.setLayout) == VK_SUCCESS;
  layoutInfo.pSetLayouts = &program.setLayout;
  ok = ok && m_vk.vkCreatePipelineLayout(m_device, &layoutInfo, nullptr, &program.layout) == VK_SUCCESS;
  if (ok) program.pipeline = createPipeline(program, spirv, bytes, constants);
  if (!program.pipeline) destroyProgram(program);
  return program;
}

// Uses nothing of the program but its layout. The caller owns the result and returns it through
// destroyPipeline, since destroyProgram frees just the program's own pipeline.
VkPipeline VulkanDevice::createPipeline(const ComputeProgram& program, const uint32_t* spirv, size_t bytes,
                                        const std::vector<uint32_t>& constants) {
  VkShaderModuleCreateInfo moduleInfo{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  moduleInfo.codeSize = bytes;
  moduleInfo.pCode = spirv;
  VkShaderModule module = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  if (m_vk.vkCreateShaderModule(m_device, &moduleInfo, nullptr, &module) != VK_SUCCESS) return VK_NULL_HANDLE;
  VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = module;
  info.stage.pName = "main";
  std::vector<VkSpecializationMapEntry> entries;
  // The index serves as the constant's ID and gives its place in the data: constant 3 is read from
  // byte 12, 4 bytes long.
  for (uint32_t i = 0; i < constants.size(); ++i) entries.push_back({i, i * 4, 4});
  const VkSpecializationInfo specialisation{uint32_t(entries.size()), entries.data(), constants.size() * 4,
                                            constants.data()};
  if (!constants.empty()) info.stage.pSpecializationInfo = &specialisation;
  info.layout = program.layout;
  {
    // The lock covers the compilation alone; a thread asking for the cache's size or bytes waits
    // until it is over.
    std::lock_guard<std::mutex> lock(m_cacheLock);
    if (m_vk.vkCreateComputePipelines(m_device, m_cache, 1, &info, nullptr, &pipeline) != VK_SUCCESS)
      pipeline = VK_NULL_HANDLE;
  }
  // The module is needed only while the pipeline is being created, so it goes whether or not that
  // succeeded.
  m_vk.vkDestroyShaderModule(m_device, module, nullptr);
  return pipeline;
}

void VulkanDevice::destroyPipeline(VkPipeline& pipeline) {
  if (pipeline && !m_lost) m_vk.vkDestroyPipeline(m_device, pipeline, nullptr);
  pipeline = VK_NULL_HANDLE;
}

// The pipeline goes first and the set layout last, the reverse of how they were made.
void VulkanDevice::destroyProgram(ComputeProgram& program) {
  if (m_lost) {
    program = ComputeProgram{};
    return;
  }
  if (program.pipeline) m_vk.vkDestroyPipeline(m_device, program.pipeline, nullptr);
  if (program.layout) m_vk.vkDestroyPipelineLayout(m_device, program.layout, nullptr);
  if (program.setLayout) m_vk.vkDestroyDescriptorSetLayout(m_device, program.setLayout, nullptr);
  program = ComputeProgram{};
}

VkCommandBuffer VulkanDevice::allocateCommandBuffer() {
  VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  info.commandPool = m_commandPool;
  info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  info.commandBufferCount = 1;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  if (m_vk.vkAllocateCommandBuffers(m_device, &info, &commands) != VK_SUCCESS) return VK_NULL_HANDLE;
  return commands;
}

// Takes from the fixed pool made in create and gives nothing back, so sets should be allocated
// once and reused. Null once the pool is exhausted.
VkDescriptorSet VulkanDevice::allocateSet(const ComputeProgram& program) {
  VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  info.descriptorPool = m_descriptorPool;
  info.descriptorSetCount = 1;
  info.pSetLayouts = &program.setLayout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (m_vk.vkAllocateDescriptorSets(m_device, &info, &set) != VK_SUCCESS) return VK_NULL_HANDLE;
  return set;
}

// The fence starts unsignalled. The function table has no vkResetFences, so a fence serves one
// submission and a new one is made for the next.
VkFence VulkanDevice::createFence() {
  VkFenceCreateInfo info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  VkFence fence = VK_NULL_HANDLE;
  if (m_vk.vkCreateFence(m_device, &info, nullptr, &fence) != VK_SUCCESS) return VK_NULL_HANDLE;
  return fence;
}

void VulkanDevice::destroyFence(VkFence& fence) {
  if (fence && !m_lost) m_vk.vkDestroyFence(m_device, fence, nullptr);
  fence = VK_NULL_HANDLE;
}

// Poll asks once and returns. Block repeats short driver waits, measuring the total against a
// steady clock: with the default 1 s slice and 10 s limit it gives up after about ten of them.
// Errors from the driver, not just a reported loss, end in Lost.
FenceWait VulkanDevice::waitFence(VkFence fence, FenceMode mode) {
  if (m_lost) return FenceWait::Lost;
  VkResult result = m_vk.vkGetFenceStatus(m_device, fence);
  if (mode == FenceMode::Block) {
    // A limit set by hand comes first, then the longer one for CPU devices, then the one for
    // graphics cards.
    const uint64_t limit = m_waitLimitNs ? m_waitLimitNs : onTheCpu() ? kCpuWaitLimitNs : kWaitLimitNs;
    const auto start = std::chrono::steady_clock::now();
    while (result == VK_NOT_READY || result == VK_TIMEOUT) {
      const auto waited = uint64_t(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
      if (waited >= limit) {
        std::fprintf(stderr, "[gs:gpu] el dispositivo no termina en %llu s: se da por perdido\n",
                     static_cast<unsigned long long>(limit / 1'000'000'000ull));
        m_lost = true;
        return FenceWait::Lost;
      }
      // The last slice is cut to the time left, so a long slice cannot overrun the limit.
      result = m_vk.vkWaitForFences(m_device, 1, &fence, VK_TRUE, std::min(m_waitSliceNs, limit - waited));
    }
  }
  if (result == VK_SUCCESS) return FenceWait::Signalled;
  if (result == VK_NOT_READY) return FenceWait::NotYet;
  m_lost = true;
  return FenceWait::Lost;
}

// Only a reported device loss marks the device as lost. After another failure the fence will not
// signal, so the caller must not block on it.
bool VulkanDevice::submit(VkCommandBuffer commands, VkFence fence) {
  if (m_lost) return false;
  VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  info.commandBufferCount = 1;
  info.pCommandBuffers = &commands;
  const VkResult result = m_vk.vkQueueSubmit(m_queue, 1, &info, fence);
  if (result == VK_ERROR_DEVICE_LOST) m_lost = true;
  return result == VK_SUCCESS;
}

void VulkanDevice::waitIdle() {
  if (!m_device || m_lost) return;
  // The driver's own idle wait has no limit. A fence signals once the work
  // submitted before it, on the one queue, has finished, so an empty
  // submission's fence is the idle wait with the fence waits' limit.
  VkFence fence = createFence();
  if (!fence) {
    m_vk.vkDeviceWaitIdle(m_device);
    return;
  }
  const VkResult result = m_vk.vkQueueSubmit(m_queue, 0, nullptr, fence);
  if (result == VK_SUCCESS)
    waitFence(fence, FenceMode::Block);
  else if (result == VK_ERROR_DEVICE_LOST)
    m_lost = true;
  // If the wait ran out, m_lost is now set and this just drops the handle, leaving the fence to
  // the work that may still use it.
  destroyFence(fence);
}

// Swaps three entries of this object's own table, so other devices are unaffected and submissions
// still reach the real driver. Call it after create, which would load the real functions over
// these. With the 1 s slice, a blocking wait then gives up after about two sleeps.
void VulkanDevice::hang() {
  m_hung = true;
  m_waitLimitNs = kHungWaitLimitNs;
  m_vk.vkGetFenceStatus = hungFenceStatus;
  m_vk.vkWaitForFences = hungWaitForFences;
  m_vk.vkDeviceWaitIdle = hungDeviceWaitIdle;
}

// Covers all memory the device can reach instead of one buffer. For a readback, a shader write at
// the compute stage is made available to a host read at the host stage; non-coherent memory needs
// invalidateBuffer as well.
void memoryBarrier(const VulkanFunctions& vk, VkCommandBuffer commands, VkAccessFlags srcAccess,
                   VkAccessFlags dstAccess, VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage) {
  VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  barrier.srcAccessMask = srcAccess;
  barrier.dstAccessMask = dstAccess;
  vk.vkCmdPipelineBarrier(commands, srcStage, dstStage, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}
