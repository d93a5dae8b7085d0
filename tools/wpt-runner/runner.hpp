#pragma once

// Shared pieces of wpt-runner: the tally that prints failures and the closing line, and the
// JSON reading that the published vector files need.

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tavrolinde::wpt {

class Report {
 public:
  void pass() { ++passed_; }
  // One line per failed case: what the case was and what differed.
  void fail(std::string_view line);
  void skip(std::string_view what, std::string_view reason);
  void note(std::string_view line);
  // Prints "N passed, M failed" (", K skipped" when there are skips); the exit status.
  int finish() const;

 private:
  std::size_t passed_ = 0;
  std::size_t failed_ = 0;
  std::size_t skipped_ = 0;
};

// Reads a JSON file. Lone UTF-16 surrogates in \u escapes (which a UTF-8 string cannot hold)
// are read as U+FFFD, as a JavaScript engine does when it turns a string into a USVString;
// lone_surrogates counts them. False (with a message on stderr) when the file cannot be read.
bool load_json(const std::filesystem::path& path, nlohmann::json& out,
               std::size_t& lone_surrogates);

bool read_file(const std::filesystem::path& path, std::string& out);

// A JSON string literal of text, for failure lines.
std::string json_quoted(std::string_view text);

// One function per kind, each in its own source file. They return false when the file could
// not be read at all (the runner then exits 2).
bool run_url_cases(const std::filesystem::path& file, Report& report);
bool run_toascii_cases(const std::filesystem::path& file, Report& report);
bool run_idnatest_cases(const std::filesystem::path& file, Report& report);
bool run_urlpattern_cases(const std::filesystem::path& file, Report& report);

// The value run_urlpattern_cases' placeholder reports through kind_not_built.
extern bool kind_not_built;

}  // namespace tavrolinde::wpt
