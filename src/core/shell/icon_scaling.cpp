/*
 * Resamples an image by area averaging, one axis at a time: span_for finds which source pixels a
 * target pixel covers and by how much, and resample_rgba multiplies row and column weights for
 * each source pixel. Column spans are worked out once and reused for every row. Colours are summed
 * multiplied by alpha, then divided by the averaged alpha.
 */
#include "core/shell/icon_scaling.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tavrolinde::shell {
namespace {

// The source pixels one target pixel covers along one axis, each with the length covered.
struct Span {
  std::uint32_t first = 0;
  std::vector<double> weights;
};

Span span_for(std::uint32_t target, std::uint32_t target_size, std::uint32_t source_size) {
  const double scale = static_cast<double>(source_size) / target_size;
  const double from = target * scale;
  const double to = (target + 1) * scale;
  Span span;
  span.first = static_cast<std::uint32_t>(std::floor(from));
  // Scaling 3 pixels to 2 gives target 0 the range 0 to 1.5: pixels 0 and 1, weights 1 and 0.5.
  // The min keeps rounding in `to` from reaching past the image.
  const auto last = std::min(source_size - 1, static_cast<std::uint32_t>(std::ceil(to)) - 1);
  for (std::uint32_t i = span.first; i <= last; ++i) {
    span.weights.push_back(std::min<double>(to, i + 1) - std::max<double>(from, i));
  }
  return span;
}

}  // namespace

std::vector<std::uint8_t> resample_rgba(const platform::Image& image, std::uint32_t width,
                                        std::uint32_t height) {
  const std::size_t pixels = std::size_t{image.width} * image.height;
  // The size check keeps every later read inside the buffer.
  if (width == 0 || height == 0 || pixels == 0 || image.rgba.size() != pixels * 4) return {};
  std::vector<Span> columns;
  for (std::uint32_t x = 0; x < width; ++x) columns.push_back(span_for(x, width, image.width));
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const Span row = span_for(y, height, image.height);
    for (std::uint32_t x = 0; x < width; ++x) {
      const Span& column = columns[x];
      std::array<double, 4> sum{};  // premultiplied red, green, blue; alpha
      double area = 0;
      for (std::size_t j = 0; j < row.weights.size(); ++j) {
        for (std::size_t i = 0; i < column.weights.size(); ++i) {
          const double weight = row.weights[j] * column.weights[i];
          const std::uint8_t* p =
              image.rgba.data() +
              ((std::size_t{row.first} + j) * image.width + column.first + i) * 4;
          const double alpha = p[3] / 255.0;
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * alpha * weight;
          sum[3] += p[3] * weight;
          area += weight;
        }
      }
      std::uint8_t* q = out.data() + (std::size_t{y} * width + x) * 4;
      const double alpha = sum[3] / area;
      for (int c = 0; c < 3; ++c) {
        // An opaque red and a transparent pixel, equally weighted, average to 127.5 in both red
        // and alpha, giving back red 255. Zero alpha would divide by zero, so it yields black.
        q[c] = alpha > 0 ? static_cast<std::uint8_t>(
                               std::clamp(std::lround(sum[c] / area / (alpha / 255.0)), 0L, 255L))
                         : 0;
      }
      q[3] = static_cast<std::uint8_t>(std::clamp(std::lround(alpha), 0L, 255L));
    }
  }
  return out;
}

}  // namespace tavrolinde::shell
