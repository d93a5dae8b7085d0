// Rendering the injected page scripts: once per process (PageScripts, with the invoke key) and
// once per web view (the ordered list with its labels).

#include <benchmark/benchmark.h>

#include "core/bridge/global_api.hpp"
#include "core/bridge/scripts.hpp"
#include "core/notification/page_scripts.hpp"

namespace {

using namespace tavrolinde::bridge;

constexpr std::string_view key = "0123456789abcdefghij";

PageScriptOptions options() {
  PageScriptOptions result;
  result.application_plugin_scripts = {tavrolinde::notification::notification_shim_script()};
  result.global_api_scripts = {global_api_script(),
                               tavrolinde::notification::notification_api_script()};
  return result;
}

void BM_RenderPerProcess(benchmark::State& state) {
  for (auto _ : state) {
    PageScripts scripts(webview2_script_platform(), key, options());
    benchmark::DoNotOptimize(scripts);
  }
}
BENCHMARK(BM_RenderPerProcess);

void BM_ListPerWebView(benchmark::State& state) {
  const PageScripts scripts(webview2_script_platform(), key, options());
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto list = scripts.for_webview("main", "main");
    bytes = 0;
    for (const auto& script : list) bytes += script.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ListPerWebView);

}  // namespace
