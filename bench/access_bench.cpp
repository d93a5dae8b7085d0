// One access resolution as the message handler performs it: a granted command from the board
// page (local), a granted command from the "www." host (remote, a URL Pattern match), and a
// refused command; also the origin classification that comes first.

#include <benchmark/benchmark.h>

#include <string>

#include "core/access/access.hpp"
#include "core/access/tables.hpp"
#include "core/config/app_context.hpp"
#include "tavrolinde/build_settings.hpp"

namespace {

using namespace tavrolinde;

const access::AccessTables& tables() {
  static const auto built = access::build_access_tables(config::build_app_context().config);
  return *built;
}

url::Url url_of(const std::string& text) {
  return *url::parse(text);
}

const std::string host(build::service_host);
const std::string notify = "plugin:notification|notify";

void BM_ClassifyOrigin(benchmark::State& state) {
  const url::Url source = url_of("https://" + host + "/board");
  for (auto _ : state) benchmark::DoNotOptimize(access::classify_origin(source, tables()));
}
BENCHMARK(BM_ClassifyOrigin);

void BM_ResolveGrantedLocal(benchmark::State& state) {
  const access::RequestOrigin origin = access::RequestOrigin::local();
  for (auto _ : state) {
    benchmark::DoNotOptimize(access::resolve_access(tables(), notify, "main", "main", origin));
  }
}
BENCHMARK(BM_ResolveGrantedLocal);

void BM_ResolveGrantedRemote(benchmark::State& state) {
  const access::RequestOrigin origin =
      access::classify_origin(url_of("https://www." + host + "/board?view=week#today"), tables());
  for (auto _ : state) {
    benchmark::DoNotOptimize(access::resolve_access(tables(), notify, "main", "main", origin));
  }
}
BENCHMARK(BM_ResolveGrantedRemote);

void BM_ResolveRefused(benchmark::State& state) {
  const access::RequestOrigin origin = access::RequestOrigin::local();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        access::resolve_access(tables(), "plugin:window|is_maximized", "main", "main", origin));
  }
}
BENCHMARK(BM_ResolveRefused);

}  // namespace
