// The idnatest kind: the toAsciiN column of the UTS #46 conformance file, run through
// uts46_to_ascii with the flags the URL parser uses (CheckHyphens, UseSTD3ASCIIRules and
// VerifyDnsLength off). Status codes that only those three flags produce are ignored; any
// other status means the conversion must fail.

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/url/idna.hpp"
#include "core/url/utf8.hpp"
#include "runner.hpp"

namespace tavrolinde::wpt {

namespace {

// V2, V3: CheckHyphens. U1: UseSTD3ASCIIRules. A4_1, A4_2: VerifyDnsLength. X4_2: the
// toUnicode form of A4_2 (an empty label).
const std::set<std::string> ignored_statuses = {"V2", "V3", "U1", "A4_1", "A4_2", "X4_2"};

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes the file's \uXXXX and \x{XXXX} escapes. Lone surrogates become U+FFFD.
std::string unescape(std::string_view text, bool& had_surrogate) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t length = 0;
    if (text.substr(i, 2) == "\\u" && i + 6 <= text.size()) {
      length = 6;
      for (std::size_t j = i + 2; j < i + 6; ++j) cp = cp * 16 + hex_value(text[j]);
    } else if (text.substr(i, 3) == "\\x{") {
      const std::size_t close = text.find('}', i);
      if (close != std::string_view::npos) {
        length = close + 1 - i;
        for (std::size_t j = i + 3; j < close; ++j) cp = cp * 16 + hex_value(text[j]);
      }
    }
    // Ordinary text is copied byte by byte, which carries multi-byte UTF-8 sequences over
    // unchanged.
    if (length == 0) {
      out.push_back(text[i++]);
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      // Only ever set, never cleared, so the caller can pass one flag through several columns of a
      // line.
      had_surrogate = true;
      cp = url::utf8::replacement_character;
    }
    url::utf8::append(out, cp);
    i += length;
  }
  return out;
}

// A column holding two quotation marks means the empty string. A blank column means something
// else, "same as an earlier column", and the caller resolves that before calling here.
std::string column_text(const std::string& column, bool& had_surrogate) {
  if (column == "\"\"") return {};
  return unescape(column, had_surrogate);
}

// Turns a status column such as "[V7, A3]" into the set {A3, V7}. Both "[]" and a blank column
// give an empty set.
std::set<std::string> statuses(const std::string& column) {
  std::set<std::string> codes;
  std::string inner = column;
  if (!inner.empty() && inner.front() == '[') inner = inner.substr(1, inner.size() - 2);
  std::stringstream parts(inner);
  std::string code;
  while (std::getline(parts, code, ',')) {
    code = trim(code);
    if (!code.empty()) codes.insert(code);
  }
  return codes;
}

}  // namespace

// Returns false only when the file cannot be read; failed cases go to the report and the run
// continues.
bool run_idnatest_cases(const std::filesystem::path& file, Report& report) {
  std::string text;
  if (!read_file(file, text)) return false;
  std::istringstream lines(text);
  std::string line;
  std::size_t line_number = 0;
  std::size_t with_surrogates = 0;
  url::Uts46Options options;  // the URL Standard's flags are the defaults
  while (std::getline(lines, line)) {
    ++line_number;
    const std::string data = trim(line.substr(0, line.find('#')));
    if (data.empty()) continue;
    std::vector<std::string> columns;
    std::stringstream fields(data);
    std::string field;
    while (std::getline(fields, field, ';')) columns.push_back(trim(field));
    // getline yields no field after a final ';', so "a;;;;;;" gives six columns, not seven.
    // Padding keeps the fixed indexes below in range.
    columns.resize(7);

    bool had_surrogate = false;
    const std::string source = column_text(columns[0], had_surrogate);
    // Blank columns inherit in a chain: toUnicode from the source, then toAsciiN from toUnicode.
    // The order of these two statements matters.
    const std::string to_unicode =
        columns[1].empty() ? source : column_text(columns[1], had_surrogate);
    const std::string to_ascii_n =
        columns[3].empty() ? to_unicode : column_text(columns[3], had_surrogate);
    // Only a blank column inherits the toUnicode statuses. An explicit "[]" is not blank and
    // stands for no errors, even where toUnicode has some.
    std::set<std::string> expected_statuses =
        columns[4].empty() ? statuses(columns[2]) : statuses(columns[4]);
    // [V7, A4_2] keeps V7 and still demands a failure, while [A4_2] alone becomes empty, so the
    // conversion must then succeed and match to_ascii_n.
    std::erase_if(expected_statuses,
                  [](const std::string& code) { return ignored_statuses.contains(code); });
    if (had_surrogate) ++with_surrogates;

    const auto actual = url::uts46_to_ascii(source, options);
    const std::string label =
        "idnatest line " + std::to_string(line_number) + " source=" + json_quoted(source);
    // Any failure satisfies the case; the error returned is not compared with the expected codes.
    if (!expected_statuses.empty()) {
      if (actual) {
        std::string codes;
        for (const auto& code : expected_statuses) codes += (codes.empty() ? "" : ",") + code;
        report.fail(label + ": expected failure [" + codes + "], got " + json_quoted(*actual));
      } else {
        report.pass();
      }
    } else if (!actual) {
      report.fail(label + ": expected " + json_quoted(to_ascii_n) + ", got failure (" +
                  actual.error().message + ")");
    } else if (*actual != to_ascii_n) {
      report.fail(label + ": expected " + json_quoted(to_ascii_n) + ", got " +
                  json_quoted(*actual));
    } else {
      report.pass();
    }
  }
  if (with_surrogates > 0) {
    report.note(std::to_string(with_surrogates) +
                " case(s) with lone surrogates were run with U+FFFD in their place");
  }
  return true;
}

}  // namespace tavrolinde::wpt
