/*
 * Adapts the core's Vulkan renderer to the interface the renderer choice works with. The factory
 * wraps each renderer it makes, and core_gpu3d unwraps it again for code that needs the core's own
 * type.
 */
#include "host/media/renderer_choice/vulkan_factory.h"

#include "core/gpu3d_vulkan/gpu3d_vulkan.h"

#include <cstring>

namespace renderer_choice {

namespace {

class vulkan_renderer final : public gpu3d {
public:
    explicit vulkan_renderer(std::unique_ptr<::gpu3d> core) : m_core(std::move(core)) {}
    std::string name() const override { return m_core->name(); }
    bool is_software() const override { return m_core->is_software(); }
    // The repeat count serves timing runs of other back ends; the Vulkan
    // one draws each picture once.
    void set_repeat(int count) override { m_repeat = count; }
    ::gpu3d* core() { return m_core.get(); }

private:
    // Owned here, so a pointer from core() is valid only as long as this wrapper lives.
    std::unique_ptr<::gpu3d> m_core;
    int m_repeat = 1;
};

}  // namespace

bool vulkan_factory::has_hardware_gpu() { return gpu3d_vulkan::has_hardware_gpu(); }

std::unique_ptr<gpu3d> vulkan_factory::make(const char* driver)
{
    // Null, the system's choice, also gets Vulkan; "direct3d12" gets no renderer.
    if (driver && std::strcmp(driver, "vulkan") != 0)
        return nullptr;
    std::unique_ptr<::gpu3d> core = gpu3d_vulkan::make();
    if (!core)
        return nullptr;
    return std::make_unique<vulkan_renderer>(std::move(core));
}

::gpu3d* core_gpu3d(gpu3d* renderer)
{
    // The cast yields null for a null pointer or another factory's renderer.
    auto* ours = dynamic_cast<vulkan_renderer*>(renderer);
    return ours ? ours->core() : nullptr;
}

}  // namespace renderer_choice
