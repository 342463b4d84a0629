#pragma once
#include <webkit2/webkit2.h>

namespace plumo {

// The page's view inside an overlay that shows the shell's outline (sidebar,
// logo, tab rows) drawn natively until the page has put its first frame on
// screen, so the window never stands blank while the web process starts.
// Returns the widget to put in the window.
GtkWidget* wrap_with_placeholder(WebKitWebView* view);

}  // namespace plumo
