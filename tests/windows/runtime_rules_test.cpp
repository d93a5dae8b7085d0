// The rules of our own WebView2 runtime discovery that the Wine run does not reach: the channel
// list and search order the loader's overrides give, and the minimum-version check. Runs under
// Wine; prints one line per failed case and "N passed, M failed".
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "backend/windows/webview2_runtime.hpp"

using tavrolinde::backend::windows::channel_search_order;
using tavrolinde::backend::windows::version_at_least;

int main() {
  int passed = 0;
  int failed = 0;
  auto check = [&](bool ok, const std::string& what) {
    if (ok) {
      ++passed;
    } else {
      ++failed;
      std::printf("FAILED: %s\n", what.c_str());
    }
  };

  struct OrderCase {
    const wchar_t* channels;
    bool least_stable_first;
    std::vector<int> order;
  };
  const OrderCase orders[] = {
      {L"", false, {0, 1, 2, 3}},  // no override: every channel, stable first
      {L"", true, {3, 2, 1, 0}},   // channel search kind 1: least stable first
      {L"1,3", false, {1, 3}},     // only the listed channels
      {L" 2 , 0", false, {0, 2}},  // spaces ignored; order is the channels' own
      {L"3,x", false, {0, 3}},     // an invalid entry counts as stable
      {L"9", false, {0}},          // out of range: stable
      {L"2,2", true, {2}},         // duplicates once
  };
  for (const auto& c : orders) {
    auto order = channel_search_order(c.channels, c.least_stable_first);
    std::string got;
    for (int channel : order) got += std::to_string(channel) + " ";
    check(order == c.order, "channel order for \"" +
                                std::string(c.channels, c.channels + wcslen(c.channels)) + "\" " +
                                (c.least_stable_first ? "reversed" : "") + ": got " + got);
  }

  struct VersionCase {
    const wchar_t* version;
    bool accepted;
  };
  const VersionCase versions[] = {
      {L"120.0.2210.91", true}, {L"86.0.616.0", true},
      {L"86.0.615.99", false},  {L"85.9.9999.9999", false},
      {L"86.1.0.0", true},      {L"86.0.616", false},
      {L"1.2.3.4.5", false},    {L"", false},
      {L"abc", false},          {L"120.0.2210.91 beta", false},
      {L"120..2210.91", false},
  };
  for (const auto& c : versions) {
    check(version_at_least(c.version, 86, 0, 616, 0) == c.accepted,
          "minimum version for \"" + std::string(c.version, c.version + wcslen(c.version)) + "\"");
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
