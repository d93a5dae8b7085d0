/*
 * Builds a Windows icon from RGBA pixels in one pass. The image is checked first, then its pixels
 * are copied into a 32-bit DIB section, and that bitmap goes with a blank mask to
 * CreateIconIndirect. The screen DC and both bitmaps belong to local owners, so every return frees
 * them and only the icon leaves.
 */
#include "backend/windows/icon.hpp"

#include <cstring>
#include <vector>

#include "backend/windows/text.hpp"

namespace tavrolinde::backend::windows {

Result<UniqueIcon> icon_from_rgba(const Image& image) {
  const std::size_t pixels = std::size_t{image.width} * image.height;
  // The copy loop relies on this check: it reads four bytes for each pixel, so a 16 x 16 image
  // must bring exactly 1024 bytes.
  if (pixels == 0 || image.width > 1024 || image.height > 1024 || image.rgba.size() != pixels * 4) {
    return fail("icon image is empty or its size does not match its pixels");
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(image.width);
  header.bV5Height = -static_cast<LONG>(image.height);  // top-down rows
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  // Read as little-endian 32-bit values, these masks put blue in the first byte and alpha in the
  // last, the order the loop below writes.
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;

  UniqueScreenDc screen(GetDC(nullptr));
  void* bits = nullptr;
  UniqueGdiObject color(CreateDIBSection(screen.get(), reinterpret_cast<BITMAPINFO*>(&header),
                                         DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!color || !bits) return fail_last_error("cannot create the icon's colour bitmap");
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* in = image.rgba.data() + i * 4;
    out[i * 4 + 0] = in[2];  // blue
    out[i * 4 + 1] = in[1];  // green
    out[i * 4 + 2] = in[0];  // red
    out[i * 4 + 3] = in[3];  // alpha
  }
  // With a 32-bit colour bitmap that has alpha, the mask is ignored but must exist.
  std::vector<std::uint8_t> mask_bits(((image.width + 15) / 16) * 2 * image.height, 0);
  // The mask has one bit per pixel and rows padded to 16 bits: a width of 17 takes (17 + 15) / 16
  // * 2 = 4 bytes a row.
  UniqueGdiObject mask(CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height),
                                    1, 1, mask_bits.data()));
  if (!mask) return fail_last_error("cannot create the icon's mask bitmap");

  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = static_cast<HBITMAP>(color.get());
  info.hbmMask = static_cast<HBITMAP>(mask.get());
  // CreateIconIndirect copies both bitmaps, so they can be deleted when this function returns.
  UniqueIcon icon(CreateIconIndirect(&info));
  if (!icon) return fail_last_error("cannot create the icon");
  return icon;
}

}  // namespace tavrolinde::backend::windows
