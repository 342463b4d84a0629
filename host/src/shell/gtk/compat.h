#pragma once
// WebKitGTK version floor. The reply-capable message handler and request
// bodies of custom schemes need 2.40; CSP headers on scheme answers need 2.36.
#include <webkit2/webkit2.h>

#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "Plumo needs WebKitGTK 2.40 or newer (webkit2gtk-4.1)"
#endif
