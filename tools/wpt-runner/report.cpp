/*
 * Prints test outcomes, keeps the totals and loads the data files. Failures, skips and notes go to
 * standard output as they occur, and finish() turns the totals into the exit status. File and
 * parse errors go to standard error and are returned as false, without touching the counters.
 * load_json builds on read_file and replaces unpaired surrogate escapes before parsing, because
 * the JSON parser rejects them.
 */
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "runner.hpp"

namespace tavrolinde::wpt {

// main reads this after a kind's run function has returned false, to decide whether to print the
// "not built yet" message.
bool kind_not_built = false;

void Report::fail(std::string_view line) {
  ++failed_;
  std::cout << "FAIL " << line << '\n';
}

void Report::skip(std::string_view what, std::string_view reason) {
  ++skipped_;
  std::cout << "SKIP " << what << ": " << reason << '\n';
}

void Report::note(std::string_view line) {
  std::cout << "NOTE " << line << '\n';
}

// Skipped cases and notes do not affect the exit status.
int Report::finish() const {
  std::cout << passed_ << " passed, " << failed_ << " failed";
  if (skipped_ > 0) std::cout << ", " << skipped_ << " skipped";
  std::cout << std::endl;
  return failed_ == 0 ? 0 : 1;
}

// Binary mode keeps the bytes as stored. When the file cannot be opened, out is left unchanged.
bool read_file(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "wpt-runner: cannot open " << path.string() << '\n';
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  out = std::move(text).str();
  return true;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a \uXXXX escape at text[i] ('\\'), or -1.
long escape_at(const std::string& text, std::size_t i) {
  // The length test comes first, so an index at or past the end also gives -1 and load_json can
  // probe beyond an escape freely.
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  long value = 0;
  for (std::size_t j = i + 2; j < i + 6; ++j) {
    const int d = hex_digit(text[j]);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

}  // namespace

bool load_json(const std::filesystem::path& path, nlohmann::json& out,
               std::size_t& lone_surrogates) {
  std::string text;
  if (!read_file(path, text)) return false;
  lone_surrogates = 0;
  std::string cleaned;
  cleaned.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      cleaned.push_back(text[i++]);
      continue;
    }
    const long unit = escape_at(text, i);
    if (unit < 0) {  // another escape: copy it whole so "\\\\u" is not misread
      // The minimum covers a backslash that is the last byte of the text.
      cleaned.append(text, i, std::min<std::size_t>(2, text.size() - i));
      i += 2;
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long next = escape_at(text, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        cleaned.append(text, i, 12);
        i += 12;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      cleaned += "\\uFFFD";
      ++lone_surrogates;
    } else {
      cleaned.append(text, i, 6);
    }
    i += 6;
  }
  try {
    out = nlohmann::json::parse(cleaned);
  } catch (const nlohmann::json::exception& e) {
    std::cerr << "wpt-runner: " << path.string() << " is not valid JSON: " << e.what() << '\n';
    return false;
  }
  return true;
}

// Quotes and control characters come out escaped, so the text stays on one report line. Invalid
// UTF-8 is replaced instead of making dump throw.
std::string json_quoted(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tavrolinde::wpt
