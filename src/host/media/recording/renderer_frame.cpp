/*
 * Captures the renderer's current output as one video frame, handing the pixels to the other
 * add_video_frame with the picture's width as stride; the check comes first so that an inactive
 * recorder reads nothing back.
 */
#include "host/system/platform/read_back.h"
#include "host/media/recording/video_recorder.h"

bool video_recorder::add_video_frame(SDL_Renderer* renderer)
{
    if (!video_pipe || !wav_file)
        return fail("recording is not active");
    platform::pixel_buffer picture;
    std::string reason;
    if (!platform::read_pixels(renderer, picture, reason))
        return fail("couldn't read the rendered frame: " + reason);
    return add_video_frame(picture.pixels.data(), picture.width, picture.height, picture.width);
}
