// wpt-runner <kind> <file>: runs every case of a published conformance file, prints each
// failure on one line and ends with "N passed, M failed". Exit status: 0 when nothing failed,
// 1 when something failed, 2 on a usage or file error, 77 when the file does not exist (ctest
// reports that as skipped).

#include <filesystem>
#include <iostream>
#include <string_view>

#include "runner.hpp"

namespace {

using tavrolinde::wpt::Report;

struct Kind {
  std::string_view name;
  bool (*run)(const std::filesystem::path&, Report&);
  std::string_view file;
};

constexpr Kind kinds[] = {
    {"url", tavrolinde::wpt::run_url_cases, "urltestdata.json, urltestdata-javascript-only.json"},
    {"toascii", tavrolinde::wpt::run_toascii_cases, "toascii.json"},
    {"idnatest", tavrolinde::wpt::run_idnatest_cases, "IdnaTestV2.txt"},
    {"urlpattern", tavrolinde::wpt::run_urlpattern_cases, "urlpatterntestdata.json"},
};

int usage() {
  std::cerr << "usage: wpt-runner <kind> <file>\nkinds:\n";
  for (const Kind& kind : kinds) std::cerr << "  " << kind.name << "  (" << kind.file << ")\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  const std::string_view name = argv[1];
  const std::filesystem::path file = argv[2];
  for (const Kind& kind : kinds) {
    if (kind.name != name) continue;
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
      std::cout << "skipped: " << file.string()
                << " does not exist (set TAVROLINDE_SHARED_DATA_DIR to the data folder)\n";
      return 77;
    }
    Report report;
    if (!kind.run(file, report)) {
      if (tavrolinde::wpt::kind_not_built) {
        std::cerr << "wpt-runner: kind " << name << " not built yet\n";
      }
      return 2;
    }
    return report.finish();
  }
  std::cerr << "wpt-runner: unknown kind " << name << '\n';
  return usage();
}
