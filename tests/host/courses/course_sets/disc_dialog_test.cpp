// The disc dialog through a stand-in zenity on PATH: its answer, and the
// events that came while it was open.

#include "host/courses/course_sets/disc_dialog.h"
#include "support/temp_dir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

namespace fs = std::filesystem;

// An environment variable as the test wants it, restored afterwards.
class scoped_env {
public:
    // Saves the present value before it changes anything; a null value unsets the variable. Only
    // the pointer to the name is kept, so the name must outlive the object, as a string literal
    // does.
    scoped_env(const char* name, const char* value) : m_name(name)
    {
        if (const char* v = std::getenv(name))
            m_saved = v;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // No saved value means the variable was not set before, so it is removed again and not left
    // behind as an empty string.
    ~scoped_env()
    {
        if (m_saved)
            ::setenv(m_name, m_saved->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_saved;
};

SDL_Event event_of(uint32_t type)
{
    SDL_Event e{};
    e.type = type;
    return e;
}

TEST(disc_dialog, a_quit_or_a_window_close_while_it_is_open_is_kept_for_the_loop)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    test_support::temp_dir dir;
    // The short sleep keeps the dialog open for a while before it answers. The script ends its
    // line with a newline, which must be gone from the path that choose_disc_image returns.
    const fs::path zenity = dir.write("zenity", std::string("#!/bin/sh\nsleep 0.2\nprintf '/discs/velmor.cue\\n'\n"));
    fs::permissions(zenity, fs::perms::owner_all);
    const std::string path = dir.path().string() + ":/usr/bin:/bin";
    scoped_env on_path("PATH", path.c_str());
    scoped_env shown("CV_HIDDEN", nullptr);

    SDL_Event key = event_of(SDL_KEYDOWN);
    key.key.keysym.scancode = SDL_SCANCODE_RETURN;
    SDL_Event close = event_of(SDL_WINDOWEVENT);
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = 1;
    SDL_Event moved = event_of(SDL_WINDOWEVENT);
    moved.window.event = SDL_WINDOWEVENT_MOVED;
    // The events are queued before the dialog opens, so they are already waiting when it starts.
    // The two to keep stand between others, which shows that the choice goes by type and not by
    // position.
    for (SDL_Event e : {key, event_of(SDL_QUIT), moved, close, event_of(SDL_MOUSEMOTION)})
        ASSERT_EQ(SDL_PushEvent(&e), 1);

    EXPECT_EQ(course_sets::choose_disc_image(course_sets::disc_sources[0]), "/discs/velmor.cue");

    std::vector<std::pair<uint32_t, int>> left;
    SDL_Event e;
    // Empties the queue to see what the dialog left in it. -1 fills the second place for events
    // that have no window event code.
    while (SDL_PollEvent(&e))
        left.emplace_back(e.type, e.type == SDL_WINDOWEVENT ? int(e.window.event) : -1);
    EXPECT_EQ(left, (std::vector<std::pair<uint32_t, int>>{{SDL_QUIT, -1}, {SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE}}))
        << "the quit and the close in their order; the rest is dropped";
    SDL_Quit();
}

}  // namespace
