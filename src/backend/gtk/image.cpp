/*
 * Converts the platform's raw RGBA images for the desktop libraries: first into a GdkPixbuf, and
 * from that into a PNG file. Writing goes through the same conversion, so both take exactly the
 * same images.
 */
#include "backend/gtk/image.hpp"

namespace tavrolinde::backend::gtk {

GObjectRef<GdkPixbuf> pixbuf_from_image(const platform::Image& image) {
  const std::size_t expected = std::size_t{image.width} * image.height * 4;
  // The bound of 4096 per side also keeps the row stride small: at most 4096 * 4 = 16384. A 16 x
  // 16 image must bring exactly 1024 bytes.
  if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096 ||
      image.rgba.size() != expected) {
    return {};
  }
  GBytesPtr bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
  return GObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width) * 4));
}

Result<void> write_png(const platform::Image& image, const std::string& path) {
  auto pixbuf = pixbuf_from_image(image);
  if (!pixbuf) return fail("the icon image is malformed");
  ErrorSlot error;
  if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", error.out(), nullptr)) {
    return fail("cannot write " + path + ": " + error.message());
  }
  return {};
}

}  // namespace tavrolinde::backend::gtk
