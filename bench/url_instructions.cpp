// Instruction counts of the URL parser on the mixed list, for before/after comparisons that a
// shared machine's load does not move (timings do):
//
//     valgrind --tool=callgrind --toggle-collect='*run_pass*' build/linux/url-instructions MODE
//
// MODE is parse, parse-href or parse-href-origin; the program runs 100 passes over the list and
// callgrind's total divided by 5,400 is the count per URL. url_instructions.py does all three.

#include <cstdio>
#include <string>
#include <string_view>

#include "core/url/url.hpp"
#include "mixed_urls.hpp"

namespace {

// Kept out of line so callgrind can count exactly the passes (--toggle-collect).
[[gnu::noinline]] std::size_t run_pass(std::string_view mode) {
  std::size_t bytes = 0;
  for (std::string_view input : tavrolinde::bench::mixed_urls) {
    auto parsed = tavrolinde::url::parse(input);
    if (!parsed) continue;
    if (mode == "parse") {
      bytes += parsed->path.size();
    } else {
      bytes += parsed->href().size();
      if (mode == "parse-href-origin") bytes += parsed->origin().size();
    }
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode != "parse" && mode != "parse-href" && mode != "parse-href-origin") {
    std::fprintf(stderr, "usage: url-instructions parse|parse-href|parse-href-origin\n");
    return 2;
  }
  std::size_t bytes = 0;
  for (int pass = 0; pass < 100; ++pass) bytes += run_pass(mode);
  std::printf("%zu\n", bytes);
  return 0;
}
