#pragma once

// The platform interface's names (Window, WebView, Result, ...), used unqualified throughout
// this backend, which implements them.

#include "core/base/result.hpp"
#include "core/platform/platform.hpp"

namespace tavrolinde::backend::windows {
using namespace tavrolinde::platform;  // NOLINT(google-build-using-namespace)
}  // namespace tavrolinde::backend::windows
