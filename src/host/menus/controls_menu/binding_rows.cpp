/*
 * Builds the rows and page openers that binding pages share. Rows read and write through
 * callbacks, so what those refer to must outlive the page.
 */
#include "host/menus/controls_menu/binding_rows.h"

#include "host/menus/menu/menu_ui.h"
#include "host/menus/menu/pages/page_rows.h"

menu_item binding_row(std::string label, std::string help, std::function<std::string()> value,
                      std::function<void()> capture, std::function<void()> clear)
{
    menu_item row = action_row(std::move(label), std::move(help), std::move(capture));
    row.value = std::move(value);
    row.on_clear = std::move(clear);
    return row;
}

menu_item steering_curve_row(bool* standard, std::function<void()> changed)
{
    return setting_row(
        "Steering curve",
        "Arcade keeps the original response. Standard (default) softens small stick movements, ramps keyboard/D-pad "
        "steering up and back to center, and progressively limits steering range and sudden changes as speed rises. "
        "Pedals and course/initials selection are unchanged.",
        [standard] { return std::string(*standard ? "Standard" : "Arcade"); },
        [standard, changed = std::move(changed)](int step) {
            // A step of -1 or 1 toggles; a step of 2 would pass both choices and end on the same
            // one.
            if (step % 2 != 0)
                *standard = !*standard;
            changed();
        });
}

std::function<void()> push_built(menu_ui* menu, std::function<menu_page()> build)
{
    // The page is built when the row is chosen, not when it is made, so it starts from the
    // bindings of that moment.
    return [menu, build = std::move(build)] { menu->push_page(build()); };
}
