#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "backend/gtk/glib_handles.hpp"
#include "core/base/result.hpp"
#include "core/platform/platform.hpp"

namespace tavrolinde::backend::gtk {

// A pixbuf with its own copy of the straight RGBA pixels; empty when the image is malformed
// (zero size, or fewer or more bytes than width x height x 4).
GObjectRef<GdkPixbuf> pixbuf_from_image(const platform::Image& image);

// Writes the image as a PNG file.
Result<void> write_png(const platform::Image& image, const std::string& path);

}  // namespace tavrolinde::backend::gtk
