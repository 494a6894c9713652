/*
 * Reports true only for a realized X11 window whose screen lacks _NET_WM_STATE_FULLSCREEN; other
 * windows report false.
 */
#include "platform/x11.hpp"

#include <gdk/gdkx.h>

namespace halvo_pos::platform::x11 {

bool lacks_fullscreen_support(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window || !GDK_IS_X11_WINDOW(window)) return false;
  return !gdk_x11_screen_supports_net_wm_hint(gtk_widget_get_screen(widget),
                                              gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
}

}  // namespace halvo_pos::platform::x11
