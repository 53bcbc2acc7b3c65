// The Display page: its pages and rows from a bundle, the summaries, and the
// single cabinet's step rules and value texts on its settings.

#include "host/menus/menu/pages/single_display.h"
#include "host/user_data/settings/app_settings.h"
#include "page_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace menu_test;

// A bundle whose every getter reads a text the test sets and whose every
// setter records its step.
struct fake_bundle {
    // Read when a getter is called, not when the bundle is made, so a test can change a text under
    // an open page. A name that was never set reads as an empty text.
    std::map<std::string, std::string> texts;
    std::vector<std::string> steps;
    std::vector<menu_page> opened;

    display_menu_actions make()
    {
        display_menu_actions a;
        // The getters and setters hold a pointer to this object, so it has to outlive every page
        // made from them. The names are literals, which is why keeping only their pointers is
        // enough.
        const auto get = [this](const char* name) { return [this, name] { return texts[name]; }; };
        const auto set = [this](const char* name) {
            return [this, name](int step) { steps.push_back(std::string(name) + (step > 0 ? "+" : "-")); };
        };
        a.open_page = [this](menu_page p) { opened.push_back(std::move(p)); };
        a.back_row = [] { return row("Back"); };
        a.picture_shape_help = "Host help. ";
        a.scale_text = get("scale");
        a.antialiasing_text = get("aa");
        a.renderer_text = get("renderer");
        a.picture_shape_text = get("shape");
        a.frame_rate_text = get("fps");
        a.fullscreen_text = get("fullscreen");
        a.screen_filter_text = get("filter");
        a.crt_colours_text = get("crt");
        a.brightness_text = get("brightness");
        a.gamma_text = get("gamma");
        // Three setters are enough, since the tests on this bundle step no other row.
        a.step_scale = set("scale");
        a.step_gamma = set("gamma");
        a.step_free_camera = set("camera");
        return a;
    }
};

// The root's sub-page behind the row `label`, as activating it opens.
menu_page open(fake_bundle& b, const menu_page& root, const std::string& label)
{
    // Activating hands the new page to open_page, which appends it to the list. The copy returned
    // stays good when a later opening makes the list grow.
    find_row(root, label).on_activate();
    return b.opened.back();
}

TEST(display_page, pages_and_rows_follow_the_bundles_flags_and_extra_rows)
{
    fake_bundle b;
    // An untouched bundle shows the Show FPS and Free camera rows but neither Graphics driver nor
    // Background filter; the second half of the test turns all four round.
    menu_page root = make_display_menu(b.make());
    EXPECT_EQ(root.title, "Display");
    EXPECT_EQ(row_labels(root), (std::vector<std::string>{"Picture", "Quality", "Screen filter and colours", "Back"}));
    EXPECT_EQ(row_labels(open(b, root, "Picture")),
              (std::vector<std::string>{"Picture shape", "Frame rate", "Show FPS", "Fullscreen", "Free camera", "Back"}));
    EXPECT_EQ(row_labels(open(b, root, "Quality")),
              (std::vector<std::string>{"Render scale", "Antialiasing", "3D renderer", "Back"}));
    const menu_page screen = open(b, root, "Screen filter and colours");
    EXPECT_EQ(row_labels(screen), (std::vector<std::string>{"Screen filter", "CRT colours", "Brightness", "Gamma", "Back"}));
    // The host's text is put between the fixed help and the key name. It brings its own trailing
    // space, which keeps it apart from the key.
    const std::string help = find_row(open(b, root, "Picture"), "Picture shape").help;
    EXPECT_TRUE(help.ends_with("4:3 is the original arcade screen. Host help. (F6)")) << help;

    display_menu_actions a = b.make();
    a.show_graphics_row = a.show_background_filter_row = true;
    a.show_fps_row = a.show_free_camera_row = false;
    // The extra rows have fixed places: picture_rows come right after Picture shape,
    // extra_picture_row after Fullscreen, and quality_rows between Graphics driver and Background
    // filter.
    a.picture_rows = {row("Cockpit view")};
    a.quality_rows = {row("Draw distance"), row("Shadows")};
    a.extra_picture_row = row("Live Monitor");
    root = make_display_menu(std::move(a));
    EXPECT_EQ(row_labels(open(b, root, "Picture")),
              (std::vector<std::string>{"Picture shape", "Cockpit view", "Frame rate", "Fullscreen", "Live Monitor",
                                        "Back"}));
    EXPECT_EQ(row_labels(open(b, root, "Quality")),
              (std::vector<std::string>{"Render scale", "Antialiasing", "3D renderer", "Graphics driver",
                                        "Draw distance", "Shadows", "Background filter", "Back"}));
}

TEST(display_page, rows_keep_the_bundle_alive_and_call_its_members)
{
    fake_bundle b;
    // Declared outside the block so that it outlives the root page. Its rows then work only if
    // they share ownership of the bundle, which was itself a temporary.
    menu_page quality;
    {
        const menu_page root = make_display_menu(b.make());
        quality = open(b, root, "Quality");
    }  // the root page and its rows are gone
    // Set after the page was built: the row has to ask the bundle again and not show a text saved
    // earlier.
    b.texts["scale"] = "3x";
    EXPECT_EQ(quality.rows[0].value(), "3x");
    quality.rows[0].on_change(-1);
    EXPECT_EQ(b.steps, (std::vector<std::string>{"scale-"}));
}

TEST(display_page, summaries_are_made_from_the_value_texts)
{
    struct case_t {
        const char* filter;
        const char* crt;
        const char* brightness;
        const char* gamma;
        const char* summary;
    };
    // CRT colours are named only when they are not Off. The word tuned is added when the
    // brightness or gamma text is anything other than exactly 100%, so the last case counts as
    // tuned through its suffix, though both levels are at 100%.
    const case_t cases[] = {
        {"Off", "Off", "100%", "100%", "Off"},
        {"Off", "Off", "105%", "100%", "Off, tuned"},
        {"Scanlines", "BT.601 NTSC (6500 K, US)", "100%", "95%", "Scanlines, BT.601 NTSC (6500 K, US), tuned"},
        {"Off", "BT.601 PAL (6500 K, Europe, Australia) (not with this renderer)", "100% (not with this renderer)",
         "100% (not with this renderer)", "Off, BT.601 PAL (6500 K, Europe, Australia) (not with this renderer), tuned"},
    };
    for (const case_t& c : cases) {
        fake_bundle b;
        b.texts = {{"filter", c.filter}, {"crt", c.crt}, {"brightness", c.brightness}, {"gamma", c.gamma}};
        const menu_page root = make_display_menu(b.make());
        EXPECT_EQ(find_row(root, "Screen filter and colours").value(), c.summary) << c.summary;
    }
    fake_bundle b;
    b.texts = {{"shape", "Fit the window"}, {"fps", "120 FPS"}, {"fullscreen", "Off"},
               {"scale", "2x"},            {"aa", "Off"},       {"renderer", "Auto (GPU)"}};
    // The other two summaries join their texts as they are, except that antialiasing gets AA in
    // front, as a bare Off would not say what is off.
    const menu_page root = make_display_menu(b.make());
    EXPECT_EQ(find_row(root, "Picture").value(), "Fit the window, 120 FPS, Off");
    EXPECT_EQ(find_row(root, "Quality").value(), "2x, AA Off, Auto (GPU)");
}

// The single cabinet's rows on a settings record.
struct single_display : ::testing::Test {
    app_settings settings;
    rows_host host;
    int changed = 0;
    std::vector<std::string> effects;
    // What the board is said to draw at, set apart from the scale in the settings, so that a test
    // can make the two disagree.
    int drawing_scale = 2;
    bool colour_pass = true;
    bool camera = false;

    // Each call gives a new context over the same fixture members. A bundle made from it therefore
    // sees later changes to the settings and to the three values above.
    single_display_context context()
    {
        single_display_context c;
        c.settings = &settings;
        c.host = &host;
        c.settings_changed = [this] { ++changed; };
        c.back_row = [] { return row("Back"); };
        c.free_camera_row = true;
        c.drawing_scale = [this] { return drawing_scale; };
        c.colour_pass_runs = [this] { return colour_pass; };
        c.free_camera = [this] { return camera; };
        // Records the name of the callback, so a test can check which ones ran and in what order.
        const auto note = [this](const char* what) { return [this, what] { effects.push_back(what); }; };
        c.frame_rate_changed = note("frame rate");
        // This one has no counterpart for switching on: it exists to take the text off the screen.
        c.show_fps_off = note("fps text off");
        c.render_scale_changed = note("render scale");
        c.picture_shape_changed = note("picture shape");
        c.set_free_camera = [this](bool on) { camera = on; };
        return c;
    }
};

TEST_F(single_display, step_rules_and_value_texts)
{
    using A = display_menu_actions;
    // Pointers to members let one loop run any setting: field is the stored value, step its setter
    // and text its getter.
    struct case_t {
        const char* name;
        int app_settings::*field;
        A::setter A::*step;
        A::getter A::*text;
        int start, dir, after;
        const char* shown;
    };
    // Picture shape, frame rate, screen filter, CRT colours and renderer wrap round; scale,
    // antialiasing, brightness and gamma hold at their ends. Antialiasing runs from cheap to dear
    // as 1, 0, 2, 3, so Low (0) lies between Off (1) and 2x (2): a step up from 0 gives 2, and a
    // step down from 1 stays. The values 2 and 3 read Off because the board's drawing scale stays
    // at 2 here.
    const case_t cases[] = {
        {"32:9 wraps to fit", &app_settings::picture_shape, &A::step_picture_shape, &A::picture_shape_text, 5, +1, 0, "Fit the window"},
        {"fit wraps to 32:9", &app_settings::picture_shape, &A::step_picture_shape, &A::picture_shape_text, 0, -1, 5, "32:9"},
        {"120 FPS wraps to 30", &app_settings::fps, &A::step_frame_rate, &A::frame_rate_text, 120, +1, 30, "30 FPS (Arcade)"},
        {"30 FPS wraps to 120", &app_settings::fps, &A::step_frame_rate, &A::frame_rate_text, 30, -1, 120, "120 FPS"},
        {"60 FPS goes to 120", &app_settings::fps, &A::step_frame_rate, &A::frame_rate_text, 60, +1, 120, "120 FPS"},
        {"scale 6 holds", &app_settings::scale, &A::step_scale, &A::scale_text, 6, +1, 6, "6x"},
        {"scale 1 holds", &app_settings::scale, &A::step_scale, &A::scale_text, 1, -1, 1, "1x"},
        {"antialiasing Off holds at the cheap end", &app_settings::antialiasing, &A::step_antialiasing, &A::antialiasing_text, 1, -1, 1, "Off"},
        {"antialiasing Low goes to 2x", &app_settings::antialiasing, &A::step_antialiasing, &A::antialiasing_text, 0, +1, 2, "Off"},
        {"antialiasing 2x goes back to Low", &app_settings::antialiasing, &A::step_antialiasing, &A::antialiasing_text, 2, -1, 0, "Low"},
        {"antialiasing 3x holds", &app_settings::antialiasing, &A::step_antialiasing, &A::antialiasing_text, 3, +1, 3, "Off"},
        {"brightness 150 holds", &app_settings::brightness, &A::step_brightness, &A::brightness_text, 150, +1, 150, "150%"},
        {"brightness steps by 5", &app_settings::brightness, &A::step_brightness, &A::brightness_text, 100, -1, 95, "95%"},
        {"gamma 55 goes to 50", &app_settings::gamma, &A::step_gamma, &A::gamma_text, 55, -1, 50, "50%"},
        {"gamma 50 holds", &app_settings::gamma, &A::step_gamma, &A::gamma_text, 50, -1, 50, "50%"},
        {"gamma reaches 200", &app_settings::gamma, &A::step_gamma, &A::gamma_text, 195, +1, 200, "200%"},
        {"screen filter wraps", &app_settings::screen_filter, &A::step_screen_filter, &A::screen_filter_text, 2, +1, 0, "Off"},
        {"CRT colours wrap back", &app_settings::crt_colours, &A::step_crt_colours, &A::crt_colours_text, 0, -1, 5, "BT.601 PAL (6500 K, Europe, Australia)"},
        {"renderer wraps", &app_settings::renderer_3d, &A::step_renderer, &A::renderer_text, 2, +1, 0, ""},
    };
    for (const case_t& c : cases) {
        // Assigned in place, so the context's pointer stays right while each case starts from the
        // defaults.
        settings = app_settings{};
        settings.*c.field = c.start;
        const display_menu_actions a = single_display_actions(context());
        (a.*c.step)(c.dir);
        EXPECT_EQ(settings.*c.field, c.after) << c.name;
        EXPECT_EQ((a.*c.text)(), c.shown) << c.name;
    }
}

TEST_F(single_display, antialiasing_shows_what_the_board_really_draws)
{
    settings.scale = 2;
    settings.antialiasing = 2;
    const display_menu_actions a = single_display_actions(context());
    // The text follows the drawing scale over the chosen scale: 2 over 2 leaves no extra samples
    // and reads Off, 4 over 2 reads 2x.
    drawing_scale = 2;  // held back: the board cannot draw larger
    EXPECT_EQ(a.antialiasing_text(), "Off");
    drawing_scale = 4;
    EXPECT_EQ(a.antialiasing_text(), "2x");
    // Low is shown as it is stored, even with the board drawing at twice the scale.
    settings.antialiasing = 0;
    EXPECT_EQ(a.antialiasing_text(), "Low");
}

TEST_F(single_display, colour_rows_say_when_the_renderer_cannot_show_them)
{
    settings.crt_colours = 5;
    // CRT colours need the colour pass, so without it every text of the group gets the suffix.
    // Brightness and gamma are still at 100%, but the suffixed text no longer equals 100%, hence
    // the word tuned in the summary.
    colour_pass = false;
    const menu_page root = single_display_menu(context());
    EXPECT_EQ(find_row(root, "Screen filter and colours").value(),
              "Off, BT.601 PAL (6500 K, Europe, Australia) (not with this renderer), tuned");
    const display_menu_actions a = single_display_actions(context());
    EXPECT_EQ(a.gamma_text(), "100% (not with this renderer)");
    colour_pass = true;
    EXPECT_EQ(a.gamma_text(), "100%");
    // With CRT colours off and gamma at 100% there is no correction to lose, so the suffix goes
    // although the pass still does not run.
    settings.crt_colours = 0;
    colour_pass = false;
    EXPECT_EQ(a.gamma_text(), "100%") << "no correction in use, nothing to miss";
}

TEST_F(single_display, setters_mark_the_settings_and_hand_their_change_on)
{
    const display_menu_actions a = single_display_actions(context());
    a.step_frame_rate(+1);
    a.step_show_fps(+1);  // on
    a.step_show_fps(-1);  // off: the frame-rate text goes
    a.step_scale(+1);
    a.step_picture_shape(-1);
    // Five steps, five marks, but four effects: switching Show FPS on changes the setting and
    // calls nothing else.
    EXPECT_EQ(changed, 5);
    EXPECT_EQ(effects, (std::vector<std::string>{"frame rate", "fps text off", "render scale", "picture shape"}));
    // Goes through set_free_camera straight to the running game's state, and the text is read back
    // from there.
    a.step_free_camera(+1);
    EXPECT_TRUE(camera);
    EXPECT_EQ(a.free_camera_text(), "On");
    EXPECT_EQ(changed, 5) << "the free camera is not a setting";
}

TEST_F(single_display, a_game_without_display_rows_gets_the_plain_pages)
{
    single_display_context c = context();
    std::vector<menu_page> opened;
    // The other tests call the bundle's setters and getters directly and can do without open_page;
    // here the sub-pages themselves are wanted. The list has to outlive the root page that fills
    // it.
    c.open_page = [&](menu_page p) { opened.push_back(std::move(p)); };
    const menu_page root = single_display_menu(c);
    find_row(root, "Picture").on_activate();
    find_row(root, "Quality").on_activate();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(row_labels(opened[0]),
              (std::vector<std::string>{"Picture shape", "Frame rate", "Show FPS", "Fullscreen", "Free camera", "Back"}));
    EXPECT_EQ(row_labels(opened[1]), (std::vector<std::string>{"Render scale", "Antialiasing", "3D renderer", "Back"}))
        << "no Direct3D 12 here, so no Graphics driver row";
}

}  // namespace
