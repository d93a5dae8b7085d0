// Parsing the URLs the shell meets most: the board page the window loads, a link with an
// international domain name (which goes through IDNA mapping, normalization and Punycode), and a
// mixed list of realistic URLs of every shape the parser handles.

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/url/idna.hpp"
#include "core/url/url.hpp"
#include "mixed_urls.hpp"

namespace {

using tavrolinde::bench::mixed_urls;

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

// One iteration parses every URL of the list; the per-URL time is the figure divided by 54.
void BM_ParseMixedList(benchmark::State& state) {
  for (auto _ : state) {
    for (std::string_view input : mixed_urls) {
      auto parsed = tavrolinde::url::parse(input);
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * mixed_urls.size()));
}
BENCHMARK(BM_ParseMixedList);

// What a caller usually wants from a parse: the record and its serialization.
void BM_ParseAndHrefMixedList(benchmark::State& state) {
  for (auto _ : state) {
    for (std::string_view input : mixed_urls) {
      auto parsed = tavrolinde::url::parse(input);
      std::string href = parsed->href();
      benchmark::DoNotOptimize(href);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * mixed_urls.size()));
}
BENCHMARK(BM_ParseAndHrefMixedList);

// Serializing already parsed records: href and origin, without the parse.
void BM_HrefAndOriginMixedList(benchmark::State& state) {
  std::vector<tavrolinde::url::Url> parsed;
  for (std::string_view input : mixed_urls) parsed.push_back(*tavrolinde::url::parse(input));
  for (auto _ : state) {
    for (const auto& url : parsed) {
      std::string href = url.href();
      std::string origin = url.origin();
      benchmark::DoNotOptimize(href);
      benchmark::DoNotOptimize(origin);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * mixed_urls.size()));
}
BENCHMARK(BM_HrefAndOriginMixedList);

void BM_DomainToAsciiInternational(benchmark::State& state) {
  for (auto _ : state) {
    auto ascii = tavrolinde::url::domain_to_ascii("bücher.bäckerei.example");
    benchmark::DoNotOptimize(ascii);
  }
}
BENCHMARK(BM_DomainToAsciiInternational);

}  // namespace
