/*
 * Draws a picture either as parts put together by the composer or whole by the board, and tells
 * the caller which by returning a texture or null. Each draw remembers its picture, so that a
 * failed composition, a check or a later screenshot can have the board draw the same one whole.
 * The watch decides which factors are still tried and when a composed picture is read back and
 * compared. Once composition is turned off, every later draw takes the board's path.
 */
#include "host/single_cabinet/loop/sdl/picture_composition.h"

#include "host/media/composer/picture_composer.h"
#include "host/system/png/png_writer.h"
#include "host/media/renderer_choice/picture_differences.h"

#include <SDL.h>

#include <cstdio>

namespace loop {

namespace {

// Pixels of a preloaded picture uploaded a pass.
constexpr int preload_budget = 3'145'728;
constexpr int sky_layer = 6;

}  // namespace

// Without a composer m_on is false from the start, so the paths behind composes_at can use
// m_composer without a null test.
picture_composition::picture_composition(composer::picture_composer* composer, bool on, composer::parts_board& board,
                                         composition_hooks hooks)
    : m_composer(composer), m_on(on && composer), m_board(board), m_hooks(std::move(hooks))
{
}

void picture_composition::log(const std::string& line) const
{
    if (m_hooks.log && !line.empty())
        m_hooks.log(line);
}

bool picture_composition::composes_at(int drawn_at) const { return m_on && !m_watch.failed_size(drawn_at); }

void picture_composition::preload_sky(int drawn_at)
{
    composer::layer_picture sky;
    // The factor is tested first, so the board is not asked for a sky that no composer would take.
    if (!composes_at(drawn_at) || !m_board.finished_sky(sky) || !sky.pixels || sky.width <= 0)
        return;
    // Already shown as the sky layer: nothing ahead to load.
    if (sky.identity == m_parts.layers[sky_layer].identity)
        return;
    m_composer->upload_picture(sky, preload_budget);
}

void picture_composition::draw_whole()
{
    // A remembered smoothed picture is the board's own: its redraw also
    // knows the state an early frame has set aside since.
    m_board.draw_whole(m_picture.remember ? composer::board_picture{} : m_picture);
}

SDL_Texture* picture_composition::draw(int drawn_at, int n, int output_width, int output_height,
                                       const composer::board_picture& picture)
{
    // Stored before any path is chosen, because the fallbacks below and draw_whole redraw from it.
    m_picture = picture;
    if (!composes_at(drawn_at)) {
        m_board.draw_whole(m_picture);
        return nullptr;
    }
    int width = 0, height = 0;
    if (!m_board.draw_as_parts(m_picture, m_parts, width, height))
        return nullptr;  // the board drew the whole picture itself
    // The reduction runs only after the parts were put together and only for n above 1; either
    // step failing sends the picture to the board.
    const bool composed = m_composer->compose_parts(m_parts, width, height, drawn_at > 1) &&
                          (n <= 1 || m_composer->downscale(n, output_width, output_height));
    if (!composed) {
        log(m_watch.failed_at(drawn_at, SDL_GetError()));
        const auto [reason, advice] = composer::failed_size_notice(drawn_at);
        if (m_hooks.notice)
            m_hooks.notice(reason, advice);
        // The board handed over only parts, so its bitmap needs the whole picture before null is
        // returned.
        m_board.draw_whole(m_picture);
        return nullptr;
    }
    // A due check takes precedence over the extra one. With check_every at 10, picture numbers 10,
    // 20, 30 and so on get the extra comparison unless the watch claims them.
    if (m_watch.due())
        check(width, height);
    else if (m_hooks.check_every > 0 && m_watch.picture() % m_hooks.check_every == 0)
        extra_check(width, height);
    // The check may just have turned composition off and dropped the textures, so none may be
    // returned. It drew the whole picture into the board's bitmap first, which is what null
    // promises.
    if (!m_on)
        return nullptr;
    return n > 1 ? m_composer->reduced() : m_composer->composed();
}

void picture_composition::check(int width, int height)
{
    std::vector<uint32_t> gpu;
    // The comparison walks both buffers by one length, so a read-back of another size counts as
    // unreadable: 640 by 480 must give 307200 pixels.
    if (!m_composer->read_back(gpu) || gpu.size() != std::size_t(width) * std::size_t(height)) {
        const composer::composition_watch::outcome out = m_watch.unreadable();
        log(out.line);
        m_board.draw_whole(m_picture);
        turn_off("the GPU's pictures couldn't be read back here");
        return;
    }
    const std::vector<uint32_t>& cpu = m_board.draw_whole(m_picture);
    if (cpu.size() != gpu.size()) {
        const auto all = (long long)gpu.size();
        log(m_watch.compared({all, all, 255, true}, width, height).line);
        return;
    }
    const renderer_choice::picture_difference d =
        renderer_choice::count_picture_differences(gpu.data(), cpu.data(), int(gpu.size()), false);
    const composer::composition_watch::outcome out = m_watch.compared(d, width, height);
    log(out.line);
    if (out.write_pictures && !m_hooks.data_folder.empty()) {
        const std::pair<const char*, const std::vector<uint32_t>*> pictures[] = {{"/gpu_check_gpu.png", &gpu},
                                                                                 {"/gpu_check_cpu.png", &cpu}};
        for (const auto& [name, pixels] : pictures)
            if (!write_png((m_hooks.data_folder + name).c_str(), pixels->data(), width, height))
                log("couldn't write " + m_hooks.data_folder + name + "\n");
    }
    if (out.turn_off)
        turn_off("the GPU put the pictures together wrongly here");
}

void picture_composition::extra_check(int width, int height)
{
    std::vector<uint32_t> gpu;
    // Unlike the regular check, a failed read-back here is skipped without a log line, is not
    // counted and leaves composition on.
    if (!m_composer->read_back(gpu) || gpu.size() != std::size_t(width) * std::size_t(height))
        return;
    const std::vector<uint32_t>& cpu = m_board.draw_whole(m_picture);
    if (cpu.size() != gpu.size())
        return;
    // Counted only once both pictures are there at equal size, so the summary covers real
    // comparisons.
    ++m_extra_checked;
    const renderer_choice::picture_difference d =
        renderer_choice::count_picture_differences(gpu.data(), cpu.data(), int(gpu.size()), false);
    if (d.differ == 0)
        return;
    ++m_extra_differ;
    const int picture = m_watch.picture();
    // Without the hooks the line shows frame 0 and moment -1.
    char line[200];
    std::snprintf(line, sizeof line, "gpu check: picture %d: %lld pixels differ (frame %llu, moment %.4f)\n", picture,
                  d.differ, (unsigned long long)(m_hooks.frame ? m_hooks.frame() : 0),
                  m_hooks.moment ? m_hooks.moment() : -1.0);
    log(line);
    if (m_hooks.check_dump.empty())
        return;
    for (const auto& [kind, pixels] : {std::pair<const char*, const std::vector<uint32_t>*>{"gpu", &gpu},
                                       std::pair<const char*, const std::vector<uint32_t>*>{"cpu", &cpu}}) {
        const std::string path = m_hooks.check_dump + "/" + kind + "_" + std::to_string(picture) + ".png";
        if (!write_png(path.c_str(), pixels->data(), width, height))
            log("couldn't write " + path + "\n");
    }
}

std::string picture_composition::check_summary() const
{
    if (m_hooks.check_every <= 0)
        return {};
    char line[160];
    std::snprintf(line, sizeof line, "gpu check: %d pictures put together on the GPU checked, %d differ\n",
                  m_extra_checked, m_extra_differ);
    return line;
}

void picture_composition::turn_off(const std::string& reason)
{
    if (m_hooks.notice)
        m_hooks.notice(reason, "The next start tries the GPU again.");
    // Cleared for good: restart() resets the watch but does not set this again.
    m_on = false;
    drop_textures();
}

void picture_composition::drop_textures()
{
    if (m_composer)
        m_composer->drop_textures();
}

}  // namespace loop
