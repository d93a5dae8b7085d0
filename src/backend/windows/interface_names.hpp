#pragma once

// The platform interface's names (Window, WebView, Result, ...), used unqualified throughout
// this backend, which implements them.

#include "core/platform/platform.hpp"
#include "core/platform/result.hpp"

namespace tavrolinde::backend::windows {
using namespace tavrolinde::platform;  // NOLINT(google-build-using-namespace)
}  // namespace tavrolinde::backend::windows
