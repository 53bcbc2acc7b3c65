// The renderer choice's factory of the GPU 3D on Vulkan: the drivers it
// serves, the board's renderer behind what it makes, and its answer when
// the system lists no Vulkan driver at all.

#include "core/render3d/gpu3d.h"
#include "host/media/renderer_choice/vulkan_factory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct other_renderer : renderer_choice::gpu3d {
    std::string name() const override { return "other"; }
    bool is_software() const override { return false; }
    void set_repeat(int) override {}
};

TEST(vulkan_factory, makes_the_gpu3d_on_vulkan_and_hands_the_board_its_core)
{
    renderer_choice::vulkan_factory factory;
    EXPECT_EQ(factory.make("direct3d12"), nullptr) << "no Direct3D 12 here";
    std::unique_ptr<renderer_choice::gpu3d> made = factory.make("vulkan");
    if (!made)
        GTEST_SKIP() << "no Vulkan device";
    EXPECT_NE(made->name().find("vulkan"), std::string::npos);
    ::gpu3d* core = renderer_choice::core_gpu3d(made.get());
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->is_software(), made->is_software());
    other_renderer other;
    EXPECT_EQ(renderer_choice::core_gpu3d(&other), nullptr);
    if (made->is_software()) {
        EXPECT_TRUE(factory.make(nullptr) != nullptr) << "a software device still serves when asked";
    }
}

TEST(vulkan_factory, without_a_vulkan_driver_nothing_is_made_and_no_gpu_is_present)
{
    // The loader reads its driver list at each instance.
    setenv("VK_ICD_FILENAMES", "/nonexistent/none.json", 1);
    setenv("VK_DRIVER_FILES", "/nonexistent/none.json", 1);
    renderer_choice::vulkan_factory factory;
    testing::internal::CaptureStderr();
    EXPECT_EQ(factory.make(nullptr), nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(factory.has_hardware_gpu());
    unsetenv("VK_ICD_FILENAMES");
    unsetenv("VK_DRIVER_FILES");
    EXPECT_NE(said.find("gpu3d vulkan: no device: "), std::string::npos) << said;
}

}  // namespace
