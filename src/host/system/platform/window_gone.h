#pragma once

// A window of the program destroyed by another client (a tool that destroys
// windows by their id, a desktop's clean-up): the X server tells the
// program only with an event, and every request about the window fails
// from then on. SDL2 takes no notice of that event, so the run would go on
// without a window; and SDL's own end of such a window can wait for ever
// (it reads the window's state from an answer that never came, withdraws
// the window and waits for the server to say it was unmapped, which the
// server never says of a window that no longer exists).
//
// Here the windows watched are followed on the X server: the first of them
// to be destroyed asks the run to end in order, as closing the window does
// (a quit event goes into SDL's queue), and `destroy_window` then lets SDL
// destroy its side of it without that wait. The X server's events reach
// SDL's queue no more than before: the menus see nothing new.
//
// Nothing may be drawn into such a window. The server refuses every
// drawing request about it, and Mesa's software OpenGL (SDL's "opengl"
// renderer on a machine without a GPU) reads the window's size again
// before the first drawing after each picture shown: that read fails too,
// and the driver sizes its picture buffers by what the failed answer left
// in its variables. A drawing loop asks `window_gone` right before it draws
// or shows a picture; the server's word that the window went is taken in
// there, without waiting for SDL's next look at its events.

struct SDL_Window;

namespace platform {

// Watches `window` (SDL's video up, on X11; nothing elsewhere) until it is
// destroyed or SDL's video ends. Repeating it for a window watched already
// changes nothing.
void end_the_run_when_window_goes(SDL_Window* window);
// True once another client destroyed the X window of a watched `window`,
// as far as the X server has told the program by now: what it sent is
// read in (on the thread of SDL's video), and SDL's events stay where they
// are. The first answer true asks the run to end as the event does.
bool window_gone(SDL_Window* window);
// SDL_DestroyWindow, without SDL's wait for a window that is gone.
void destroy_window(SDL_Window* window);

}  // namespace platform
