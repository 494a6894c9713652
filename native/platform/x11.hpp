#pragma once
// X11 specifics, kept in their own file: Xlib's macros (Status, Bool, None...)
// would otherwise rewrite our own declarations.
#include <gtk/gtk.h>

namespace halvo_pos::platform::x11 {

// True on an X server whose window manager (if any) cannot make a window
// full screen, so the window has to cover the monitor by itself.
bool lacks_fullscreen_support(GtkWidget* widget);

}  // namespace halvo_pos::platform::x11
