// The picture-quality choices that belong to the racing game rather than to
// the board: the Display quality page's rows and the same four choices as
// settings keys, which a two-cabinet session copies to its other cabinets
// (ray tracing only once it has been chosen).

#include "host/games/kartova_host/racing_host.h"

namespace game::kv {

namespace {

enum raytracing_level { level_off, level_half, level_full, level_count };

const char* const level_names[level_count] = {"off", "half", "full"};
const char* const level_labels[level_count] = {"Off", "Half", "Full"};

raytracing_level level_of(bool on, bool half) { return !on ? level_off : half ? level_half : level_full; }

}  // namespace

void host::apply_quality_to_board()
{
    corvin& b = board();
    set_extended_draw_distance(b, quality.extended_draw_distance);
    set_detail(b, quality.lod);
    set_rival_paint(b, quality.rival_paint);
    if (quality.raytracing_chosen)
        apply_raytracing_to_board();
}

void host::apply_raytracing_to_board()
{
    corvin& b = board();
    b.rt_host_shadows = quality.raytracing_on;
    b.rt_host_reflections = quality.raytracing_on;
    b.rt_half_shadows = quality.raytracing_half;
    b.rt_half_reflections = quality.raytracing_half;
}

std::map<std::string, std::string> host::display_quality_settings() const
{
    // The choices as saved and as copied to other cabinets. Ray tracing
    // nobody chose has no entry: "off" would read back as a choice, and the
    // board's own switches (CV_RT_*) would stop deciding from then on.
    std::map<std::string, std::string> settings{
        {"draw_distance", quality.extended_draw_distance ? "extended" : "arcade"},
        {"lod", quality.lod ? "on" : "off"},
        {"rival_cars", quality.rival_paint ? "player" : "arcade"}};
    if (quality.raytracing_chosen)
        settings["raytracing"] = level_names[level_of(quality.raytracing_on, quality.raytracing_half)];
    return settings;
}

std::vector<menu_item> host::display_quality_menu_items()
{
    // Each row toggles one choice of the game state and marks the settings.
    auto toggle_row = [this](const char* label, const char* help, bool display_quality::*member, const char* on,
                             const char* off, void (*apply)(corvin&, bool)) {
        menu_item row;
        row.label = label;
        row.help = help;
        row.value = [this, member, on, off] { return std::string(quality.*member ? on : off); };
        row.on_change = [this, member, apply](int step) {
            quality.*member = ((int(quality.*member) + step) & 1) != 0;
            apply(board(), quality.*member);
            context->settings_changed();
        };
        return row;
    };

    std::vector<menu_item> rows;
    rows.push_back(toggle_row("Draw distance",
                              "Full shows distant scenery and cars in player and Live Monitor views. Arcade keeps the "
                              "original visibility limits. Full can substantially lower performance. Applies to the "
                              "next display list.",
                              &display_quality::extended_draw_distance, "Full", "Arcade", &set_extended_draw_distance));
    rows.push_back(toggle_row("LOD",
                              "Off keeps the highest-detail models within the arcade's visibility range. On uses the "
                              "arcade's simpler distant models. Full draw distance adds cars beyond that range using "
                              "their distant models. Scenery keeps its full detail in either mode. Off can lower "
                              "performance.",
                              &display_quality::lod, "On", "Off", &set_detail));
    rows.push_back(toggle_row("Rival cars",
                              "Arcade uses the arcade's simpler rival car models. Player maps each rival's paint onto "
                              "the player car's more detailed models by matching nearby body surfaces. Colour "
                              "boundaries may differ. Player can lower performance.",
                              &display_quality::rival_paint, "Player", "Arcade", &set_rival_paint));

    menu_item rt;
    rt.label = "Ray tracing";
    rt.help = "Experimental shadows, reflections and local lighting. Half traces fewer rays with less detail. Uses "
              "the GPU when supported; the CPU fallback can be very slow.";
    rt.value = [this] { return std::string(level_labels[level_of(quality.raytracing_on, quality.raytracing_half)]); };
    rt.on_change = [this](int step) {
        const int current = level_of(quality.raytracing_on, quality.raytracing_half);
        const int next = ((current + step) % level_count + level_count) % level_count;
        quality.raytracing_chosen = true;
        quality.raytracing_on = next != level_off;
        // Off leaves the half flag as it was.
        if (next != level_off)
            quality.raytracing_half = next == level_half;
        apply_raytracing_to_board();
        context->settings_changed();
    };
    rows.push_back(std::move(rt));
    return rows;
}

}  // namespace game::kv
