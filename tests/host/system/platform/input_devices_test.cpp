// SDL's gamepads through the platform interface, on SDL's virtual
// joysticks: listing with ids from 1, GUID text, buttons and axes of an
// open pad, and a player assignment that follows a pad being unplugged.

#include "host/games/controls/pad_assignment.h"
#include "host/system/platform/input_devices.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Fixture that starts SDL's game controller subsystem for each test and takes it down with the
// virtual pads the test attached. The joystick handles stay open in it because a test moves a
// pad's buttons and axes through the handle, while the platform interface reads the same pad by
// its own id.
class sdl_gamepads : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
    void TearDown() override
    {
        // Handles are closed while their devices still exist, so the detaching below leaves no
        // open joystick behind.
        for (SDL_Joystick* j : handles)
            SDL_JoystickClose(j);
        // Device indices close up after a detach, so index 0 is the next remaining pad each time.
        while (SDL_NumJoysticks() > 0)
            SDL_JoystickDetachVirtual(0);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    // Attaches a virtual gamepad and returns a joystick handle to move its
    // buttons and axes.
    SDL_Joystick* attach(uint16_t product, const char* name)
    {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // With the controller's full set of axes and buttons, the tests can use SDL's controller
        // enumerators directly as joystick indices.
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.vendor_id = 0x28de;
        desc.product_id = product;
        desc.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* j = SDL_JoystickOpen(index);
        EXPECT_TRUE(j) << SDL_GetError();
        // The order of attaching is kept: handles[1] is the second pad, which the unplugging test
        // relies on.
        handles.push_back(j);
        return j;
    }

    std::vector<SDL_Joystick*> handles;
};

TEST_F(sdl_gamepads, lists_names_and_reads_virtual_pads)
{
    SDL_Joystick* first = attach(0x1001, "first pad");
    attach(0x1002, "second pad");
    platform::gamepad_system& system = platform::sdl_gamepads();
    std::vector<uint32_t> ids;
    std::string error;
    ASSERT_TRUE(system.list(ids, error)) << error;
    ASSERT_EQ(ids.size(), 2u);
    // SDL counts instance ids from 0, so the shift by one is what keeps 0 out of the list.
    EXPECT_EQ(ids[0], uint32_t(SDL_JoystickInstanceID(first)) + 1) << "ids are SDL's shifted up by one";
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0u), 0);

    const std::string guid0 = system.guid_string(ids[0]);
    // A GUID is 16 bytes, written as two hex digits each.
    EXPECT_EQ(guid0.size(), 32u);
    EXPECT_NE(guid0, system.guid_string(ids[1]));
    EXPECT_EQ(system.guid_string(12345), std::string(32, '0'));

    std::unique_ptr<platform::gamepad> pad = system.open(ids[0], error);
    ASSERT_TRUE(pad) << error;
    EXPECT_EQ(pad->id(), ids[0]);
    EXPECT_EQ(pad->name(), "first pad");
    SDL_JoystickSetVirtualButton(first, SDL_CONTROLLER_BUTTON_BACK, 1);
    SDL_JoystickSetVirtualAxis(first, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    // Values set on a virtual joystick reach the controller's state only with the next update, so
    // this must come before the reads.
    SDL_GameControllerUpdate();
    EXPECT_TRUE(pad->button(platform::pad_button::back));
    EXPECT_FALSE(pad->button(platform::pad_button::south));
    EXPECT_FALSE(pad->button(999));
    EXPECT_EQ(pad->axis(platform::pad_axis::left_x), -32768);
    EXPECT_EQ(pad->axis(99), 0);
    EXPECT_FALSE(system.open(12345, error));
}

TEST_F(sdl_gamepads, players_follow_pads_that_come_and_go)
{
    attach(0x1001, "first pad");
    attach(0x1002, "second pad");
    platform::gamepad_system& system = platform::sdl_gamepads();
    std::array<player_bindings, 2> bindings;
    std::vector<uint32_t> ids;
    std::string error;
    ASSERT_TRUE(system.list(ids, error));
    // Player 2's binding stays at its default and names no pad, so that player gets the one left
    // over, ids[0].
    bindings[0].pad = system.guid_string(ids[1]);  // player 1 wants the second pad
    player_pads pads;
    EXPECT_TRUE(assign_player_pads(system, pads, bindings, false));
    ASSERT_TRUE(pads[0] && pads[1]);
    EXPECT_EQ(pads[0]->id(), ids[1]);
    EXPECT_EQ(pads[1]->id(), ids[0]);

    // The handle is closed and dropped from the list before the detach, otherwise TearDown would
    // close it a second time.
    SDL_JoystickClose(handles[1]);
    handles.pop_back();
    SDL_JoystickDetachVirtual(1);
    EXPECT_TRUE(assign_player_pads(system, pads, bindings, false));
    EXPECT_FALSE(pads[0]) << "player 1's pad is gone and player 2 keeps the other";
    ASSERT_TRUE(pads[1]);
    EXPECT_EQ(pads[1]->id(), ids[0]);
}

}  // namespace
