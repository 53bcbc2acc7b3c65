/*
 * Draws polygons and spans on a Vulkan device and merges the result into the caller's pixels. make
 * picks a device and hands the instance to a vulkan_gpu3d, whose init creates the device objects
 * and basic pipelines; prepare_rt adds the tracing ones and must succeed before draw_rt can draw.
 * Both draw calls check their arguments and meet in draw_picture, which sizes the buffers, fills
 * the staging memory, records and submits the passes, waits, and calls merge. The buffers, command
 * buffer and descriptor sets are reused, so one picture must end before the next begins.
 */
#include "core/gpu3d_vulkan/gpu3d_vulkan.h"
#include "core/gpu3d_vulkan/shaders.h"
#include "core/workers/row_pool.h"

#include <vulkan/vulkan.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The GPU 3D on Vulkan compute, in read-back mode: the polygons are
// rasterised into three words per pixel (owner, depth, shade) by compute
// kernels, a resolve pass turns them into colours and merge codes for the
// rows drawn, and those come back to memory, where the CPU merges them into
// the picture. One command buffer a picture; the passes are ordered by
// barriers. Buffers only grow, so a steady game allocates nothing per frame.
// With ray tracing two more kernels trace the receivers' shadows, glow and
// reflections (once per 2 x 2 block at half resolution), and an identical
// traced picture is merged again from the last read-back instead of drawn.

namespace gpu3d_vulkan {

namespace {

// Declared apart from its definition because GCC does not take the attribute on a definition; with
// it the compiler checks the arguments against the format.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...)
{
    std::fputs("gpu3d vulkan: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

double ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One Vulkan buffer with its own memory. A capacity of 0 means there is none, which makes the next
// grow create it.
struct buffer {
    VkBuffer handle = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize capacity = 0;
    void* mapped = nullptr;  // staging buffers stay mapped
};

// What one compute kernel needs to run. A null handle marks a pipeline that was not made or
// failed; rt_ready and draw_rt test for that.
struct pipeline {
    VkShaderModule module = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline handle = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    uint32_t bindings = 0;
};

// Indexes m_pipelines and pipeline_names, so a new kernel needs its name at the same position;
// pipeline_count also sizes the descriptor pool.
enum pipeline_id { p_clear, p_rows, p_solid, p_shadow, p_pixels, p_rt_half, p_rt_pixels, pipeline_count };
// Indexes m_buffers. b_upload and b_download are the staging buffers in host memory; the others
// are storage buffers for the kernels.
enum buffer_id {
    b_polys,
    b_spans,
    b_jobpoly,
    b_jobbase,
    b_owner,
    b_depth,
    b_shade,
    b_res,
    b_kind,
    b_indices,
    b_receivers,
    b_batches,
    b_nodes,
    b_triangles,
    b_upload,
    b_download,
    buffer_count
};

const char* const pipeline_names[pipeline_count] = {"clear",  "rows",    "solid",    "shadow",
                                                    "pixels", "rt_half", "rt_pixels"};
// The longest buffer list, that of p_rt_pixels. bind has arrays of this size and does not check
// the length, so a kernel with more buffers needs a higher value here.
constexpr uint32_t most_bindings = 11;
// Size of the push-constant range in each pipeline layout. The largest block pushed below is six
// 32-bit words, 24 bytes.
constexpr uint32_t push_bytes = 32;

std::vector<VkPhysicalDevice> physical_devices(VkInstance instance)
{
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    // With a count of 0 the vector's data may be null, and a null pointer would turn the second
    // call into another count query.
    if (count)
        vkEnumeratePhysicalDevices(instance, &count, devices.data());
    // The second call writes back how many handles it stored, so entries it did not fill are cut
    // off.
    devices.resize(count);
    return devices;
}

VkInstance make_instance(bool validate)
{
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "corvin";
    app.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    // Declared outside the if because info keeps a pointer to this variable until vkCreateInstance
    // has run.
    const char* layer = "VK_LAYER_KHRONOS_validation";
    if (validate) {
        uint32_t count = 0;
        vkEnumerateInstanceLayerProperties(&count, nullptr);
        std::vector<VkLayerProperties> layers(count);
        if (count)
            vkEnumerateInstanceLayerProperties(&count, layers.data());
        // The layer is enabled only when it is installed: asking for an absent layer makes
        // vkCreateInstance fail, and validation would then cost the whole renderer.
        for (const VkLayerProperties& l : layers)
            if (std::strcmp(l.layerName, layer) == 0) {
                info.enabledLayerCount = 1;
                info.ppEnabledLayerNames = &layer;
            }
    }
    VkInstance instance = VK_NULL_HANDLE;
    if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return instance;
}

// The Vulkan renderer, owner of the instance, the device and all objects made from it. It has one
// command buffer and one fence, and each picture is waited for before the call returns, so buffers
// and descriptor sets are free to change at the start of the next.
class vulkan_gpu3d final : public gpu3d {
public:
    ~vulkan_gpu3d() override;
    // Takes over the instance at once, even when it then returns false: the destructor destroys
    // it, and the caller must not.
    bool init(VkInstance instance, VkPhysicalDevice physical);

    const char* name() const override { return m_name.c_str(); }
    bool is_software() const override { return m_software; }
    bool draw(const polygon* polygons, uint64_t polygon_count, const span* spans, uint64_t span_count,
              uint64_t gpu_span_slots, uint32_t* pixels, std::size_t pixel_bytes, int width, int height,
              int first_row, int last_row, double* time_ms) override;
    // Looks at p_rt_pixels alone. p_rt_half may have failed, in which case draw_rt refuses just
    // the scenes that ask for half resolution.
    bool rt_ready() const override { return m_pipelines[p_rt_pixels].handle != VK_NULL_HANDLE; }
    bool prepare_rt() override;
    bool draw_rt(const polygon* polygons, uint64_t polygon_count, const span* spans, uint64_t span_count,
                 uint64_t gpu_span_slots, uint32_t* pixels, std::size_t pixel_bytes, int width, int height,
                 int first_row, int last_row, const rt_scene* scene, double* time_ms) override;

    uint64_t upload_limit = 0xAAAAAAAAull;  // of a traced picture's upload and its tracing words

private:
    // The last traced picture read back (its size, rows, counts, half mode
    // and the seven input arrays), to merge again when the next is the same.
    struct readback_cache {
        bool valid = false;
        int width = 0, height = 0, y0 = 0, rows = 0;
        uint64_t polygons = 0, spans = 0, slots = 0;
        int half = 0;
        std::array<std::vector<uint8_t>, 7> arrays;
    };

    bool draw_picture(const polygon* polygons, uint64_t n, const span* spans, uint64_t s, uint64_t g,
                      uint32_t* pixels, int W, int H, int first, int last, const rt_scene* scene, double* time_ms);
    void merge(uint32_t* pixels, int W, int y0, uint64_t r);
    bool make_pipeline(pipeline_id id, const uint32_t* code, std::size_t bytes, uint32_t bindings);
    bool grow(buffer_id id, VkDeviceSize need);
    void release(buffer& b);
    void bind(pipeline_id id, std::initializer_list<buffer_id> buffers);
    void dispatch(pipeline_id id, const void* constants, uint32_t bytes, uint32_t x, uint32_t y);
    void barrier(VkPipelineStageFlags from, VkAccessFlags from_access, VkPipelineStageFlags to,
                 VkAccessFlags to_access);

    VkInstance m_instance = VK_NULL_HANDLE;
    VkPhysicalDevice m_physical = VK_NULL_HANDLE;
    VkDevice m_device = VK_NULL_HANDLE;
    VkQueue m_queue = VK_NULL_HANDLE;
    uint32_t m_family = 0;
    VkCommandPool m_pool = VK_NULL_HANDLE;
    VkCommandBuffer m_commands = VK_NULL_HANDLE;
    VkFence m_fence = VK_NULL_HANDLE;
    VkDescriptorPool m_descriptors = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties m_memory{};
    // Value-initialised to null handles, which the Vulkan destroy calls ignore, so the destructor
    // also copes with an init that stopped half-way.
    std::array<pipeline, pipeline_count> m_pipelines{};
    std::array<buffer, buffer_count> m_buffers{};
    std::string m_name = "vulkan";
    bool m_software = false;
    // Scratch lists of draw_picture, kept as members so that their storage is reused from picture
    // to picture.
    std::vector<uint32_t> m_job_poly, m_job_base;
    bool m_rt_tried = false;
    readback_cache m_cache;
};

vulkan_gpu3d::~vulkan_gpu3d()
{
    if (m_device) {
        // Objects may not be destroyed while the device still uses them, so the queue has to run
        // dry first. After that the order is children, device, instance. The descriptor sets and
        // the command buffer go with their pools.
        vkDeviceWaitIdle(m_device);
        for (pipeline& p : m_pipelines) {
            vkDestroyPipeline(m_device, p.handle, nullptr);
            vkDestroyPipelineLayout(m_device, p.layout, nullptr);
            vkDestroyDescriptorSetLayout(m_device, p.set_layout, nullptr);
            vkDestroyShaderModule(m_device, p.module, nullptr);
        }
        for (buffer& b : m_buffers)
            release(b);
        vkDestroyDescriptorPool(m_device, m_descriptors, nullptr);
        vkDestroyFence(m_device, m_fence, nullptr);
        vkDestroyCommandPool(m_device, m_pool, nullptr);
        vkDestroyDevice(m_device, nullptr);
    }
    if (m_instance)
        vkDestroyInstance(m_instance, nullptr);
}

bool vulkan_gpu3d::init(VkInstance instance, VkPhysicalDevice physical)
{
    const auto start = std::chrono::steady_clock::now();
    m_instance = instance;
    m_physical = physical;
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(physical, &props);
    // Kept for grow, which searches the memory types each time it allocates.
    vkGetPhysicalDeviceMemoryProperties(physical, &m_memory);

    uint32_t family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &family_count, families.data());
    bool found = false;
    // Takes the first family that can compute. The kernels and the copies share its one queue; a
    // compute queue can always do transfers as well.
    for (uint32_t i = 0; i < family_count && !found; ++i)
        if (families[i].queueFlags & VK_QUEUE_COMPUTE_BIT) {
            m_family = i;
            found = true;
        }
    if (!found) {
        say("%s has no compute queue", props.deviceName);
        return false;
    }
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{};
    queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue.queueFamilyIndex = m_family;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    VkDeviceCreateInfo device{};
    device.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    device.queueCreateInfoCount = 1;
    device.pQueueCreateInfos = &queue;
    if (vkCreateDevice(physical, &device, nullptr, &m_device) != VK_SUCCESS) {
        say("no device on %s", props.deviceName);
        return false;
    }
    vkGetDeviceQueue(m_device, m_family, 0, &m_queue);

    VkCommandPoolCreateInfo pool{};

    pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Lets draw_picture reset its single command buffer on its own and record it anew for each
    // picture.
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = m_family;
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandBufferCount = 1;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // Room for one set per pipeline at the full binding count: 11 * 7 = 77 storage buffers, in 7
    // sets.
    const VkDescriptorPoolSize sizes{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, most_bindings * pipeline_count};
    VkDescriptorPoolCreateInfo descriptors{};
    descriptors.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    descriptors.maxSets = pipeline_count;
    descriptors.poolSizeCount = 1;
    descriptors.pPoolSizes = &sizes;
    // The comma expression fills in alloc.commandPool only after the pool exists; the || chain
    // stops at the first call that fails.
    if (vkCreateCommandPool(m_device, &pool, nullptr, &m_pool) != VK_SUCCESS ||
        (alloc.commandPool = m_pool, vkAllocateCommandBuffers(m_device, &alloc, &m_commands)) != VK_SUCCESS ||
        vkCreateFence(m_device, &fence, nullptr, &m_fence) != VK_SUCCESS ||
        vkCreateDescriptorPool(m_device, &descriptors, nullptr, &m_descriptors) != VK_SUCCESS) {
        say("no command buffer on %s", props.deviceName);
        return false;
    }

    // The last argument is the number of buffers the kernel binds and has to equal the length of
    // its list in draw_picture. The && chain stops at the first pipeline that fails, and without
    // all five there is no renderer.
    const bool made = make_pipeline(p_clear, shaders::clear, sizeof(shaders::clear), 3) &&
                      make_pipeline(p_rows, shaders::rows, sizeof(shaders::rows), 4) &&
                      make_pipeline(p_solid, shaders::solid, sizeof(shaders::solid), 4) &&
                      make_pipeline(p_shadow, shaders::shadow, sizeof(shaders::shadow), 5) &&
                      make_pipeline(p_pixels, shaders::pixels, sizeof(shaders::pixels), 5);
    if (!made)
        return false;

    m_software = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    // A software rasteriser may report another device type than CPU, so the device name is
    // searched as well.
    for (const char* soft : {"llvmpipe", "lavapipe", "softpipe", "SwiftShader", "Software"})
        if (std::strstr(props.deviceName, soft))
            m_software = true;
    m_name = "vulkan (SPIR-V)";
    say("%s on %s, its pipelines ready in %.0f ms", m_name.c_str(), props.deviceName, ms_since(start));
    return true;
}

// Builds the chain shader module, set layout, pipeline layout, pipeline, descriptor set; r carries
// the first error past the remaining steps. The descriptor pool must exist by now. Objects made
// before a failure stay in m_pipelines, where the destructor finds them.
bool vulkan_gpu3d::make_pipeline(pipeline_id id, const uint32_t* code, std::size_t bytes, uint32_t bindings)
{
    pipeline& p = m_pipelines[id];
    p.bindings = bindings;
    VkShaderModuleCreateInfo module{};
    module.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    module.codeSize = bytes;
    module.pCode = code;
    std::vector<VkDescriptorSetLayoutBinding> slots(bindings);
    // Binding i is the i-th storage buffer, the same numbering bind uses when it fills the set.
    for (uint32_t i = 0; i < bindings; ++i)
        slots[i] = {i, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo set{};
    set.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    set.bindingCount = bindings;
    set.pBindings = slots.data();
    const VkPushConstantRange constants{VK_SHADER_STAGE_COMPUTE_BIT, 0, push_bytes};
    VkResult r = vkCreateShaderModule(m_device, &module, nullptr, &p.module);
    if (r == VK_SUCCESS)
        r = vkCreateDescriptorSetLayout(m_device, &set, nullptr, &p.set_layout);
    if (r == VK_SUCCESS) {
        VkPipelineLayoutCreateInfo layout{};
        layout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        layout.setLayoutCount = 1;
        layout.pSetLayouts = &p.set_layout;
        layout.pushConstantRangeCount = 1;
        layout.pPushConstantRanges = &constants;
        r = vkCreatePipelineLayout(m_device, &layout, nullptr, &p.layout);
    }
    if (r == VK_SUCCESS) {
        VkComputePipelineCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
        info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
        info.stage.module = p.module;
        info.stage.pName = "main";
        info.layout = p.layout;
        r = vkCreateComputePipelines(m_device, VK_NULL_HANDLE, 1, &info, nullptr, &p.handle);
    }
    if (r == VK_SUCCESS) {
        VkDescriptorSetAllocateInfo alloc{};
        alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        alloc.descriptorPool = m_descriptors;
        alloc.descriptorSetCount = 1;
        alloc.pSetLayouts = &p.set_layout;
        r = vkAllocateDescriptorSets(m_device, &alloc, &p.set);
    }
    if (r != VK_SUCCESS) {
        say("%s: error %d", pipeline_names[id], int(r));
        // A pipeline without its descriptor set is no pipeline.
        vkDestroyPipeline(m_device, p.handle, nullptr);
        // Cleared so that the destructor does not destroy it a second time and the null tests see
        // a missing pipeline.
        p.handle = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// Frees a buffer and its memory and resets the entry, so it can be called on one that is empty or
// only partly made, as grow does after a failed allocation. The device must no longer be using it.
void vulkan_gpu3d::release(buffer& b)
{
    if (b.mapped)
        vkUnmapMemory(m_device, b.memory);
    vkDestroyBuffer(m_device, b.handle, nullptr);
    vkFreeMemory(m_device, b.memory, nullptr);
    b = buffer{};
}

// Makes sure a buffer holds at least `need` bytes. Growing replaces the buffer and loses its
// contents, so draw_picture grows everything before it fills or binds anything. After a failure
// the entry is empty.
bool vulkan_gpu3d::grow(buffer_id id, VkDeviceSize need)
{
    buffer& b = m_buffers[id];
    // Vulkan does not allow buffers of size 0, and an empty array still needs a valid buffer to
    // bind.
    need = std::max<VkDeviceSize>(need, 16);
    if (need <= b.capacity)
        return true;
    release(b);
    // Half as much again, rounded down to a multiple of 4 after adding 3: a need of 100 gives 153
    // & ~3 = 152, so later needs up to 152 cost nothing. The spare room keeps slowly growing
    // scenes from reallocating each time.
    const VkDeviceSize size = (need + need / 2 + 3) & ~VkDeviceSize(3);
    const bool staging = id == b_upload || id == b_download;
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = staging ? (id == b_upload ? VK_BUFFER_USAGE_TRANSFER_SRC_BIT : VK_BUFFER_USAGE_TRANSFER_DST_BIT)
                         : VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                               VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    const char* what = staging ? "a transfer buffer" : "a buffer";
    if (vkCreateBuffer(m_device, &info, nullptr, &b.handle) != VK_SUCCESS) {
        say("%s of %llu bytes: no buffer", what, static_cast<unsigned long long>(size));
        return false;
    }
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(m_device, b.handle, &req);
    // Staging memory has to be mappable, and coherent because the writes and reads through the
    // mapping are neither flushed nor invalidated.
    const VkMemoryPropertyFlags wanted =
        staging ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
                : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    uint32_t type = UINT32_MAX;
    for (uint32_t i = 0; i < m_memory.memoryTypeCount && type == UINT32_MAX; ++i)
        if ((req.memoryTypeBits & (1u << i)) && (m_memory.memoryTypes[i].propertyFlags & wanted) == wanted)
            type = i;
    // Device-local memory is only a preference: a storage buffer falls back to the first type the
    // buffer allows. A staging buffer gets no such fallback, since mapping it would fail.
    for (uint32_t i = 0; i < m_memory.memoryTypeCount && type == UINT32_MAX && !staging; ++i)
        if (req.memoryTypeBits & (1u << i))
            type = i;
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = type;
    // The type is tested first, so no allocation is tried with UINT32_MAX as its index. Mapping
    // comes last, as it needs the memory that was just allocated.
    if (type == UINT32_MAX || vkAllocateMemory(m_device, &alloc, nullptr, &b.memory) != VK_SUCCESS ||
        vkBindBufferMemory(m_device, b.handle, b.memory, 0) != VK_SUCCESS ||
        (staging && vkMapMemory(m_device, b.memory, 0, VK_WHOLE_SIZE, 0, &b.mapped) != VK_SUCCESS)) {
        say("%s of %llu bytes: out of device memory", what, static_cast<unsigned long long>(size));
        release(b);
        return false;
    }
    // Set only after everything worked; until then the entry counts as empty.
    b.capacity = size;
    return true;
}

// Points the pipeline's descriptor set at the buffers, binding numbers following the list order,
// so the order has to match the kernel. Done for each picture because grow may have replaced a
// handle. The set must not be in use by the device, which holds as draw_picture waits for its
// work.
void vulkan_gpu3d::bind(pipeline_id id, std::initializer_list<buffer_id> buffers)
{
    pipeline& p = m_pipelines[id];
    std::array<VkDescriptorBufferInfo, most_bindings> infos{};
    std::array<VkWriteDescriptorSet, most_bindings> writes{};
    uint32_t n = 0;
    for (buffer_id b : buffers) {
        infos[n] = {m_buffers[b].handle, 0, VK_WHOLE_SIZE};
        writes[n].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[n].dstSet = p.set;
        writes[n].dstBinding = n;
        writes[n].descriptorCount = 1;
        writes[n].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[n].pBufferInfo = &infos[n];
        ++n;
    }
    vkUpdateDescriptorSets(m_device, n, writes.data(), 0, nullptr);
}

// Records one kernel run of x by y workgroups. It adds no barrier: a pass that reads the results
// has to be separated by a call to barrier.
void vulkan_gpu3d::dispatch(pipeline_id id, const void* constants, uint32_t bytes, uint32_t x, uint32_t y)
{
    const pipeline& p = m_pipelines[id];
    vkCmdBindPipeline(m_commands, VK_PIPELINE_BIND_POINT_COMPUTE, p.handle);
    vkCmdBindDescriptorSets(m_commands, VK_PIPELINE_BIND_POINT_COMPUTE, p.layout, 0, 1, &p.set, 0, nullptr);
    vkCmdPushConstants(m_commands, p.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, bytes, constants);
    vkCmdDispatch(m_commands, x, y, 1);
}

// Records a global memory barrier, covering all buffers at once: `from` work finishes and its
// writes become visible before `to` work starts. Without it the device may overlap neighbouring
// passes.
void vulkan_gpu3d::barrier(VkPipelineStageFlags from, VkAccessFlags from_access, VkPipelineStageFlags to,
                           VkAccessFlags to_access)
{
    VkMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    b.srcAccessMask = from_access;
    b.dstAccessMask = to_access;
    vkCmdPipelineBarrier(m_commands, from, to, 0, 1, &b, 0, nullptr, 0, nullptr);
}

bool vulkan_gpu3d::prepare_rt()
{
    // Made on first use only: a device that fails them is not asked again.
    if (!m_rt_tried) {
        m_rt_tried = true;
        // The results are not looked at here: a failure leaves a null handle, which rt_ready and
        // draw_rt test.
        make_pipeline(p_rt_half, shaders::rt_half, sizeof(shaders::rt_half), 6);
        make_pipeline(p_rt_pixels, shaders::rt_pixels, sizeof(shaders::rt_pixels), 11);
    }
    return rt_ready();
}

bool vulkan_gpu3d::draw(const polygon* polygons, uint64_t n, const span* spans, uint64_t s, uint64_t g,
                        uint32_t* pixels, std::size_t pixel_bytes, int W, int H, int first, int last,
                        double* time_ms)
{
    // Zeroed first, so a refused, empty or reused picture reports no time.
    if (time_ms)
        *time_ms = 0.0;
    // The caller's memory must hold the whole picture, not just the rows drawn: 496 x 384 needs
    // 496 * 384 * 4 = 761,856 bytes.
    if (W <= 0 || H <= 0 || pixel_bytes < std::size_t(W) * std::size_t(H) * 4)
        return false;
    return draw_picture(polygons, n, spans, s, g, pixels, W, H, first, last, nullptr, time_ms);
}

bool vulkan_gpu3d::draw_rt(const polygon* polygons, uint64_t n, const span* spans, uint64_t s, uint64_t g,
                           uint32_t* pixels, std::size_t pixel_bytes, int W, int H, int first, int last,
                           const rt_scene* scene, double* time_ms)
{
    if (time_ms)
        *time_ms = 0.0;
    if (!rt_ready())
        return false;
    // Half resolution needs its own kernel, which may have failed while the full-resolution one
    // was made. A scene without receivers is drawn untraced and does not need it.
    if (scene && scene->receiver_count > 0 && (scene->half_reflections || scene->half_shadows) &&
        m_pipelines[p_rt_half].handle == VK_NULL_HANDLE)
        return false;
    if (W <= 0 || H <= 0 || pixel_bytes < std::size_t(W) * std::size_t(H) * 4)
        return false;
    return draw_picture(polygons, n, spans, s, g, pixels, W, H, first, last, scene, time_ms);
}

// Draws rows first to last, cut to the picture, and merges them into pixels. Returns true with the
// pixels untouched when there is nothing to draw, and false after a message when a limit or a
// Vulkan call fails. pixels is written only by merge, after the device has finished, so a failed
// picture leaves it as it was.
bool vulkan_gpu3d::draw_picture(const polygon* polygons, uint64_t n, const span* spans, uint64_t s, uint64_t g,
                                uint32_t* pixels, int W, int H, int first, int last, const rt_scene* scene,
                                double* time_ms)
{
    // Both ends are inclusive. With H = 384, rows -5 to 500 become 0 to 383, so r is 384.
    const int y0 = std::max(first, 0), y1 = std::min(last, H - 1);
    if (n == 0 || y1 < y0)
        return true;
    const uint64_t r = uint64_t(y1 - y0 + 1);
    // 32-bit words per row of the kind buffer, one for every four pixels, rounded up: a width of
    // 496 gives 124, 497 gives 125.
    const uint64_t q = (uint64_t(W) + 3) / 4;

    m_job_poly.clear();
    m_job_base.clear();
    uint64_t T = 0;
    bool any_shadow = false;
    for (uint64_t i = 0; i < n; ++i) {
        const polygon& p = polygons[i];
        any_shadow = any_shadow || (p.flags & shadow);
        // Polygons flagged gpu_rows get their spans from the rows kernel. Each adds its index and
        // the number of rows before it: row counts 3, 5 and 2 give the bases 0, 3 and 8, and T =
        // 10.
        if ((p.flags & gpu_rows) && p.rows > 0) {
            m_job_poly.push_back(uint32_t(i));
            // A base cut off to 32 bits does no harm, as T is checked against that range before
            // the lists are used.
            m_job_base.push_back(uint32_t(T));
            T += uint64_t(p.rows);
        }
    }
    const uint64_t j = m_job_poly.size();
    const bool traced = scene && scene->receiver_count > 0;
    // Bit 0 stands for half-resolution reflections, bit 1 for shadows, so both together give 3.
    // The value goes to the kernels and is part of the cache's key.
    const int half = traced ? (scene->half_reflections ? 1 : 0) | (scene->half_shadows ? 2 : 0) : 0;
    const VkDeviceSize pixels_bytes = VkDeviceSize(W) * VkDeviceSize(H) * 4;
    // The results cover only the rows drawn, while owner, depth and shade are sized for the full
    // picture. At a width of 496 and 100 rows, res takes 198,400 bytes and kind 49,600.
    const VkDeviceSize res_bytes = VkDeviceSize(W) * r * 4, kind_bytes = q * r * 4;
    const VkDeviceSize poly_bytes = n * sizeof(polygon), span_bytes = s * sizeof(span), job_bytes = j * 4;
    // The traced arrays follow the others in the upload, in this order.
    const std::array<std::pair<const void*, VkDeviceSize>, 5> rt_arrays =
        traced ? std::array<std::pair<const void*, VkDeviceSize>, 5>{{
                     {scene->receiver_index, n * 4},
                     {scene->receivers, scene->receiver_count * 176},
                     {scene->batches, scene->batch_count * 1308},
                     {scene->nodes, scene->node_count * 40},
                     {scene->triangles, scene->triangle_count * 44},
                 }}
               : std::array<std::pair<const void*, VkDeviceSize>, 5>{};
    // Everything goes through one staging buffer, so this sum has to cover exactly what put writes
    // below. Untraced pictures have five arrays of length 0 here.
    VkDeviceSize upload = poly_bytes + span_bytes + 2 * job_bytes;
    for (const auto& a : rt_arrays)
        upload += a.second;
    // Half mode keeps 8 bytes for each 2 x 2 block of the full picture, odd sizes rounded up: 496
    // x 384 gives 248 * 192 * 8 = 380,928. They follow the n receiver indices in b_indices and are
    // not uploaded.
    const VkDeviceSize blocks = half ? 8 * VkDeviceSize((W + 1) / 2) * VkDeviceSize((H + 1) / 2) : 0;
    const VkDeviceSize index_bytes = n * 4 + blocks;
    if (traced && upload > upload_limit) {
        m_cache.valid = false;
        say("shadow data exceeds upload limit");
        return false;
    }
    if (traced && index_bytes > upload_limit) {
        m_cache.valid = false;
        say("ray-tracing cache exceeds buffer limit");
        return false;
    }
    // Keeps 8 * (s + g), the item count of the span passes, within 32 bits: the largest sum
    // allowed, 536,870,911, gives 4,294,967,288. T is passed to the rows kernel as a 32-bit word
    // too.
    if (s + g > 0xFFFFFFFFull / 8 || T > 0xFFFFFFFFull) {
        say("a picture of %llu spans is more than a dispatch holds", static_cast<unsigned long long>(s + g));
        return false;
    }

    // The same traced picture as last time: its read-back is still there.
    const std::array<std::pair<const void*, VkDeviceSize>, 7> inputs{{
        {polygons, poly_bytes},
        {spans, span_bytes},
        rt_arrays[0],
        rt_arrays[1],
        rt_arrays[2],
        rt_arrays[3],
        rt_arrays[4],
    }};
    // The cheap values are compared before the arrays. The slot count, the half mode and the rows
    // do not show in the array contents, yet they change the result, so they have to match as
    // well.
    if (traced && m_cache.valid && m_cache.width == W && m_cache.height == H && m_cache.y0 == y0 &&
        m_cache.rows == int(r) && m_cache.polygons == n && m_cache.spans == s && m_cache.slots == g &&
        m_cache.half == half) {
        bool same = true;
        for (std::size_t k = 0; k < inputs.size() && same; ++k)
            same = m_cache.arrays[k].size() == inputs[k].second &&
                   (inputs[k].second == 0 || std::memcmp(m_cache.arrays[k].data(), inputs[k].first,
                                                         inputs[k].second) == 0);
        if (same) {
            // b_download still holds that picture, since any later drawing that could change it
            // clears the valid flag first. Only the merge is repeated, because the caller's pixels
            // may differ.
            merge(pixels, W, y0, r);
            return true;
        }
    }
    m_cache.valid = false;  // the read-back is about to change

    // Comes before anything is bound or recorded, as growing changes handles. b_spans has room for
    // the s spans uploaded plus g slots for the rows kernel; b_download takes res and kind one
    // after the other.
    if (!grow(b_polys, poly_bytes) || !grow(b_spans, (s + g) * sizeof(span)) || !grow(b_jobpoly, job_bytes) ||
        !grow(b_jobbase, job_bytes) || !grow(b_owner, pixels_bytes) || !grow(b_depth, pixels_bytes) ||
        !grow(b_shade, pixels_bytes) || !grow(b_res, res_bytes) || !grow(b_kind, kind_bytes) ||
        !grow(b_upload, upload) || !grow(b_download, res_bytes + kind_bytes))
        return false;
    if (traced && (!grow(b_indices, index_bytes) || !grow(b_receivers, rt_arrays[1].second) ||
                   !grow(b_batches, rt_arrays[2].second) || !grow(b_nodes, rt_arrays[3].second) ||
                   !grow(b_triangles, rt_arrays[4].second)))
        return false;

    // The time covers filling the staging memory, recording and waiting for the device, but
    // neither the buffer growth nor the merge.
    const auto start = std::chrono::steady_clock::now();
    uint8_t* up = static_cast<uint8_t*>(m_buffers[b_upload].mapped);
    VkDeviceSize filled = 0;
    // Appends an array to the staging memory. The calls must keep the same order and sizes as the
    // copy_up calls below, which work out the same offsets again: with 400 bytes of polygons and
    // 160 of spans, the job lists start at 560 in both.
    auto put = [&](const void* data, VkDeviceSize bytes) {
        if (bytes)
            std::memcpy(up + filled, data, bytes);
        filled += bytes;
    };
    put(polygons, poly_bytes);
    put(spans, span_bytes);
    put(m_job_poly.data(), job_bytes);
    put(m_job_base.data(), job_bytes);
    for (const auto& a : rt_arrays)
        put(a.first, a.second);

    bind(p_clear, {b_owner, b_depth, b_shade});
    bind(p_rows, {b_polys, b_jobpoly, b_jobbase, b_spans});
    bind(p_solid, {b_polys, b_spans, b_owner, b_depth});
    bind(p_shadow, {b_polys, b_spans, b_owner, b_depth, b_shade});
    // Only the resolve kernels that will run are bound. Before prepare_rt the tracing pipelines
    // have no descriptor sets, so an untraced picture must not touch them.
    if (!traced) {
        bind(p_pixels, {b_polys, b_owner, b_shade, b_res, b_kind});
    } else {
        if (half)
            bind(p_rt_half, {b_owner, b_receivers, b_batches, b_nodes, b_triangles, b_indices});
        bind(p_rt_pixels, {b_polys, b_owner, b_shade, b_indices, b_receivers, b_batches, b_nodes, b_triangles, b_res,
                           b_kind, b_spans});
    }

    // Allowed because the pool was made with the reset flag and the previous picture has been
    // waited for.
    vkResetCommandBuffer(m_commands, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkBeginCommandBuffer(m_commands, &begin) != VK_SUCCESS) {
        say("no command buffer");
        return false;
    }
    VkDeviceSize offset = 0;
    // Copies the next piece of the staging buffer to a device buffer. An empty piece is skipped,
    // as Vulkan does not accept a copy region of size 0.
    auto copy_up = [&](buffer_id to, VkDeviceSize bytes) {
        if (bytes) {
            const VkBufferCopy region{offset, 0, bytes};
            vkCmdCopyBuffer(m_commands, m_buffers[b_upload].handle, m_buffers[to].handle, 1, &region);
        }
        offset += bytes;
    };
    copy_up(b_polys, poly_bytes);
    copy_up(b_spans, span_bytes);
    copy_up(b_jobpoly, job_bytes);
    copy_up(b_jobbase, job_bytes);
    if (traced) {
        // Same order as rt_arrays; the k-th array goes to the k-th buffer.
        const buffer_id targets[5] = {b_indices, b_receivers, b_batches, b_nodes, b_triangles};
        for (std::size_t k = 0; k < 5; ++k)
            copy_up(targets[k], rt_arrays[k].second);
    }
    const VkPipelineStageFlags cs = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    const VkAccessFlags rw = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
    // The uploads must have arrived before the first kernel reads them.
    barrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, cs, rw);

    // Runs a kernel over a number of items, which dispatch_groups spreads over x and y. The
    // barrier after it makes the pass's writes visible to the next one, as each builds on the
    // buffers of those before.
    auto run64 = [&](pipeline_id id, const void* constants, uint32_t bytes, uint64_t items) {
        const groups grid = dispatch_groups(items);
        dispatch(id, constants, bytes, grid.x, grid.y);
        barrier(cs, VK_ACCESS_SHADER_WRITE_BIT, cs, rw);
    };
    // First word and number of words to clear, so only the rows drawn are reset: a width of 496
    // with rows 10 to 19 starts at 4,960 and clears 4,960.
    const uint32_t clear_k[2] = {uint32_t(uint64_t(W) * uint64_t(y0)), uint32_t(uint64_t(W) * r)};
    run64(p_clear, clear_k, sizeof clear_k, uint64_t(W) * r);
    if (T > 0) {
        // s tells the kernel how many spans were uploaded; the g slots lie behind them in b_spans.
        const uint32_t rows_k[3] = {uint32_t(T), uint32_t(j), uint32_t(s)};
        run64(p_rows, rows_k, sizeof rows_k, T);
    }
    const uint32_t span_k[2] = {uint32_t(s + g), uint32_t(W)};
    // Covers uploaded and generated spans alike, so it has to follow the rows pass.
    run64(p_solid, span_k, sizeof span_k, 8 * (s + g));
    // Runs after the solid pass, whose owner and depth buffers it binds too, and is left out when
    // no polygon has the shadow flag.
    if (any_shadow)
        run64(p_shadow, span_k, sizeof span_k, 8 * (s + g));
    if (!traced) {
        const uint32_t pixels_k[3] = {uint32_t(W), uint32_t(y0), uint32_t(r)};
        // Groups of eight in both directions, rounded up, over q words by r rows: 496 x 384 gives
        // q = 124 and so 16 x 48 groups. The barrier before the copies below serves this pass as
        // well.
        dispatch(p_pixels, pixels_k, sizeof pixels_k, uint32_t((q + 7) / 8), uint32_t((r + 7) / 8));
    } else {
        if (half) {
            const uint32_t half_k[6] = {uint32_t(W), uint32_t(H), uint32_t(y0), uint32_t(y1), uint32_t(n),
                                        uint32_t(half)};
            // Works on 2 x 2 blocks of the whole picture, not just the rows drawn: 496 x 384 makes
            // 248 x 192 blocks, so 31 x 24 groups.
            dispatch(p_rt_half, half_k, sizeof half_k, uint32_t(((W + 1) / 2 + 7) / 8),
                     uint32_t(((H + 1) / 2 + 7) / 8));
            // The pixel kernel binds b_indices too and must see what the half pass wrote.
            barrier(cs, VK_ACCESS_SHADER_WRITE_BIT, cs, rw);
        }
        const uint32_t pixels_k[6] = {uint32_t(W), uint32_t(y0), uint32_t(r), uint32_t(half), uint32_t(n),
                                      uint32_t(s)};
        dispatch(p_rt_pixels, pixels_k, sizeof pixels_k, uint32_t((q + 7) / 8), uint32_t((r + 7) / 8));
    }
    // The resolve pass has to finish writing res and kind before they are copied out.
    barrier(cs, VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    // res comes first and kind directly behind it; merge relies on this layout.
    const VkBufferCopy res_copy{0, 0, res_bytes}, kind_copy{0, res_bytes, kind_bytes};
    vkCmdCopyBuffer(m_commands, m_buffers[b_res].handle, m_buffers[b_download].handle, 1, &res_copy);
    vkCmdCopyBuffer(m_commands, m_buffers[b_kind].handle, m_buffers[b_download].handle, 1, &kind_copy);
    // Waiting for the fence does not by itself make the device's writes visible to the CPU; this
    // barrier to the host stage does.
    barrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_HOST_BIT,
            VK_ACCESS_HOST_READ_BIT);
    if (vkEndCommandBuffer(m_commands) != VK_SUCCESS) {
        say("submit: the command buffer is not complete");
        return false;
    }
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &m_commands;
    // The fence is still signalled from the previous picture and would otherwise let the wait
    // return at once.
    vkResetFences(m_device, 1, &m_fence);
    VkResult result = vkQueueSubmit(m_queue, 1, &submit, m_fence);
    if (result != VK_SUCCESS) {
        say("submit: error %d", int(result));
        return false;
    }
    result = vkWaitForFences(m_device, 1, &m_fence, VK_TRUE, UINT64_MAX);
    if (result != VK_SUCCESS) {
        say("a picture failed (error %d)", int(result));
        return false;
    }
    if (time_ms)
        *time_ms = ms_since(start);
    // Recorded only after the device has succeeded, so after any failure the cache stays invalid.
    // The input arrays are copied because the caller may change its own before the next picture.
    if (traced) {
        m_cache.width = W;
        m_cache.height = H;
        m_cache.y0 = y0;
        m_cache.rows = int(r);
        m_cache.polygons = n;
        m_cache.spans = s;
        m_cache.slots = g;
        m_cache.half = half;
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            const uint8_t* from = static_cast<const uint8_t*>(inputs[k].first);
            // An absent array is stored as empty, which matches its length of 0 in the next
            // comparison.
            m_cache.arrays[k].assign(from, from + (inputs[k].second ? inputs[k].second : 0));
        }
        m_cache.valid = true;
    }
    merge(pixels, W, y0, r);
    return true;
}

// The staging memory stays mapped (host-coherent), so the merge reads it
// directly.
void vulkan_gpu3d::merge(uint32_t* pixels, int W, int y0, uint64_t r)
{
    const uint32_t* res = static_cast<const uint32_t*>(m_buffers[b_download].mapped);
    // kind starts after the W * r words of res, the offset used by kind_copy.
    const uint32_t* kind = res + std::size_t(W) * r;
    row_pool& pool = row_pool::shared();
    const int rows = int(r);
    auto part = [&](int a, int b) { merge_rows(pixels, W, y0, a, b, res, kind); };
    // Few rows are merged on this thread, as sharing them out would hardly pay: with 4 workers the
    // pool is used from 10 rows on. The parts must not depend on each other, as they may run at
    // the same time.
    if (rows >= 2 * pool.workers() + 2)
        pool.run(rows, part);
    else
        part(0, rows);
}

}  // namespace

// Changes the limit on traced pictures only; a renderer of another class is left as it is.
void set_upload_limit(gpu3d& renderer, uint64_t bytes)
{
    if (auto* v = dynamic_cast<vulkan_gpu3d*>(&renderer))
        v->upload_limit = bytes;
}

// Creates the renderer on the first device that is not a CPU one, else on the first listed.
// Returns null after a message when there is no instance, no device or no working pipelines.
// Setting GPU3D_VALIDATE, to whatever value, asks for the validation layer.
std::unique_ptr<gpu3d> make()
{
    VkInstance instance = make_instance(std::getenv("GPU3D_VALIDATE") != nullptr);
    if (!instance) {
        say("no device: no Vulkan instance");
        return nullptr;
    }
    std::vector<VkPhysicalDevice> devices = physical_devices(instance);
    VkPhysicalDevice chosen = VK_NULL_HANDLE;
    for (VkPhysicalDevice d : devices) {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(d, &p);
        if (p.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU && !chosen)
            chosen = d;
    }
    if (!chosen && !devices.empty())
        chosen = devices.front();
    if (!chosen) {
        say("no device: Vulkan lists none");
        // No renderer has taken over the instance yet, so it is destroyed here.
        vkDestroyInstance(instance, nullptr);
        return nullptr;
    }
    auto renderer = std::make_unique<vulkan_gpu3d>();
    // On failure the renderer's destructor cleans up, the instance included; destroying it here
    // would do so twice.
    if (!renderer->init(instance, chosen))
        return nullptr;
    return renderer;
}

// Answers with a short-lived instance and without creating a device, so it says nothing about
// whether make will succeed. No instance counts as no hardware.
bool has_hardware_gpu()
{
    VkInstance instance = make_instance(false);
    if (!instance)
        return false;
    bool found = false;
    for (VkPhysicalDevice d : physical_devices(instance)) {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(d, &p);
        found = found || p.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU;
    }
    vkDestroyInstance(instance, nullptr);
    return found;
}

}  // namespace gpu3d_vulkan
