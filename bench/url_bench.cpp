// Parsing the URLs the shell meets most: the board page the window loads and a link with an
// international domain name (which goes through IDNA mapping, normalization and Punycode).

#include <benchmark/benchmark.h>

#include <string_view>

#include "core/url/idna.hpp"
#include "core/url/url.hpp"

namespace {

void parse_url(benchmark::State& state, std::string_view input) {
  for (auto _ : state) {
    auto parsed = tavrolinde::url::parse(input);
    benchmark::DoNotOptimize(parsed);
    if (!parsed) state.SkipWithError("did not parse");
  }
}

void BM_ParseBoardPageUrl(benchmark::State& state) {
  parse_url(state, "https://tavrolinde.com/board?view=week#card-12");
}
BENCHMARK(BM_ParseBoardPageUrl);

void BM_ParseInternationalDomainLink(benchmark::State& state) {
  parse_url(state, "https://bücher.bäckerei.example/kalender?woche=12#termin");
}
BENCHMARK(BM_ParseInternationalDomainLink);

void BM_ParseRelativeLinkAgainstBoardPage(benchmark::State& state) {
  auto base = tavrolinde::url::parse("https://tavrolinde.com/board?view=week#card-12");
  for (auto _ : state) {
    auto parsed = tavrolinde::url::parse("../cards/12/comments?page=2", &*base);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_ParseRelativeLinkAgainstBoardPage);

void BM_DomainToAsciiInternational(benchmark::State& state) {
  for (auto _ : state) {
    auto ascii = tavrolinde::url::domain_to_ascii("bücher.bäckerei.example");
    benchmark::DoNotOptimize(ascii);
  }
}
BENCHMARK(BM_DomainToAsciiInternational);

}  // namespace
