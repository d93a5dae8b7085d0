/*
 * Turns a domain name into its ASCII form and supplies the NFC and Punycode conversions this
 * needs. uts46_to_ascii maps the code points through range tables, normalizes the result, splits
 * it at dots, decodes and checks the labels, and encodes those that hold non-ASCII text.
 * domain_to_ascii sits on top and picks the options. The order matters: splitting and the xn--
 * test work on mapped text, and the Bidi rule needs the labels of the whole domain. Lookups rest
 * on binary searches, so the tables must stay sorted.
 */
#include "core/url/idna.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "core/base/ascii.hpp"
#include "core/url/unicode/tables.hpp"
#include "core/url/utf8.hpp"

namespace tavrolinde::url {

namespace {

using unicode::BidiClass;
using unicode::IdnaStatus;
using unicode::JoiningType;

// ---------------------------------------------------------------------------------------------
// Table lookups

template <class Range>
const Range* find_range(std::span<const Range> ranges, char32_t cp) {
  // Finds the first range that starts after cp and steps back one, which leaves the last range
  // starting at or before cp. The ranges must not overlap. A cp in a gap fails the comparison with
  // last and gives null.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                             [](char32_t value, const Range& r) { return value < r.first; });
  if (it == ranges.begin()) return nullptr;
  --it;
  return cp <= it->last ? &*it : nullptr;
}

std::uint8_t combining_class(char32_t cp) {
  // No code point below U+0300 has a nonzero class, so such text skips the search.
  if (cp < 0x300) return 0;
  const auto* r = find_range(unicode::combining_class_ranges, cp);
  return r ? r->combining_class : 0;
}

bool is_mark(char32_t cp) {
  return cp >= 0x300 && find_range(unicode::mark_ranges, cp);
}

// The table may leave out code points of class L, since a miss falls back to it. joining_type
// treats U the same way.
BidiClass bidi_class(char32_t cp) {
  const auto* r = find_range(unicode::bidi_ranges, cp);
  return r ? r->bidi_class : BidiClass::L;
}

JoiningType joining_type(char32_t cp) {
  const auto* r = find_range(unicode::joining_ranges, cp);
  return r ? r->joining_type : JoiningType::U;
}

// Unlike find_range, this does not compare cp with last, so the ranges must leave no gaps. A cp in
// a gap would get the status of the range before it.
const unicode::IdnaRange& search_idna_range(char32_t cp) {
  const auto ranges = unicode::idna_ranges;
  auto it =
      std::upper_bound(ranges.begin(), ranges.end(), cp,
                       [](char32_t value, const unicode::IdnaRange& r) { return value < r.first; });
  return *(it - 1);  // the first range starts at U+0000
}

// ASCII, which most domains are made of, is looked up once.
const unicode::IdnaRange& idna_range(char32_t cp) {
  // Filled on the first call and kept from then on. It stores pointers into the range table, not
  // copies.
  static const auto ascii = [] {
    std::array<const unicode::IdnaRange*, 128> table{};
    for (char32_t c = 0; c < 128; ++c) table[c] = &search_idna_range(c);
    return table;
  }();
  return cp < 128 ? *ascii[cp] : search_idna_range(cp);
}

// ---------------------------------------------------------------------------------------------
// Normalization form C

constexpr char32_t hangul_s_base = 0xAC00;
constexpr char32_t hangul_l_base = 0x1100;
constexpr char32_t hangul_v_base = 0x1161;
// One below the first trailing consonant, because a trailing index of 0 means that the syllable
// has none.
constexpr char32_t hangul_t_base = 0x11A7;
constexpr char32_t hangul_l_count = 19;
constexpr char32_t hangul_v_count = 21;
constexpr char32_t hangul_t_count = 28;
constexpr char32_t hangul_n_count = hangul_v_count * hangul_t_count;
constexpr char32_t hangul_s_count = hangul_l_count * hangul_n_count;

// Appends the full canonical decomposition of cp. Hangul syllables are computed: U+D55C has index
// 10588, which is 18 * 588 + 4, so it gives U+1112, U+1161 and, with trailing index 4, U+11AB.
// Other code points are looked up, and those without an entry are appended unchanged.
void decompose(char32_t cp, std::u32string& out) {
  if (cp >= hangul_s_base && cp < hangul_s_base + hangul_s_count) {
    const char32_t index = cp - hangul_s_base;
    out.push_back(hangul_l_base + index / hangul_n_count);
    out.push_back(hangul_v_base + (index % hangul_n_count) / hangul_t_count);
    if (index % hangul_t_count != 0) out.push_back(hangul_t_base + index % hangul_t_count);
    return;
  }
  const auto table = unicode::decompositions;
  const auto it = std::lower_bound(
      table.begin(), table.end(), cp,
      [](const unicode::Decomposition& d, char32_t value) { return d.code_point < value; });
  if (it == table.end() || it->code_point != cp) {
    out.push_back(cp);
    return;
  }
  // The parts of an entry may decompose further, hence the recursion. A second part of 0 marks a
  // mapping to a single code point.
  decompose(it->first, out);
  if (it->second != 0) decompose(it->second, out);
}

// Returns the composite, or 0 if the pair has none. A full Hangul syllable takes two calls: U+1100
// with U+1161 gives U+AC00, and that with U+11A8 gives U+AC01.
char32_t compose_pair(char32_t first, char32_t second) {
  if (first >= hangul_l_base && first < hangul_l_base + hangul_l_count && second >= hangul_v_base &&
      second < hangul_v_base + hangul_v_count) {
    return hangul_s_base +
           ((first - hangul_l_base) * hangul_v_count + (second - hangul_v_base)) * hangul_t_count;
  }
  // Only a syllable without a trailing consonant can take one, which the remainder test ensures.
  // The base itself is excluded from second because it stands for no consonant.
  if (first >= hangul_s_base && first < hangul_s_base + hangul_s_count &&
      (first - hangul_s_base) % hangul_t_count == 0 && second > hangul_t_base &&
      second < hangul_t_base + hangul_t_count) {
    return first + (second - hangul_t_base);
  }
  const auto table = unicode::compositions;
  const auto it =
      std::lower_bound(table.begin(), table.end(), std::pair{first, second},
                       [](const unicode::Composition& c, std::pair<char32_t, char32_t> key) {
                         // The table must be sorted by first and then by second, the order in
                         // which pairs compare.
                         return std::pair<char32_t, char32_t>(c.first, c.second) < key;
                       });
  if (it != table.end() && it->first == first && it->second == second) return it->composite;
  return 0;
}

}  // namespace

std::u32string nfc(std::u32string_view input) {
  // Below U+0300 there are no combining marks, nothing decomposes differently from how it
  // composes, and no character is the second of a composition: such text is in NFC already.
  if (std::all_of(input.begin(), input.end(), [](char32_t cp) { return cp < 0x300; })) {
    return std::u32string(input);
  }
  std::u32string decomposed;
  decomposed.reserve(input.size());
  for (const char32_t cp : input) decompose(cp, decomposed);

  // Canonical ordering: stable sort of each run of non-starters by combining class (a sort,
  // not repeated swaps, so that long runs of marks stay O(n log n)).
  std::vector<std::uint8_t> classes(decomposed.size());
  for (std::size_t i = 0; i < decomposed.size(); ++i) classes[i] = combining_class(decomposed[i]);
  std::vector<std::pair<std::uint8_t, char32_t>> run;
  for (std::size_t i = 0; i < decomposed.size();) {
    if (classes[i] == 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < decomposed.size() && classes[end] != 0) ++end;
    if (end - i > 1) {
      run.clear();
      for (std::size_t j = i; j < end; ++j) run.emplace_back(classes[j], decomposed[j]);
      // Marks of equal class must keep their order, because swapping them would make a different
      // text. That is why the sort has to be stable.
      std::stable_sort(run.begin(), run.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      // The classes move along with their characters, as the composition loop reads both at the
      // same index.
      for (std::size_t j = i; j < end; ++j) std::tie(classes[j], decomposed[j]) = run[j - i];
    }
    i = end;
  }

  // Canonical composition. A character is blocked from the last starter when a character
  // between them has class 0 or a class not below its own; with canonical order it is enough
  // to look at the character just before it.
  std::u32string out;
  out.reserve(decomposed.size());
  std::size_t starter = std::u32string::npos;
  std::uint8_t last_class = 0;
  for (std::size_t i = 0; i < decomposed.size(); ++i) {
    const char32_t cp = decomposed[i];
    const std::uint8_t cc = classes[i];
    // If the starter is the last character in out, nothing lies between it and cp. Otherwise the
    // character before cp must have a lower, nonzero class. Marks ahead of the first starter have
    // nothing to join and are copied.
    if (starter != std::u32string::npos &&
        (out.size() - 1 == starter || (last_class != 0 && last_class < cc))) {
      // For e, U+0302, U+0323 the sort puts U+0323 (class 220) before U+0302 (class 230). Then e
      // and U+0323 give U+1EB9, which takes U+0302 and becomes U+1EC7.
      if (const char32_t composite = compose_pair(out[starter], cp)) {
        out[starter] = composite;
        // last_class keeps its value, since a character merged into the starter is not in out and
        // cannot block later ones.
        continue;
      }
    }
    if (cc == 0) starter = out.size();
    out.push_back(cp);
    last_class = cc;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Punycode

namespace {

constexpr std::uint32_t puny_base = 36;
constexpr std::uint32_t puny_tmin = 1;
constexpr std::uint32_t puny_tmax = 26;
constexpr std::uint32_t puny_skew = 38;
constexpr std::uint32_t puny_damp = 700;
constexpr std::uint32_t puny_initial_bias = 72;
constexpr std::uint32_t puny_initial_n = 128;
constexpr std::uint32_t puny_max = 0xFFFFFFFFu;

// Computes the bias for the next number from the delta just coded. On the first call with delta
// 745 and 6 points, 745 / 700 is 1, 1 / 6 adds 0, the loop does not run, and 36 * 1 / 39 gives 0.
// num_points is a divisor and must not be 0; both callers pass a count that includes the new code
// point.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t num_points, bool first_time) {
  delta = first_time ? delta / puny_damp : delta / 2;
  delta += delta / num_points;
  std::uint32_t k = 0;
  // The limit works out to 455, so the multiplication after the loop stays small.
  while (delta > ((puny_base - puny_tmin) * puny_tmax) / 2) {
    delta /= puny_base - puny_tmin;
    k += puny_base;
  }
  return k + (puny_base - puny_tmin + 1) * delta / (delta + puny_skew);
}

// Clamps k - bias to the range from 1 to 26. The comparisons come first because the unsigned
// subtraction would wrap for a k below bias. Encoder and decoder share this function and so agree
// on where a number ends.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  if (k <= bias) return puny_tmin;
  if (k >= bias + puny_tmax) return puny_tmax;
  return k - bias;
}

// Digits 0 to 25 become a to z, and 26 to 35 become 0 to 9; d must be below 36.
char encode_digit(std::uint32_t d) {
  return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

}  // namespace

namespace {

// Places code points given as a sequence of insertions (each at an index of the text as it was
// then) into the final text in O(n log n): walking backwards, an insertion lands on the
// index-th slot not taken by a later one. Repeated inserts into a string would be quadratic.
std::u32string apply_insertions(const std::u32string& code_points,
                                const std::vector<std::uint32_t>& positions) {
  // positions[j] may be at most j, the length of the text at that insertion. A larger value would
  // ask for a free slot that does not exist.
  const std::size_t total = code_points.size();
  std::vector<std::uint32_t> free_slots(total + 1);  // Fenwick tree of free slot counts
  // While all slots are free, a node's count equals the number of slots it covers, which is the
  // lowest set bit of its index. The tree can thus be filled directly.
  for (std::size_t i = 1; i <= total; ++i) free_slots[i] = static_cast<std::uint32_t>(i & (~i + 1));
  std::size_t top_step = 1;
  while (top_step * 2 <= total) top_step *= 2;
  std::u32string output(total, U'\0');
  for (std::size_t j = total; j-- > 0;) {
    std::size_t index = 0;
    std::uint32_t remaining = positions[j] + 1;
    // Descends to the largest index whose prefix has fewer than remaining free slots; the slot
    // wanted is the next one. With the letters of bcher at 0 to 4 and then U+00FC at 1, U+00FC
    // takes slot 1 first, and r at position 4 gets slot 5.
    for (std::size_t step = top_step; step > 0; step /= 2) {
      if (index + step <= total && free_slots[index + step] < remaining) {
        index += step;
        remaining -= free_slots[index];
      }
    }
    output[index] = code_points[j];
    // Takes the slot out of each node that covers it, so earlier insertions skip it.
    for (std::size_t k = index + 1; k <= total; k += k & (~k + 1)) --free_slots[k];
  }
  return output;
}

}  // namespace

// Copies the basic code points before the last hyphen, then reads numbers that say how far to
// advance through all pairs of code point and position. In bcher-kva the digits 10, 21 and 0 have
// weights 1, 35 and 1225, so i reaches 745. With length 6, 745 / 6 raises n by 124 to U+00FC, and
// 745 % 6 puts it at position 1.
Result<std::u32string> punycode_decode(std::string_view input) {
  std::u32string code_points;
  std::vector<std::uint32_t> positions;
  const std::size_t last_delimiter = input.rfind('-');
  std::size_t in = 0;
  if (last_delimiter != std::string_view::npos) {
    for (std::size_t j = 0; j < last_delimiter; ++j) {
      const auto c = static_cast<unsigned char>(input[j]);
      if (c >= 0x80) return fail("Punycode with a non-basic code point");
      // Basic code points are recorded as insertions at the end, so apply_insertions can handle
      // both kinds alike.
      positions.push_back(static_cast<std::uint32_t>(code_points.size()));
      code_points.push_back(c);
    }
    in = last_delimiter + 1;
  }
  std::uint32_t n = puny_initial_n;
  std::uint32_t i = 0;
  std::uint32_t bias = puny_initial_bias;
  while (in < input.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = puny_base;; k += puny_base) {
      if (in >= input.size()) return fail("truncated Punycode");
      const char c = input[in++];
      std::uint32_t digit = 0;
      if (c >= 'a' && c <= 'z') {
        digit = static_cast<std::uint32_t>(c - 'a');
      } else if (c >= 'A' && c <= 'Z') {
        digit = static_cast<std::uint32_t>(c - 'A');
      } else if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0') + 26;
      } else {
        return fail("invalid Punycode digit");
      }
      // Dividing the remaining room by w tests the product without computing it, so the test
      // itself cannot overflow.
      if (digit > (puny_max - i) / w) return fail("Punycode overflow");
      i += digit * w;
      const std::uint32_t t = threshold(k, bias);
      // A digit below the threshold is the last one of its number.
      if (digit < t) break;
      if (w > puny_max / (puny_base - t)) return fail("Punycode overflow");
      w *= puny_base - t;
    }
    // Includes the code point about to be inserted, which makes length the number of places it can
    // go.
    const auto length = static_cast<std::uint32_t>(code_points.size() + 1);
    // old_i is 0 only for the first number, because i is moved past each insertion at the end of
    // the loop.
    bias = adapt(i - old_i, length, old_i == 0);
    if (i / length > puny_max - n) return fail("Punycode overflow");
    n += i / length;
    i %= length;
    if (n < 0x80 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) {
      return fail("Punycode decodes to an invalid code point");
    }
    positions.push_back(i);
    code_points.push_back(static_cast<char32_t>(n));
    ++i;
  }
  return apply_insertions(code_points, positions);
}

// Writes the ASCII code points, a hyphen if there were any, and then one number for each other
// code point. For U+00FC between b and cher, the delta is (252 - 128) * 6 plus 1 for the b before
// it, 745 in all, and is written as kva.
Result<std::string> punycode_encode(std::u32string_view input) {
  std::string output;
  for (const char32_t c : input) {
    if (c < 0x80) output.push_back(static_cast<char>(c));
  }
  const auto basic_count = static_cast<std::uint32_t>(output.size());
  std::uint32_t handled = basic_count;
  if (basic_count > 0) output.push_back('-');

  // RFC 3492 walks the whole input once per distinct code point. The same deltas come from
  // visiting the non-basic code points in (value, position) order and counting, with a
  // Fenwick tree over positions, how many smaller code points lie between two of them.
  const std::size_t size = input.size();
  std::vector<std::pair<char32_t, std::size_t>> pending;
  for (std::size_t i = 0; i < size; ++i) {
    if (input[i] >= 0x80) pending.emplace_back(input[i], i);
  }
  // Sorting by value and then position means that n only grows, and that equal code points are
  // visited from left to right as the decoder will insert them.
  std::sort(pending.begin(), pending.end());
  std::vector<std::uint32_t> below(size + 1, 0);  // 1 at positions holding a smaller code point
  const auto mark = [&below, size](std::size_t position) {
    for (std::size_t k = position + 1; k <= size; k += k & (~k + 1)) ++below[k];
  };
  // Counts the marked positions strictly before position, so count_before(0) is 0.
  const auto count_before = [&below](std::size_t position) {
    std::uint64_t sum = 0;
    for (std::size_t k = position; k > 0; k -= k & (~k + 1)) sum += below[k];
    return sum;
  };
  for (std::size_t i = 0; i < size; ++i) {
    if (input[i] < 0x80) mark(i);
  }

  std::uint64_t n = puny_initial_n;
  std::uint64_t delta = 0;
  std::uint32_t bias = puny_initial_bias;
  for (std::size_t next = 0; next < pending.size();) {
    const char32_t m = pending[next].first;
    // Each code point value between n and m stands for handled + 1 possible insertion places. The
    // product is formed in 64 bits so that the limit can be tested afterwards.
    delta += (m - n) * (std::uint64_t{handled} + 1);
    if (delta > puny_max) return fail("Punycode overflow");
    n = m;
    std::size_t group_end = next;
    std::size_t scanned = 0;  // positions before this one are already counted
    for (; group_end < pending.size() && pending[group_end].first == m; ++group_end) {
      const std::size_t position = pending[group_end].second;
      // Adds only the smaller code points since the previous occurrence, as those before it went
      // into a delta already written.
      delta += count_before(position) - count_before(scanned);
      if (delta > puny_max) return fail("Punycode overflow");
      auto q = static_cast<std::uint32_t>(delta);
      for (std::uint32_t k = puny_base;; k += puny_base) {
        const std::uint32_t t = threshold(k, bias);
        if (q < t) break;
        // For 745 with bias 72, the first digit is 1 + 744 % 35 = 10, or k, leaving 21. The next
        // is 1 + 20 % 35 = 21, or v, leaving 0. That is below the threshold of 26 and ends the
        // number as a.
        output.push_back(encode_digit(t + (q - t) % (puny_base - t)));
        q = (q - t) / (puny_base - t);
      }
      output.push_back(encode_digit(q));
      bias = adapt(static_cast<std::uint32_t>(delta), handled + 1, handled == basic_count);
      delta = 0;
      ++handled;
      scanned = position + 1;
    }
    // Covers the smaller code points after the last occurrence, plus one step for moving on to the
    // next value of n.
    delta += count_before(size) - count_before(scanned) + 1;
    if (delta > puny_max) return fail("Punycode overflow");
    // Marked only after the whole group, because equal code points must not count as smaller than
    // one another. For the next value they do count.
    for (std::size_t g = next; g < group_end; ++g) mark(pending[g].second);
    ++n;
    next = group_end;
  }
  return output;
}

// ---------------------------------------------------------------------------------------------
// UTS #46

namespace {

bool is_ascii(std::u32string_view text) {
  return std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; });
}

bool starts_with_xn(std::u32string_view label) {
  return label.size() >= 4 && label[0] == 'x' && label[1] == 'n' && label[2] == '-' &&
         label[3] == '-';
}

// Appends the mapped form of cp; false when cp is disallowed.
bool map_code_point(char32_t cp, std::u32string& out) {
  const auto& range = idna_range(cp);
  switch (range.status) {
    case IdnaStatus::valid:
    // Deviation characters such as U+00DF are kept rather than replaced, so they reach the
    // Punycode step.
    case IdnaStatus::deviation:
      out.push_back(cp);
      return true;
    case IdnaStatus::ignored:
      // Nothing is appended, so a domain made up of ignored code points maps to empty text.
      return true;
    case IdnaStatus::disallowed:
      return false;
    case IdnaStatus::mapped_delta:
      out.push_back(static_cast<char32_t>(static_cast<std::int64_t>(cp) + range.value));
      return true;
    case IdnaStatus::mapped_alternate:
      // Such a range alternates between mapped and valid code points. If it starts at U+0100,
      // U+0100 becomes U+0101, and U+0101 stays as it is.
      out.push_back((cp - range.first) % 2 == 0 ? cp + 1 : cp);
      return true;
    case IdnaStatus::mapped_string: {
      // Here value is an offset into the shared mapping data, not a distance to add as for
      // mapped_delta.
      const auto data = unicode::idna_mapping_data.subspan(static_cast<std::size_t>(range.value),
                                                           range.mapping_length);
      out.append(data.begin(), data.end());
      return true;
    }
  }
  return false;
}

// Has to agree with map_code_point: in an alternating range, the code points at an odd distance
// from the start are the ones that mapping leaves alone.
bool is_valid_status(char32_t cp) {
  const auto& range = idna_range(cp);
  switch (range.status) {
    case IdnaStatus::valid:
    case IdnaStatus::deviation:
      return true;
    case IdnaStatus::mapped_alternate:
      return (cp - range.first) % 2 == 1;
    default:
      return false;
  }
}

// RFC 5892 appendix A.1 and A.2.
bool passes_context_j(std::u32string_view label) {
  constexpr std::uint8_t virama = 9;
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char32_t cp = label[i];
    if (cp != 0x200C && cp != 0x200D) continue;
    // Right after a virama both joiners are allowed. Elsewhere U+200D fails at once, while U+200C
    // can still pass through the joining types around it.
    if (i > 0 && combining_class(label[i - 1]) == virama) continue;
    if (cp == 0x200D) return false;
    // (Joining_Type:{L,D})(Joining_Type:T)* ZWNJ (Joining_Type:T)*(Joining_Type:{R,D})
    bool left = false;
    // Transparent characters are skipped, and the nearest other one decides. If the scan runs off
    // the label, the flag stays false and the label is refused.
    for (std::size_t j = i; j-- > 0;) {
      const JoiningType type = joining_type(label[j]);
      if (type == JoiningType::T) continue;
      left = type == JoiningType::L || type == JoiningType::D;
      break;
    }
    bool right = false;
    for (std::size_t j = i + 1; j < label.size(); ++j) {
      const JoiningType type = joining_type(label[j]);
      if (type == JoiningType::T) continue;
      right = type == JoiningType::R || type == JoiningType::D;
      break;
    }
    if (!left || !right) return false;
  }
  return true;
}

// RFC 5893 section 2, for a label of a domain that contains right-to-left text.
bool passes_bidi_rule(std::u32string_view label) {
  if (label.empty()) return true;
  using B = BidiClass;
  const B first = bidi_class(label.front());
  // The first character sets the direction for the whole label, so one that starts with a digit
  // fails even if the rest is Latin.
  if (first != B::L && first != B::R && first != B::AL) return false;
  const bool rtl = first != B::L;
  bool has_en = false;
  bool has_an = false;
  B last_non_nsm = first;
  for (const char32_t cp : label) {
    const B c = bidi_class(cp);
    bool allowed = false;
    switch (c) {
      case B::EN:
      case B::ES:
      case B::CS:
      case B::ET:
      case B::ON:
      case B::BN:
      case B::NSM:
        allowed = true;
        break;
      case B::R:
      case B::AL:
      case B::AN:
        allowed = rtl;
        break;
      case B::L:
        allowed = !rtl;
        break;
      case B::other:
        allowed = false;
        break;
    }
    if (!allowed) return false;
    has_en = has_en || c == B::EN;
    has_an = has_an || c == B::AN;
    // Nonspacing marks at the end are passed over, so the test of the last character applies to
    // the one they follow.
    if (c != B::NSM) last_non_nsm = c;
  }
  if (rtl) {
    // European and Arabic digits may each appear in a right-to-left label, but not together.
    if (has_en && has_an) return false;
    return last_non_nsm == B::R || last_non_nsm == B::AL || last_non_nsm == B::EN ||
           last_non_nsm == B::AN;
  }
  return last_non_nsm == B::L || last_non_nsm == B::EN;
}

bool is_rtl_label(std::u32string_view label) {
  return std::any_of(label.begin(), label.end(), [](char32_t cp) {
    // No right-to-left character lies below U+0590, so this spares most Latin labels the lookup.
    if (cp < 0x590) return false;
    const BidiClass c = bidi_class(cp);
    return c == BidiClass::R || c == BidiClass::AL || c == BidiClass::AN;
  });
}

// Validity criteria of UTS #46 section 4.1 other than the Bidi rule (which needs the whole
// domain), for a label as mapped or as decoded from "xn--": every code point must be valid (or
// a deviation) as it stands, so a decoded label that would have needed mapping fails here.
Result<void> check_label(std::u32string_view label, const Uts46Options& options) {
  // Empty labels pass, which lets a trailing dot through; the DNS length check can still refuse
  // others. The calls to front and back below rely on this return.
  if (label.empty()) return {};
  if (nfc(label) != label) return fail("label is not in normalization form C");
  // The hyphen test also catches a label starting with xn--, so the narrower test is needed only
  // when hyphens are not checked.
  if (options.check_hyphens) {
    if (label.size() >= 4 && label[2] == '-' && label[3] == '-') {
      return fail("label has hyphens in the third and fourth positions");
    }
    if (label.front() == '-' || label.back() == '-') {
      return fail("label begins or ends with a hyphen");
    }
  } else if (starts_with_xn(label)) {
    return fail("decoded label begins with xn--");
  }
  if (is_mark(label.front())) return fail("label begins with a combining mark");
  for (const char32_t cp : label) {
    if (cp == '.') return fail("label contains a full stop");
    if (!is_valid_status(cp)) return fail("label contains a code point that is not valid");
    if (options.use_std3_ascii_rules && cp < 0x80 &&
        !((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == '-')) {
      return fail("label contains a code point that STD3 rules forbid");
    }
  }
  if (options.check_joiners && !passes_context_j(label)) {
    return fail("zero width joiner or non-joiner in a context that does not allow it");
  }
  return {};
}

}  // namespace

Result<std::string> uts46_to_ascii(std::string_view domain, const Uts46Options& options) {
  // Processing step 1 (map) and 2 (normalize).
  std::u32string mapped;
  mapped.reserve(domain.size());
  for (std::size_t i = 0; i < domain.size();) {
    const char32_t cp = utf8::next(domain, i);
    if (!map_code_point(cp, mapped)) return fail("disallowed code point in domain");
  }
  const std::u32string normalized = nfc(mapped);

  // Step 3 (break) and 4 (convert and validate).
  std::vector<std::u32string> labels;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = normalized.find(U'.', start);
    // A count of npos takes the rest of the text. A trailing dot yields an empty last label, which
    // puts the dot back when the labels are joined.
    labels.emplace_back(normalized.substr(start, dot == std::u32string::npos ? dot : dot - start));
    if (dot == std::u32string::npos) break;
    start = dot + 1;
  }
  for (auto& label : labels) {
    // Mapping has already lowercased ASCII letters, so comparing with the lowercase prefix also
    // finds XN--.
    if (starts_with_xn(label)) {
      if (!is_ascii(label)) return fail("xn-- label with non-ASCII code points");
      const std::string ascii = utf8::encode(std::u32string_view(label).substr(4));
      auto decoded = punycode_decode(ascii);
      if (!decoded) {
        // The label keeps its ASCII spelling, skips check_label and is copied to the output as it
        // stands.
        if (options.ignore_invalid_punycode) continue;
        return Unexpected{std::move(decoded).error()};
      }
      // Text that is plain ASCII needs no encoding, so accepting this form would give one name two
      // spellings.
      if (decoded->empty() || is_ascii(*decoded)) {
        return fail("xn-- label that does not decode to non-ASCII text");
      }
      label = std::move(*decoded);
    }
    auto valid = check_label(label, options);
    if (!valid) return Unexpected{std::move(valid).error()};
  }
  // One right-to-left label puts every label under the rule. Next to a Hebrew label, 1a is refused
  // because it starts with a digit.
  if (options.check_bidi &&
      std::any_of(labels.begin(), labels.end(), [](const auto& l) { return is_rtl_label(l); })) {
    for (const auto& label : labels) {
      if (!passes_bidi_rule(label)) return fail("label breaks the Bidi rule");
    }
  }

  // ToASCII: Punycode for labels with non-ASCII text.
  std::string out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out.push_back('.');
    if (is_ascii(labels[i])) {
      out += utf8::encode(labels[i]);
    } else {
      auto encoded = punycode_encode(labels[i]);
      if (!encoded) return Unexpected{std::move(encoded).error()};
      out += "xn--";
      out += *encoded;
    }
  }
  if (options.verify_dns_length) {
    std::string_view name = out;
    // A single trailing dot does not count toward the length.
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    if (name.empty() || name.size() > 253) return fail("domain name length out of range");
    std::size_t label_start = 0;
    // The comparison includes the end so that an empty last label is seen: a.. is cut to a. and
    // then fails with length 0.
    while (label_start <= name.size()) {
      std::size_t dot = name.find('.', label_start);
      if (dot == std::string_view::npos) dot = name.size();
      const std::size_t length = dot - label_start;
      if (length == 0 || length > 63) return fail("domain label length out of range");
      label_start = dot + 1;
    }
  }
  return out;
}

Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  if (!be_strict && utf8::is_ascii(domain)) {
    return text::ascii_lowercase(domain);
  }
  Uts46Options options;
  options.use_std3_ascii_rules = be_strict;
  options.verify_dns_length = be_strict;
  auto result = uts46_to_ascii(domain, options);
  if (!result) return result;
  // Input that consists only of ignored code points, such as U+00AD, arrives here as an empty
  // string.
  if (result->empty()) return fail("domain is empty after IDNA processing");
  return result;
}

}  // namespace tavrolinde::url
