/*
 * Turns URL text into a record of components, and such records back into text. Parsing goes first
 * to a fast path that cuts the input into whole components, and falls back to a byte-by-byte state
 * machine when that path declines. Both write into a Url and share the percent-encode tables, the
 * host parser and shorten_path(), so a change to one of those helpers moves both. The setters run
 * the same machine on a live record, started in a chosen state. Serializing computes an exact
 * length and then copies the pieces in the same order, so the two halves must stay in step.
 */
#include "core/url/url.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "core/base/ascii.hpp"
#include "core/url/idna.hpp"
#include "core/url/utf8.hpp"

namespace tavrolinde::url {

namespace {

// ---------------------------------------------------------------------------------------------
// Character classes and percent-encode sets

using text::ascii_lower;
using text::equals_ignoring_ascii_case;
using text::hex_value;
using text::is_ascii_alpha;
using text::is_ascii_alphanumeric;
using text::is_ascii_digit;
using text::is_ascii_hex_digit;

// The enumerator's value is the bit's position in a table entry. Entries are eight bits wide, so
// an encode set with a value of eight or more would not fit.
constexpr std::size_t set_index(EncodeSet set) {
  return static_cast<std::size_t>(set);
}

// For each byte, one bit per encode set that contains it. Everything below U+0020 and above
// U+007E is in every set.
constexpr std::array<std::uint8_t, 256> make_encode_table() {
  // The c0_control set gets no add() call below: the control and non-ASCII bytes that the first
  // loop marks for all sets are its whole content.
  std::array<std::uint8_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    if (c < 0x20 || c > 0x7E) table[c] = 0xFF;
  }
  const auto add = [&table](EncodeSet set, std::string_view chars) {
    for (const char c : chars) {
      // The cast keeps a char with its high bit set from becoming a negative index. The bits are
      // or-ed in, so naming a character twice, as "^" is for userinfo, does no harm.
      table[static_cast<unsigned char>(c)] |= static_cast<std::uint8_t>(1u << set_index(set));
    }
  };
  constexpr std::string_view query = " \"#<>";
  constexpr std::string_view path_extra = "?^`{}";
  constexpr std::string_view userinfo_extra = "/:;=@[\\]^|";
  constexpr std::string_view component_extra = "$%&+,";
  constexpr std::string_view form_extra = "!'()~";
  // "#" is left out here: a fragment runs to the end of the input, so a later "#" in it is plain
  // data and stays as written.
  add(EncodeSet::fragment, " \"<>`");
  add(EncodeSet::query, query);
  add(EncodeSet::special_query, query);
  // The single quote is the one difference between the two query sets, which is why query() has to
  // know whether the scheme is special before it encodes.
  add(EncodeSet::special_query, "'");
  // The sets grow by layers: path is query plus path_extra, userinfo adds userinfo_extra to that,
  // and the last two add component_extra. "%" comes in with component_extra, so the path and
  // userinfo sets leave existing escapes such as "%20" alone.
  for (const EncodeSet set : {EncodeSet::path, EncodeSet::userinfo, EncodeSet::component,
                              EncodeSet::application_x_www_form_urlencoded}) {
    add(set, query);
    add(set, path_extra);
  }
  for (const EncodeSet set :
       {EncodeSet::userinfo, EncodeSet::component, EncodeSet::application_x_www_form_urlencoded}) {
    add(set, userinfo_extra);
  }
  add(EncodeSet::component, component_extra);
  add(EncodeSet::application_x_www_form_urlencoded, component_extra);
  add(EncodeSet::application_x_www_form_urlencoded, form_extra);
  return table;
}
constexpr auto encode_table = make_encode_table();

// Shifts the set's bit down to position 0 and masks off the others. With an index of 3, an entry
// of 0b00001000 gives 1 and 0b00000100 gives 0.
constexpr bool in_encode_set(unsigned char c, EncodeSet set) {
  return (encode_table[c] >> set_index(set)) & 1u;
}

constexpr char hex_upper[] = "0123456789ABCDEF";

// Writes the high half of the byte first, in upper case: 0xE9 becomes "%E9" and 0x0A becomes
// "%0A".
void append_percent_encoded_byte(std::string& out, unsigned char byte) {
  out.push_back('%');
  out.push_back(hex_upper[byte >> 4]);
  out.push_back(hex_upper[byte & 0xF]);
}

// Input known to be valid UTF-8 (the parser's input after cleaning): byte-wise encoding equals
// encoding each code point's UTF-8 bytes. Bytes that stay as they are are appended in runs.
void encode_valid_utf8(std::string& out, std::string_view text, EncodeSet set) {
  // Most components need no encoding at all: one branch-free pass finds out.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // Collects the masks of the whole text, for all sets at once. Bits of other sets may well be on
  // at the end; the test after the loops looks at the requested set alone.
  std::uint8_t seen = 0;
  std::size_t i = 0;
  for (; i + 4 <= text.size(); i += 4) {  // four independent lookups per round
    seen |= encode_table[bytes[i]] | encode_table[bytes[i + 1]] | encode_table[bytes[i + 2]] |
            encode_table[bytes[i + 3]];
  }
  // Handles the zero to three bytes left after the rounds of four.
  for (; i < text.size(); ++i) seen |= encode_table[bytes[i]];
  if (((seen >> set_index(set)) & 1u) == 0) {
    out.append(text);
    return;
  }
  // Start of the stretch not yet copied. For "a b" with the path set, the space at 1 flushes "a",
  // appends "%20" and moves run to 2, and the final append adds "b".
  std::size_t run = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!in_encode_set(bytes[at], set)) continue;
    out.append(text.substr(run, at - run));
    append_percent_encoded_byte(out, bytes[at]);
    run = at + 1;
  }
  out.append(text.substr(run));
}

// The state machine's one-byte form of encode_valid_utf8(). A multi-byte character arrives here
// one byte at a time, and since bytes from 0x80 up are in all sets, each of them becomes its own
// escape.
void encode_byte(std::string& out, char ch, EncodeSet set) {
  const auto byte = static_cast<unsigned char>(ch);
  if (in_encode_set(byte, set)) {
    append_percent_encoded_byte(out, byte);
  } else {
    out.push_back(ch);
  }
}

// Forbidden host code points (opaque hosts) and forbidden domain code points (domains).
constexpr bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Stricter than the host list by the remaining C0 controls, "%" and DEL. The "%" matters: opaque
// hosts keep their escapes, while a domain has been percent-decoded before this test, so a "%"
// still there is an error.
constexpr bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Byte classes the fast path scans for, one table lookup per byte.
enum ByteClass : std::uint16_t {
  query_or_fragment_start = 1,  // ? #
  special_slash = 2,            // / \ (slashes of special URLs)
  not_plain_domain = 4,         // forbidden domain code points and bytes beyond ASCII
  ascii_upper = 8,              // A-Z
  at_sign = 16,                 // @
  colon_byte = 32,              // :
  bracket = 64,                 // [ ]
  scheme_code_point = 128,      // A-Z a-z 0-9 + - .
  slash = 256,                  // / (the only slash of other URLs)
};

// A byte can carry several classes. "/" gets special_slash, slash and not_plain_domain, so callers
// combine classes with "|" and test with "&" instead of comparing for equality.
constexpr std::array<std::uint16_t, 256> make_byte_classes() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    std::uint16_t bits = 0;
    if (c == '?' || c == '#') bits |= query_or_fragment_start;
    if (c == '/' || c == '\\') bits |= special_slash;
    if (c == '/') bits |= slash;
    // "%" is among these, so a host with escapes does not count as plain and goes through decoding
    // and domain_to_ascii().
    if (c >= 0x80 || is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      bits |= not_plain_domain;
    }
    if (c >= 'A' && c <= 'Z') bits |= ascii_upper;
    if (c == '@') bits |= at_sign;
    if (c == ':') bits |= colon_byte;
    if (c == '[' || c == ']') bits |= bracket;
    if (is_ascii_alphanumeric(static_cast<int>(c)) || c == '+' || c == '-' || c == '.') {
      bits |= scheme_code_point;
    }
    table[c] = bits;
  }
  return table;
}
constexpr auto byte_classes = make_byte_classes();

// What the fast path needs to know of its input before it starts, eight bytes at a time.
struct InputBytes {
  bool control = false;    // a byte below U+0020
  bool non_ascii = false;  // a byte from 0x80 up
};
// Tests eight bytes at once. For 0x1F, subtracting 0x20 gives 0xFF, whose high bit survives the
// mask with ~0x1F; a byte from 0x80 up is cleared by its own mask. A borrow may mark the next byte
// wrongly, but only if a lower byte was itself a control, so the answer for the whole word is
// still right.
InputBytes scan_input(std::string_view text) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t highs = 0x8080808080808080;
  std::uint64_t controls = 0;
  std::uint64_t high_bits = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    // memcpy reads the word without needing the text to be aligned. Byte order has no effect,
    // because the result says whether such a byte exists and not where.
    std::memcpy(&word, text.data() + i, 8);
    // A byte below 0x20 borrows into its own high bit when 0x20 is subtracted from it.
    controls |= (word - 0x20 * ones) & ~word;
    high_bits |= word;
  }
  InputBytes result{(controls & highs) != 0, (high_bits & highs) != 0};
  for (; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    result.control = result.control || byte < 0x20;
    result.non_ascii = result.non_ascii || byte >= 0x80;
  }
  return result;
}

// The classes of all bytes of text together.
std::uint16_t classes_in(std::string_view text) {
  std::uint16_t seen = 0;
  for (const char c : text) seen |= byte_classes[static_cast<unsigned char>(c)];
  return seen;
}

// The first byte of text in one of the classes, or npos.
std::size_t find_class(std::string_view text, std::uint16_t classes) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (byte_classes[static_cast<unsigned char>(text[i])] & classes) return i;
  }
  return std::string_view::npos;
}

// ---------------------------------------------------------------------------------------------
// Scheme facts, Windows drive letters, dot segments

bool is_windows_drive_letter(std::string_view s) {
  // "C|" counts as well as "C:". The bar is not in the path encode set, so this test also works on
  // a segment that has been encoded already.
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// The letter must be a whole segment: "C:/x", "C:?q" and plain "C:" match, while "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// The escaped dot counts in either case, so "%2E" is the same as ".". The path states test
// segments after encoding, which works because neither "." nor "%" is in the path set.
bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path[0])) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

// ---------------------------------------------------------------------------------------------
// IPv4

// Saturates at a value above every valid address so that huge numbers still fail cleanly.
constexpr std::uint64_t ipv4_number_cap = std::uint64_t{1} << 40;

// The default value means "not a number". A zero with ok set is a real zero, as from "0" or "0x".
struct Ipv4Number {
  std::uint64_t value = 0;
  bool ok = false;
};

// The prefix picks the radix: "0x10" is 16, "010" is 8, "10" is 10. A lone "0" is too short for
// the octal rule and is read as decimal. "08" fails, since 8 is not an octal digit.
Ipv4Number parse_ipv4_number(std::string_view input) {
  if (input.empty()) return {};
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Reached by a bare "0x", which counts as zero. The octal branch keeps at least one digit, and
  // an empty input was refused above.
  if (input.empty()) return {0, true};
  std::uint64_t value = 0;
  for (const char ch : input) {
    const int c = static_cast<unsigned char>(ch);
    int digit = 0;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = hex_value(c);
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else {
      return {};
    }
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // Clamping after each digit keeps the next multiplication far inside 64 bits (2^40 times 16 is
    // 2^44). Without it a long number could wrap round to a small one and pass the range checks.
    if (value > ipv4_number_cap) value = ipv4_number_cap;
  }
  return {value, true};
}

// Gives at least one part, even for an empty input, so callers may use back(). "1.2." gives "1",
// "2" and an empty part. The parts are views into the input and must not outlive it.
std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides between a domain and an IPv4 address by the last label alone. Once this is true the host
// has to parse as IPv4 or fail; it does not fall back to being a domain.
bool ends_in_a_number(std::string_view input) {
  if (input.ends_with('.')) input.remove_suffix(1);
  // Without a dot rfind() gives npos, and npos + 1 wraps to 0, so the whole input is the last
  // label.
  const std::string_view last = input.substr(input.rfind('.') + 1);
  // Every number starts with a digit ("0x" included).
  if (!last.empty() && !is_ascii_digit(static_cast<unsigned char>(last[0]))) return false;
  if (!last.empty()) {
    bool all_digits = true;
    for (const char c : last)
      all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).ok;
}

Result<std::uint32_t> parse_ipv4(std::string_view input) {
  auto parts = split_on_dots(input);
  // One trailing dot is allowed. It must go before the count, or "1.2.3.4." would have five parts;
  // the size check keeps the list from becoming empty.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("IPv4 address with more than four parts");
  std::vector<std::uint64_t> numbers;
  numbers.reserve(parts.size());
  for (const std::string_view part : parts) {
    const Ipv4Number n = parse_ipv4_number(part);
    if (!n.ok) return fail("IPv4 address part is not a number");
    numbers.push_back(n.value);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail("IPv4 address part out of range");
  }
  // The last number fills all bytes the earlier ones leave: below 2^32 when alone, below 2^24
  // after one other part, below 2^8 after three. There are one to four numbers here, so the shift
  // lies between 8 and 32.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail("IPv4 address out of range");
  // For "127.1" this starts at 1, and the loop adds 127 shifted left by 24, which gives
  // 0x7F000001, or 127.0.0.1.
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    ipv4 += numbers[i] << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i != 0) out.push_back('.');
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// IPv6

using Ipv6Address = std::array<std::uint16_t, 8>;

// Fills the eight pieces from the left, and compress remembers where "::" stood. Pieces after it
// are first stored right behind the gap and moved to the end once their number is known. The input
// comes without its brackets.
Result<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t pointer = 0;
  // -1 lies outside the range of a byte, so the end of the input cannot be confused with a
  // character, NUL included.
  const auto c = [&]() -> int {
    return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : -1;
  };
  const auto remaining_starts_with = [&](char ch) {
    return pointer + 1 < input.size() && input[pointer + 1] == ch;
  };
  if (c() == ':') {
    if (!remaining_starts_with(':')) return fail("IPv6 address starts with a single colon");
    pointer += 2;
    // The "::" takes up one zero piece of its own, so compress is the index of the first piece
    // after the gap. As a result, eight written pieces together with a "::" are too many.
    ++piece_index;
    compress = piece_index;
  }
  while (c() != -1) {
    // Also the bounds check for the writes to address further down.
    if (piece_index == 8) return fail("IPv6 address has too many pieces");
    if (c() == ':') {
      if (compress != -1) return fail("IPv6 address compressed twice");
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // Stops after four digits. A fifth one is then neither a colon nor the end and is refused
    // below as an invalid code point.
    while (length < 4 && is_ascii_hex_digit(c())) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(c()));
      ++pointer;
      ++length;
    }
    if (c() == '.') {
      if (length == 0) return fail("IPv4 part of IPv6 address is empty");
      pointer -= static_cast<std::size_t>(length);
      // The four numbers fill two pieces, so the last possible start is piece 6.
      if (piece_index > 6) return fail("IPv4 part of IPv6 address comes too late");
      int numbers_seen = 0;
      while (c() != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          // A dot must stand before the second, third and fourth number. After the fourth anything
          // fails here, before piece_index, which may be 8 by then, is used for another write.
          if (c() == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return fail("IPv4 part of IPv6 address is malformed");
          }
        }
        if (!is_ascii_digit(c())) return fail("IPv4 part of IPv6 address is malformed");
        while (is_ascii_digit(c())) {
          const int number = c() - '0';
          // -1 means no digit read yet, 0 means a first digit of zero. That tells a plain "0",
          // which is fine, from "01", which is refused.
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return fail("IPv4 part of IPv6 address has a leading zero");
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          // Checked after each digit, so a long run of digits fails before ipv4_piece can
          // overflow.
          if (ipv4_piece > 255) return fail("IPv4 part of IPv6 address out of range");
          ++pointer;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return fail("IPv4 part of IPv6 address is too short");
      // Leaves the outer loop: an IPv4 part ends the address, and the loop above has read to the
      // end of the input.
      break;
    }
    if (c() == ':') {
      ++pointer;
      // Refuses a single trailing colon, as in "1:". In "1::" a second colon is waiting here, and
      // the next round takes it as the compression.
      if (c() == -1) return fail("IPv6 address ends with a colon");
    } else if (c() != -1) {
      return fail("invalid code point in IPv6 address");
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    // The number of pieces after the gap; they are swapped to the end, last one first. For "::1"
    // compress is 1 and piece_index 2, so one swap moves the 1 from piece 1 to piece 7 and leaves
    // zeros behind. With nothing after the gap there is no swap.
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return fail("IPv6 address is too short");
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1;
  // Starting at 1 means that a single zero piece does not qualify. The strict comparison below
  // keeps the earlier of two runs of equal length.
  int best_length = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char hex_lower[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // After a piece, its own trailing colon is already written, so one more makes "::". At the
      // start there is none, so both are written: 1 followed by seven zeros gives "1::", and eight
      // zeros give "::".
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    const unsigned piece = address[i];
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      // Skips leading zeros but keeps the last digit, so 0x0DB8 is "db8" and a zero piece outside
      // the compressed run is "0".
      if (leading && digit == 0 && shift != 0) continue;
      leading = false;
      out.push_back(hex_lower[digit]);
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// ---------------------------------------------------------------------------------------------
// Hosts

Result<Host> parse_opaque_host(std::string_view input) {
  // Checks the raw text and decodes nothing. "%" is not forbidden and not in the c0_control set,
  // so existing escapes go through unchanged while non-ASCII bytes gain new ones.
  for (const char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return fail("forbidden code point in host");
    }
  }
  // An empty host is valid here and gets its own kind. The check in parse_host_valid_utf8()
  // refuses it for domains.
  if (input.empty()) return Host{HostKind::empty, {}};
  Host host{HostKind::opaque, {}};
  encode_valid_utf8(host.text, input, EncodeSet::c0_control);
  return host;
}

// The parser's input is valid UTF-8 already; parse_host() makes sure of it for other callers.
// The host of a special URL given as a plain ASCII domain (classes: its bytes' classes, with
// no not_plain_domain): percent-decoding leaves it as it is and domain-to-ASCII only
// lower-cases it.
Result<Host> parse_plain_domain(std::string_view input, std::uint16_t classes) {
  std::string text(input);
  if (classes & ascii_upper) {
    for (char& c : text) c = ascii_lower(c);
  }
  // Lower-casing has no effect on the number test, which takes "0X" and "0x" alike: "0X7F.1" ends
  // as the IPv4 host 127.0.0.1.
  if (!ends_in_a_number(text)) return Host{HostKind::domain, std::move(text)};
  auto address = parse_ipv4(text);
  if (!address) return Unexpected{std::move(address).error()};
  return Host{HostKind::ipv4, serialize_ipv4(*address)};
}

// The order of the cases matters. Brackets come first because IPv6 addresses are allowed for
// opaque hosts as well; opaque hosts leave before any decoding; and what remains is a domain,
// which must not be empty.
Result<Host> parse_host_valid_utf8(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail("unclosed IPv6 address");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return Unexpected{std::move(address).error()};
    return Host{HostKind::ipv6, serialize_ipv6(*address)};
  }
  if (is_opaque) return parse_opaque_host(input);
  if (input.empty()) return fail("empty host");
  if (const std::uint16_t classes = classes_in(input); (classes & not_plain_domain) == 0) {
    return parse_plain_domain(input, classes);
  }
  // Decoding can yield bytes that are not valid UTF-8, so the sanitizing has to come after it. The
  // input being valid says nothing about what its escapes stand for.
  const std::string domain = utf8::sanitize(percent_decode(input));
  auto ascii_domain = domain_to_ascii(domain, false);
  if (!ascii_domain) return Unexpected{std::move(ascii_domain).error()};
  // Has to look at the final text, because decoding and mapping can produce characters that the
  // input did not show: "a%2Fb" becomes "a/b" and is refused here.
  for (const char c : *ascii_domain) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return fail("forbidden code point in domain");
    }
  }
  // Also judged on the converted text, so escaped digits count: "%31" decodes to "1" and becomes
  // 0.0.0.1.
  if (ends_in_a_number(*ascii_domain)) {
    auto address = parse_ipv4(*ascii_domain);
    if (!address) return Unexpected{std::move(address).error()};
    return Host{HostKind::ipv4, serialize_ipv4(*address)};
  }
  return Host{HostKind::domain, std::move(*ascii_domain)};
}

// ---------------------------------------------------------------------------------------------
// The basic URL parser

// Removes leading and trailing C0 controls and spaces (when not overriding a state), removes
// every tab and newline, and replaces ill-formed UTF-8 with U+FFFD.
std::string clean_input(std::string_view input, bool trim) {
  if (trim) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
      input.remove_prefix(1);
    }
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
      input.remove_suffix(1);
    }
  }
  std::string out;
  // A size hint, not a limit: replacing an ill-formed byte with U+FFFD writes three bytes.
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size();) {
    const char c = input[i];
    // Dropped wherever they stand, so a scheme or host broken across two lines is joined again
    // before the parser sees it.
    if (c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (static_cast<unsigned char>(c) < 0x80) {
      out.push_back(c);
      ++i;
    } else {
      utf8::append(out, utf8::next(input, i));
    }
  }
  return out;
}

enum class Outcome { done, failure };

// Walks over the cleaned input one byte at a time. run() moves the pointer forward after each
// step, so a state that wants its successor to see the same byte steps back first. The record is
// written in place and a failure does not undo it, which the setters rely on. The input is held as
// a view and must outlive the parser.
class BasicParser {
 public:
  BasicParser(std::string_view input, const Url* base, Url& url, std::optional<State> override)
      : input_(input), base_(base), url_(url), override_(override) {
    state_ = override ? *override : State::scheme_start;
  }

  Outcome run();
  const std::string& error() const { return error_; }

 private:
  // Gives eof at both ends, before the first byte and past the last, so states can test c()
  // without checking the position.
  int c() const {
    return pointer_ >= 0 && static_cast<std::size_t>(pointer_) < input_.size()
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)])
               : eof;
  }
  // The code points after c.
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? input_.substr(next) : std::string_view();
  }
  // Starts at c itself, unlike remaining(). The drive letter checks need this, since c is the
  // letter.
  std::string_view from_pointer() const {
    return static_cast<std::size_t>(pointer_) <= input_.size()
               ? input_.substr(static_cast<std::size_t>(pointer_))
               : std::string_view();
  }
  bool remaining_starts_with(char ch) const {
    const auto rest = remaining();
    return !rest.empty() && rest.front() == ch;
  }
  // Reads the scheme the record has at this moment. A state that asks this, or is_slash(), must
  // have set the scheme first, as relative() does.
  bool is_special() const { return is_special_scheme(url_.scheme); }
  // c is "/" or, for special URLs, "\".
  bool is_slash() const { return c() == '/' || (is_special() && c() == '\\'); }
  bool ends_authority() const { return c() == eof || is_slash() || c() == '?' || c() == '#'; }

  Outcome failure(const char* message) {
    error_ = message;
    return Outcome::failure;
  }
  Outcome failure(Error error) {
    error_ = std::move(error.message);
    return Outcome::failure;
  }

  // Each returns nullopt to continue the state machine, or the outcome to return.
  std::optional<Outcome> scheme_start();
  std::optional<Outcome> scheme();
  std::optional<Outcome> no_scheme();
  std::optional<Outcome> relative();
  std::optional<Outcome> relative_slash();
  std::optional<Outcome> authority();
  std::optional<Outcome> host();
  std::optional<Outcome> port();
  std::optional<Outcome> file();
  std::optional<Outcome> file_slash();
  std::optional<Outcome> file_host();
  std::optional<Outcome> path_start();
  std::optional<Outcome> path();
  std::optional<Outcome> opaque_path();
  std::optional<Outcome> query();

  static constexpr int eof = -1;

  std::string_view input_;
  const Url* base_;
  Url& url_;
  // Empty for a full parse. When set, it names the state a setter started in, and several states
  // then stop early or treat "?" and "#" as data.
  std::optional<State> override_;
  State state_;
  // Signed, because stepping back from the first byte gives -1, and scheme() uses that value to
  // start over.
  std::ptrdiff_t pointer_ = 0;
  // Text of the component being read. The next state expects it to be empty, with one exception:
  // file_host() hands a drive letter over to path().
  std::string buffer_;
  bool at_sign_seen_ = false;
  // While set, a ":" belongs to an IPv6 address and does not start the port.
  bool inside_brackets_ = false;
  // Set at the first ":" of the userinfo and kept across later "@" signs, so what follows stays in
  // the password.
  bool password_token_seen_ = false;
  std::string error_;
};

Outcome BasicParser::run() {
  while (true) {
    std::optional<Outcome> outcome;
    switch (state_) {
      case State::scheme_start:
        outcome = scheme_start();
        break;
      case State::scheme:
        outcome = scheme();
        break;
      case State::no_scheme:
        outcome = no_scheme();
        break;
      case State::special_relative_or_authority:
        // With a base of the same scheme, "//" starts a new authority, and the extra step passes
        // the second slash. Anything else, such as "http:x", is read as relative to the base.
        if (c() == '/' && remaining_starts_with('/')) {
          state_ = State::special_authority_ignore_slashes;
          ++pointer_;
        } else {
          state_ = State::relative;
          --pointer_;
        }
        break;
      case State::path_or_authority:
        // scheme() has already passed the first slash, so c is what follows it. A second slash
        // starts an authority; otherwise path() begins with this byte.
        if (c() == '/') {
          state_ = State::authority;
        } else {
          state_ = State::path;
          --pointer_;
        }
        break;
      case State::relative:
        outcome = relative();
        break;
      case State::relative_slash:
        outcome = relative_slash();
        break;
      // Missing slashes are tolerated: "http:x" steps back and goes on as if "//" had been there.
      case State::special_authority_slashes:
        state_ = State::special_authority_ignore_slashes;
        if (c() == '/' && remaining_starts_with('/')) {
          ++pointer_;
        } else {
          --pointer_;
        }
        break;
      case State::special_authority_ignore_slashes:
        if (c() != '/' && c() != '\\') {
          state_ = State::authority;
          --pointer_;
        }
        break;
      case State::authority:
        outcome = authority();
        break;
      case State::host:
      case State::hostname:
        outcome = host();
        break;
      case State::port:
        outcome = port();
        break;
      case State::file:
        outcome = file();
        break;
      case State::file_slash:
        outcome = file_slash();
        break;
      case State::file_host:
        outcome = file_host();
        break;
      case State::path_start:
        outcome = path_start();
        break;
      case State::path:
        outcome = path();
        break;
      case State::opaque_path:
        outcome = opaque_path();
        break;
      case State::query:
        outcome = query();
        break;
      case State::fragment:
        if (c() != eof) {
          if (!url_.fragment) url_.fragment.emplace();
          encode_byte(*url_.fragment, static_cast<char>(c()), EncodeSet::fragment);
        }
        break;
    }
    if (outcome) return *outcome;
    // Ends only after a state has handled eof. A state that stepped back at eof left the pointer
    // inside the input or at -1, so one more round lets the next state see eof. The test for -1
    // matters because the conversion to size_t would make it huge.
    if (pointer_ >= 0 && static_cast<std::size_t>(pointer_) >= input_.size()) return Outcome::done;
    ++pointer_;
  }
}

std::optional<Outcome> BasicParser::scheme_start() {
  if (is_ascii_alpha(c())) {
    buffer_.push_back(ascii_lower(static_cast<char>(c())));
    state_ = State::scheme;
  } else if (!override_) {
    state_ = State::no_scheme;
    --pointer_;
  } else {
    return failure("scheme does not start with a letter");
  }
  return std::nullopt;
}

std::optional<Outcome> BasicParser::scheme() {
  const int ch = c();
  if (is_ascii_alphanumeric(ch) || ch == '+' || ch == '-' || ch == '.') {
    buffer_.push_back(ascii_lower(static_cast<char>(ch)));
    return std::nullopt;
  }
  if (ch == ':') {
    if (override_) {
      // These checks make a protocol change a silent no-op: the result is done, not failure, and
      // the record stays as it was. They keep a URL from switching between special and other
      // schemes, a URL with credentials or a port from becoming file, and a file URL without a
      // host from leaving file.
      const bool url_special = is_special_scheme(url_.scheme);
      const bool buffer_special = is_special_scheme(buffer_);
      if (url_special != buffer_special) return Outcome::done;
      if ((url_.includes_credentials() || url_.port) && buffer_ == "file") return Outcome::done;
      if (url_.scheme == "file" && url_.host && url_.host->kind == HostKind::empty) {
        return Outcome::done;
      }
    }
    url_.scheme = std::move(buffer_);
    // A moved-from string has an unspecified value, so it is cleared explicitly before another
    // state appends to it.
    buffer_.clear();
    if (override_) {
      // The port may be the default of the new scheme: https with port 80 changed to http must
      // lose the port, since default ports are stored as absent.
      if (url_.port && url_.port == default_port(url_.scheme)) url_.port.reset();
      return Outcome::done;
    }
    if (url_.scheme == "file") {
      state_ = State::file;
    } else if (is_special() && base_ && base_->scheme == url_.scheme) {
      state_ = State::special_relative_or_authority;
    } else if (is_special()) {
      state_ = State::special_authority_slashes;
    } else if (remaining_starts_with('/')) {
      state_ = State::path_or_authority;
      ++pointer_;
    } else {
      url_.opaque_path.emplace();
      state_ = State::opaque_path;
    }
    return std::nullopt;
  }
  if (!override_) {
    // No colon followed, so the letters were not a scheme. "foo/bar" gets here at its slash and is
    // read again from the start as a relative reference.
    buffer_.clear();
    state_ = State::no_scheme;
    pointer_ = -1;  // start over from the first code point
    return std::nullopt;
  }
  return failure("invalid code point in scheme");
}

std::optional<Outcome> BasicParser::no_scheme() {
  // An opaque path has no segments to resolve against, so such a base takes nothing but a
  // fragment. An empty input is refused as well.
  if (!base_ || (base_->has_opaque_path() && c() != '#')) {
    return failure(base_ ? "relative URL against a base with an opaque path"
                         : "relative URL without a base");
  }
  if (base_->has_opaque_path() && c() == '#') {
    url_.scheme = base_->scheme;
    url_.opaque_path = base_->opaque_path;
    url_.query = base_->query;
    url_.fragment.emplace();
    state_ = State::fragment;
  } else if (base_->scheme != "file") {
    state_ = State::relative;
    --pointer_;
  } else {
    state_ = State::file;
    --pointer_;
  }
  return std::nullopt;
}

std::optional<Outcome> BasicParser::relative() {
  // Has to come before is_slash(), because whether "\" counts as a slash depends on the scheme.
  // base_ is not null here: both ways into this state have checked it.
  url_.scheme = base_->scheme;
  if (is_slash()) {
    state_ = State::relative_slash;
    return std::nullopt;
  }
  // Takes everything from the base first and then removes what the input replaces. At eof nothing
  // is removed, so an empty input gives the base without its fragment.
  url_.username = base_->username;
  url_.password = base_->password;
  url_.host = base_->host;
  url_.port = base_->port;
  url_.path = base_->path;
  url_.query = base_->query;
  if (c() == '?') {
    url_.query.emplace();
    state_ = State::query;
  } else if (c() == '#') {
    url_.fragment.emplace();
    state_ = State::fragment;
  } else if (c() != eof) {
    // A path in the input discards the base's query and last segment: "d" against "/b/c" resolves
    // to "/b/d".
    url_.query.reset();
    shorten_path(url_);
    state_ = State::path;
    --pointer_;
  }
  return std::nullopt;
}

// One slash was seen. A second one starts a new authority; otherwise the authority is the base's
// and the path, still empty in the record, starts at the root.
std::optional<Outcome> BasicParser::relative_slash() {
  if (is_special() && (c() == '/' || c() == '\\')) {
    state_ = State::special_authority_ignore_slashes;
  } else if (c() == '/') {
    state_ = State::authority;
  } else {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
    state_ = State::path;
    --pointer_;
  }
  return std::nullopt;
}

std::optional<Outcome> BasicParser::authority() {
  if (c() == '@') {
    // A further "@" shows that the earlier one was part of the userinfo. For "a@b@c", "a" goes to
    // the username first, and then "%40b" is appended, giving "a%40b". The "%" passes because it
    // is not in the userinfo set.
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (const char ch : buffer_) {
      // The first colon alone separates; later ones are encoded. "u:p:q" gives the username "u"
      // and the password "p%3Aq".
      if (ch == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      encode_byte(password_token_seen_ ? url_.password : url_.username, ch, EncodeSet::userinfo);
    }
    buffer_.clear();
  } else if (ends_authority()) {
    if (at_sign_seen_ && buffer_.empty()) return failure("credentials without a host");
    // The text after the last "@" was the host and port. The pointer returns to just before its
    // first byte, and run() moves it onto that byte, so host() reads it again.
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::host;
  } else {
    buffer_.push_back(static_cast<char>(c()));
  }
  return std::nullopt;
}

std::optional<Outcome> BasicParser::host() {
  // A file URL takes its host by other rules (no port, "localhost" dropped), so the setter is sent
  // to file_host() with the same byte.
  if (override_ && url_.scheme == "file") {
    --pointer_;
    state_ = State::file_host;
    return std::nullopt;
  }
  if (c() == ':' && !inside_brackets_) {
    if (buffer_.empty()) return failure("missing host");
    if (override_ == State::hostname) return failure("port given to the hostname setter");
    auto parsed = parse_host_valid_utf8(buffer_, !is_special());
    if (!parsed) return failure(std::move(parsed).error());
    // Stored before the port is read. If the port then turns out to be invalid in a setter, the
    // new host stays.
    url_.host = std::move(*parsed);
    buffer_.clear();
    state_ = State::port;
    return std::nullopt;
  }
  if (ends_authority()) {
    // Steps back so that path_start() sees the slash, "?", "#" or eof that ended the host.
    --pointer_;
    if (is_special() && buffer_.empty()) return failure("missing host");
    // Applies to URLs that are not special, whose host may otherwise be emptied: credentials and a
    // port have no meaning without a host.
    if (override_ && buffer_.empty() && (url_.includes_credentials() || url_.port)) {
      return failure("cannot clear the host of a URL with credentials or a port");
    }
    auto parsed = parse_host_valid_utf8(buffer_, !is_special());
    if (!parsed) return failure(std::move(parsed).error());
    url_.host = std::move(*parsed);
    buffer_.clear();
    state_ = State::path_start;
    if (override_) return Outcome::done;
    return std::nullopt;
  }
  if (c() == '[') inside_brackets_ = true;
  if (c() == ']') inside_brackets_ = false;
  buffer_.push_back(static_cast<char>(c()));
  return std::nullopt;
}

std::optional<Outcome> BasicParser::port() {
  if (is_ascii_digit(c())) {
    buffer_.push_back(static_cast<char>(c()));
    return std::nullopt;
  }
  // With an override any other byte ends the number, so the port setter takes 8080 from "8080abc".
  // In a full parse such a byte is a failure.
  if (ends_authority() || override_) {
    if (!buffer_.empty()) {
      std::uint32_t value = 0;
      for (const char digit : buffer_) {
        value = value * 10 + static_cast<std::uint32_t>(digit - '0');
        // Tested after each digit, so value cannot overflow. Leading zeros are harmless: "0080" is
        // 80.
        if (value > 65535) return failure("port out of range");
      }
      const auto port_number = static_cast<std::uint16_t>(value);
      if (default_port(url_.scheme) == port_number) {
        url_.port.reset();
      } else {
        url_.port = port_number;
      }
      buffer_.clear();
      if (override_) return Outcome::done;
    }
    if (override_) return failure("port is not a number");
    state_ = State::path_start;
    --pointer_;
    return std::nullopt;
  }
  return failure("invalid code point in port");
}

std::optional<Outcome> BasicParser::file() {
  // Set here as well because no_scheme() arrives with a base's scheme in mind and none in the
  // record.
  url_.scheme = "file";
  url_.host = Host{HostKind::empty, {}};
  if (c() == '/' || c() == '\\') {
    state_ = State::file_slash;
  } else if (base_ && base_->scheme == "file") {
    url_.host = base_->host;
    url_.path = base_->path;
    url_.query = base_->query;
    if (c() == '?') {
      url_.query.emplace();
      state_ = State::query;
    } else if (c() == '#') {
      url_.fragment.emplace();
      state_ = State::fragment;
    } else if (c() != eof) {
      url_.query.reset();
      // A drive letter in the input replaces the base's whole path. Otherwise the last segment
      // goes, as for any relative reference.
      if (!starts_with_windows_drive_letter(from_pointer())) {
        shorten_path(url_);
      } else {
        url_.path.clear();
      }
      state_ = State::path;
      --pointer_;
    }
  } else {
    state_ = State::path;
    --pointer_;
  }
  return std::nullopt;
}

std::optional<Outcome> BasicParser::file_slash() {
  if (c() == '/' || c() == '\\') {
    state_ = State::file_host;
    return std::nullopt;
  }
  if (base_ && base_->scheme == "file") {
    url_.host = base_->host;
    if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
        is_normalized_windows_drive_letter(base_->path[0])) {
      url_.path.push_back(base_->path[0]);
    }
  }
  state_ = State::path;
  --pointer_;
  return std::nullopt;
}

std::optional<Outcome> BasicParser::file_host() {
  const int ch = c();
  if (ch == eof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
    // Steps back so that the next state reads the byte that ended the host.
    --pointer_;
    if (!override_ && is_windows_drive_letter(buffer_)) {
      // The drive letter stays in the buffer and becomes the first path segment.
      state_ = State::path;
    } else if (buffer_.empty()) {
      url_.host = Host{HostKind::empty, {}};
      if (override_) return Outcome::done;
      state_ = State::path_start;
    } else {
      auto parsed = parse_host_valid_utf8(buffer_, !is_special());
      if (!parsed) return failure(std::move(parsed).error());
      if (parsed->kind == HostKind::domain && parsed->text == "localhost") {
        *parsed = Host{HostKind::empty, {}};
      }
      url_.host = std::move(*parsed);
      if (override_) return Outcome::done;
      buffer_.clear();
      state_ = State::path_start;
    }
    return std::nullopt;
  }
  buffer_.push_back(static_cast<char>(ch));
  return std::nullopt;
}

std::optional<Outcome> BasicParser::path_start() {
  if (is_special()) {
    state_ = State::path;
    if (c() != '/' && c() != '\\') --pointer_;
  } else if (!override_ && c() == '?') {
    url_.query.emplace();
    state_ = State::query;
  } else if (!override_ && c() == '#') {
    url_.fragment.emplace();
    state_ = State::fragment;
  } else if (c() != eof) {
    state_ = State::path;
    if (c() != '/') --pointer_;
  } else if (override_ && !url_.host) {
    url_.path.emplace_back();
  }
  return std::nullopt;
}

std::optional<Outcome> BasicParser::path() {
  const int ch = c();
  const bool slash = is_slash();
  // In a setter "?" and "#" do not end the path; they fall through to the encoder and become "%3F"
  // and "%23".
  if (ch == eof || slash || (!override_ && (ch == '?' || ch == '#'))) {
    if (is_double_dot_segment(buffer_)) {
      shorten_path(url_);
      // A dot segment at the end leaves a trailing slash, held as an empty last segment: "/a/b/.."
      // becomes "/a/". When a slash follows, the next segment comes anyway.
      if (!slash) url_.path.emplace_back();
    } else if (is_single_dot_segment(buffer_)) {
      if (!slash) url_.path.emplace_back();
    } else {
      // Applies to the first segment of a file path alone, so stored drive letters have the ":"
      // form that shorten_path() looks for.
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      url_.path.push_back(std::move(buffer_));
    }
    buffer_.clear();
    if (ch == '?') {
      url_.query.emplace();
      state_ = State::query;
    } else if (ch == '#') {
      url_.fragment.emplace();
      state_ = State::fragment;
    }
    return std::nullopt;
  }
  // "#" is missing from no part of this: a segment is stored encoded in the buffer, so the dot and
  // drive tests above see the encoded text.
  encode_byte(buffer_, static_cast<char>(ch), EncodeSet::path);
  return std::nullopt;
}

std::optional<Outcome> BasicParser::opaque_path() {
  const int ch = c();
  // A setter may start in this state on a record that has no opaque path yet.
  if (!url_.opaque_path) url_.opaque_path.emplace();
  std::string& path = *url_.opaque_path;
  if (ch == '?') {
    url_.query.emplace();
    state_ = State::query;
  } else if (ch == '#') {
    url_.fragment.emplace();
    state_ = State::fragment;
  } else if (ch == ' ') {
    // A space just before the query or fragment is encoded so that it survives the removal
    // of trailing spaces when the URL text is parsed again.
    if (remaining_starts_with('?') || remaining_starts_with('#')) {
      path += "%20";
    } else {
      path.push_back(' ');
    }
  } else if (ch != eof) {
    encode_byte(path, static_cast<char>(ch), EncodeSet::c0_control);
  }
  return std::nullopt;
}

std::optional<Outcome> BasicParser::query() {
  const int ch = c();
  // The text is gathered raw and encoded in one go at its end. A "#" in a setter is data and
  // becomes "%23".
  if ((!override_ && ch == '#') || ch == eof) {
    if (!url_.query) url_.query.emplace();
    // Appends to the query, so whoever enters this state must leave it empty; emplace() does that
    // even when a query was already there.
    encode_valid_utf8(*url_.query, buffer_,
                      is_special() ? EncodeSet::special_query : EncodeSet::query);
    buffer_.clear();
    if (ch == '#') {
      url_.fragment.emplace();
      state_ = State::fragment;
    }
  } else if (ch != eof) {
    buffer_.push_back(static_cast<char>(ch));
  }
  return std::nullopt;
}

bool parse_fast_authority(std::string_view& rest, bool special, Url& url);

// Path segments of the fast path: path is what follows the path's first slash, up to the query
// or fragment; each segment is appended to url's path, dot segments applied.
void append_fast_path_segments(std::string_view path, bool special, Url& url) {
  constexpr auto npos = std::string_view::npos;
  while (true) {
    // Finds the next separator; "\" counts for special URLs alone. If there is none, next is npos,
    // substr() takes the rest and this is the last segment. "a/" therefore gives "a" and an empty
    // segment.
    const std::size_t next = find_class(path, special ? special_slash : slash);
    const std::string_view segment = path.substr(0, next);
    const bool last = next == npos;
    // Percent-encoding leaves dot segments as they are; they start with "." or "%".
    const bool maybe_dots = !segment.empty() && (segment[0] == '.' || segment[0] == '%');
    if (maybe_dots && is_double_dot_segment(segment)) {
      shorten_path(url);
      if (last) url.path.emplace_back();
    } else if (maybe_dots && is_single_dot_segment(segment)) {
      if (last) url.path.emplace_back();
    } else {
      // Must be worked out before emplace_back(), after which the path is no longer empty.
      const bool first_of_file = url.path.empty() && url.scheme == "file";
      std::string& added = url.path.emplace_back();
      encode_valid_utf8(added, segment, EncodeSet::path);
      if (first_of_file && is_windows_drive_letter(added)) added[1] = ':';  // "C|" is "C:"
    }
    if (last) break;
    path.remove_prefix(next + 1);
  }
}

// A file URL's host: after "file:", two slashes (either kind) and the host up to the next
// slash, "?" or "#"; rest is left at what follows. Anything else (a path relative to a base, a
// drive letter where the host would be) is the state machine's.
bool parse_fast_file_host(std::string_view& rest, Url& url) {
  if (rest.size() < 2 || !(byte_classes[static_cast<unsigned char>(rest[0])] & special_slash) ||
      !(byte_classes[static_cast<unsigned char>(rest[1])] & special_slash)) {
    return false;
  }
  rest.remove_prefix(2);
  const std::size_t host_end = find_class(rest, special_slash | query_or_fragment_start);
  const std::string_view host = rest.substr(0, host_end);
  rest = host_end == std::string_view::npos ? std::string_view() : rest.substr(host_end);
  // The letter belongs to the path here, which the state machine sorts out. rest has been changed
  // by now, so a caller must give up after false.
  if (is_windows_drive_letter(host)) return false;
  if (host.empty()) {
    url.host = Host{HostKind::empty, {}};
    return true;
  }
  auto parsed = parse_host_valid_utf8(host, false);
  // An invalid host is reported as "not handled" and not as an error: the state machine parses it
  // again and supplies the message.
  if (!parsed) return false;
  if (parsed->kind == HostKind::domain && parsed->text == "localhost") {
    *parsed = Host{HostKind::empty, {}};
  }
  url.host = std::move(*parsed);
  return true;
}

// rest: empty, or "?query[#fragment]", or "#fragment".
void parse_fast_query_and_fragment(std::string_view rest, bool special, Url& url) {
  constexpr auto npos = std::string_view::npos;
  if (rest.starts_with('?')) {
    const std::size_t hash = rest.find('#');
    // Counts from after the "?": in "?a#b" the "#" is at 2, so the query is one byte long.
    encode_valid_utf8(url.query.emplace(), rest.substr(1, hash == npos ? npos : hash - 1),
                      special ? EncodeSet::special_query : EncodeSet::query);
    rest = hash == npos ? std::string_view() : rest.substr(hash);
  }
  if (rest.starts_with('#')) {
    encode_valid_utf8(url.fragment.emplace(), rest.substr(1), EncodeSet::fragment);
  }
}

// A relative reference against a special base other than file, that does not start with a
// slash: the base's authority, and its path, query and fragment as the input says.
bool parse_fast_relative(std::string_view input, const Url& base, Url& url) {
  // A base with an opaque path, a file base and a leading slash have rules of their own that are
  // left to the state machine.
  if (input.empty() || input[0] == '/' || input[0] == '\\' || base.has_opaque_path() ||
      !is_special_scheme(base.scheme) || base.scheme == "file") {
    return false;
  }
  url.scheme = base.scheme;
  url.username = base.username;
  url.password = base.password;
  url.host = base.host;
  url.port = base.port;
  if (input[0] == '?' || input[0] == '#') {
    url.path = base.path;
    // A lone fragment keeps the base's query, while an input starting with "?" replaces it.
    if (input[0] == '#') url.query = base.query;
    parse_fast_query_and_fragment(input, true, url);
    return true;
  }
  // Copies the base's path without its last segment. shorten_path() would do the same here, as its
  // drive letter exception concerns file and that was excluded above.
  url.path.assign(base.path.begin(), base.path.end() - (base.path.empty() ? 0 : 1));
  const std::size_t path_end = find_class(input, query_or_fragment_start);
  append_fast_path_segments(input.substr(0, path_end), true, url);
  parse_fast_query_and_fragment(
      path_end == std::string_view::npos ? std::string_view() : input.substr(path_end), true, url);
  return true;
}

// The fast path: the common shapes of URLs parsed directly, a component at a time. It takes
// well-formed UTF-8 without controls (after trimming): a special scheme with its authority
// (for file, "//" and a host), another scheme with an authority, a path or an opaque path, or a
// relative reference that does not start with a slash against a special base other than file.
// It returns false for anything else (url is then unspecified) and the state machine parses
// the input. Where it takes an input it gives the same record as the state machine
// (fuzz_url_fast_path checks that).
bool parse_fast(std::string_view input, const Url* base, Url& url) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
    input.remove_prefix(1);
  }
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
    input.remove_suffix(1);
  }
  // Trimming has already removed controls at the ends, so one found here is inside the text. That
  // includes tabs and newlines, which clean_input() knows how to drop.
  const InputBytes bytes = scan_input(input);
  if (bytes.control || input.empty() || (bytes.non_ascii && !utf8::is_well_formed(input))) {
    return false;
  }
  std::size_t scheme_end = 0;
  std::uint16_t scheme_classes = 0;
  if (is_ascii_alpha(static_cast<unsigned char>(input[0]))) {
    while (scheme_end < input.size() &&
           (byte_classes[static_cast<unsigned char>(input[scheme_end])] & scheme_code_point)) {
      scheme_classes |= byte_classes[static_cast<unsigned char>(input[scheme_end])];
      ++scheme_end;
    }
  }
  // No leading letter, no end to the scheme characters, or a different byte after them: the input
  // has no scheme and needs a base.
  if (scheme_end == 0 || scheme_end == input.size() || input[scheme_end] != ':') {
    return base && parse_fast_relative(input, *base, url);
  }
  url.scheme.assign(input.substr(0, scheme_end));
  if (scheme_classes & ascii_upper) {
    for (char& c : url.scheme) c = ascii_lower(c);
  }
  std::string_view rest = input.substr(scheme_end + 1);
  constexpr auto npos = std::string_view::npos;
  const bool special = is_special_scheme(url.scheme);

  if (!special && !rest.starts_with('/')) {
    const std::size_t end = find_class(rest, query_or_fragment_start);
    std::string_view text = rest.substr(0, end);
    // A space just before the query or fragment is encoded (see opaque_path()).
    const bool space_before_end = end != npos && text.ends_with(' ');
    // One space at most is taken off, as in the state machine: with two before the "?", the first
    // stays a space and the second becomes "%20".
    if (space_before_end) text.remove_suffix(1);
    encode_valid_utf8(url.opaque_path.emplace(), text, EncodeSet::c0_control);
    if (space_before_end) *url.opaque_path += "%20";
    rest = end == npos ? std::string_view() : rest.substr(end);
  } else {
    // A special URL always has an authority, after any run of slashes and backslashes; another
    // one has an authority after exactly "//" and otherwise a path that starts with "/".
    bool has_authority = true;
    if (url.scheme == "file") {
      if (!parse_fast_file_host(rest, url)) return false;
      // The file host has been read already and the general authority parser must not run on what
      // is left.
      has_authority = false;
    } else if (special) {
      // Without "//", a base of the same scheme makes the input relative.
      if (base && base->scheme == url.scheme && !rest.starts_with("//")) return false;
      const std::size_t start = rest.find_first_not_of("/\\");
      if (start == npos) return false;  // no host
      rest.remove_prefix(start);
    } else if (rest.starts_with("//")) {
      rest.remove_prefix(2);
    } else {
      has_authority = false;
    }
    if (has_authority && !parse_fast_authority(rest, special, url)) return false;

    // Path segments after the slash that ends the authority, up to the query or fragment. A
    // special URL's path has at least one segment; another URL's path is empty when no slash
    // follows its authority.
    const std::size_t path_end = find_class(rest, query_or_fragment_start);
    std::string_view path = rest.substr(0, path_end);
    rest = path_end == npos ? std::string_view() : rest.substr(path_end);
    if (special || !path.empty()) {
      // Takes off the slash that starts the path. For a special URL without a path the text stays
      // empty, and the call below then adds the one empty segment it needs.
      if (!path.empty()) path.remove_prefix(1);
      append_fast_path_segments(path, special, url);
    }
  }
  parse_fast_query_and_fragment(rest, special, url);
  return true;
}

// The fast path's authority: userinfo, host and port from the start of rest, which is left at
// what follows the authority. False where the state machine must decide.
bool parse_fast_authority(std::string_view& rest, bool special, Url& url) {
  constexpr auto npos = std::string_view::npos;
  // The authority ends at a slash, "?" or "#"; its bytes' classes are gathered on the way.
  const std::uint16_t end = query_or_fragment_start | (special ? special_slash : slash);
  std::uint16_t authority_classes = 0;
  std::size_t authority_end = 0;
  for (; authority_end < rest.size(); ++authority_end) {
    const std::uint16_t classes = byte_classes[static_cast<unsigned char>(rest[authority_end])];
    if (classes & end) break;
    authority_classes |= classes;
  }
  std::string_view authority = rest.substr(0, authority_end);
  rest.remove_prefix(authority_end);

  // Userinfo up to the last "@" (earlier ones are encoded), split at its first ":".
  std::uint16_t host_classes = authority_classes;
  if (authority_classes & at_sign) {
    // The last "@" separates. Earlier ones are in the userinfo set and become "%40", the same
    // result authority() reaches piece by piece.
    const std::size_t at = authority.rfind('@');
    const std::string_view userinfo = authority.substr(0, at);
    const std::size_t split = userinfo.find(':');
    encode_valid_utf8(url.username, userinfo.substr(0, split), EncodeSet::userinfo);
    if (split != npos) {
      encode_valid_utf8(url.password, userinfo.substr(split + 1), EncodeSet::userinfo);
    }
    authority.remove_prefix(at + 1);
    // Gathered again without the userinfo, whose colons or brackets would otherwise be taken for
    // the host's.
    host_classes = classes_in(authority);
  }
  std::string_view host = authority;
  std::string_view port_text;
  bool has_port = false;
  if ((host_classes & bracket) == 0) {
    // Splits at the first colon. In "a:1:2" the port text is "1:2", which the digit check below
    // turns down.
    const std::size_t split = (host_classes & colon_byte) ? authority.find(':') : npos;
    has_port = split != npos;
    if (has_port) {
      host = authority.substr(0, split);
      port_text = authority.substr(split + 1);
    }
  } else if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == npos) return false;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    // After the closing bracket there may be nothing or a port.
    if (!after.empty() && after[0] != ':') return false;
    has_port = !after.empty();
    if (has_port) port_text = after.substr(1);
  } else {
    return false;  // brackets inside a host
  }
  // An empty host is valid only for a URL that is not special, without userinfo or port.
  if (host.empty() && (special || has_port || (authority_classes & at_sign))) return false;
  // ":" is itself a forbidden domain character, so with a port the old classes would mark
  // "example.com:8080" as not plain and send it the slow way.
  if (has_port) host_classes = classes_in(host);
  auto parsed_host = special && (host_classes & not_plain_domain) == 0
                         ? parse_plain_domain(host, host_classes)
                         : parse_host_valid_utf8(host, !special);
  if (!parsed_host) return false;
  url.host = std::move(*parsed_host);
  // A colon with nothing after it is accepted and leaves the port unset.
  if (has_port && !port_text.empty()) {
    std::uint32_t value = 0;
    for (const char digit : port_text) {
      if (!is_ascii_digit(static_cast<unsigned char>(digit))) return false;
      value = value * 10 + static_cast<std::uint32_t>(digit - '0');
      if (value > 65535) return false;
    }
    // For a scheme without a default the left side is empty and compares unequal to any number, so
    // the port is stored.
    if (default_port(url.scheme) != value) url.port = static_cast<std::uint16_t>(value);
  }
  return true;
}

Result<void> run_parser(std::string_view input, const Url* base, Url& url,
                        std::optional<State> override) {
  // Trims for a full parse and not for a setter, where spaces at the ends belong to the value. The
  // parser keeps a view of this string, so it has to live until run() returns.
  const std::string cleaned = clean_input(input, !override);
  BasicParser parser(cleaned, base, url, override);
  if (parser.run() == Outcome::failure) return fail(parser.error());
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Public functions

bool is_special_scheme(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      return scheme == "ws";
    case 3:
      return scheme == "wss" || scheme == "ftp";
    case 4:
      return scheme == "http" || scheme == "file";
    case 5:
      return scheme == "https";
    default:
      return false;
  }
}

// file has no entry although it is special. Url::origin() depends on that to give "null" for it.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws") return 80;
      break;
    case 3:
      if (scheme == "wss") return 443;
      if (scheme == "ftp") return 21;
      break;
    case 4:
      if (scheme == "http") return 80;
      break;
    case 5:
      if (scheme == "https") return 443;
      break;
    default:
      break;
  }
  return std::nullopt;
}

void percent_encode_append(std::string& out, std::string_view utf8_text, EncodeSet set,
                           bool space_as_plus) {
  for (std::size_t i = 0; i < utf8_text.size();) {
    const auto byte = static_cast<unsigned char>(utf8_text[i]);
    if (byte < 0x80) {
      // Comes before the set lookup, since a space is in the larger sets and would otherwise turn
      // into "%20".
      if (space_as_plus && byte == ' ') {
        out.push_back('+');
      } else {
        encode_byte(out, static_cast<char>(byte), set);
      }
      ++i;
      continue;
    }
    std::string encoded;
    // Decodes and re-encodes the character instead of copying its bytes, so ill-formed input
    // becomes an escaped U+FFFD and not escaped raw bytes. A valid "é" gives "%C3%A9".
    utf8::append(encoded, utf8::next(utf8_text, i));
    for (const char c : encoded) append_percent_encoded_byte(out, static_cast<unsigned char>(c));
  }
}

std::string percent_encode(std::string_view utf8_text, EncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(utf8_text.size());
  percent_encode_append(out, utf8_text, set, space_as_plus);
  return out;
}

// Makes a single pass, so "%2541" becomes "%41" and not "A". The result may hold any bytes and
// need not be valid UTF-8.
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Both digits must lie inside the input. "%4" at the end and "%zz" are copied as they are.
    const int high = input[i] == '%' && i + 2 < input.size() ? hex_value(input[i + 1]) : -1;
    const int low = high >= 0 ? hex_value(input[i + 2]) : -1;
    if (low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

Result<Host> parse_host(std::string_view input, bool is_opaque) {
  return parse_host_valid_utf8(utf8::sanitize(input), is_opaque);
}

Result<Url> parse(std::string_view input, const Url* base) {
  Result<Url> result;  // an empty record, built in place
  // A refused attempt may have filled part of the record, so the whole result is replaced and not
  // continued.
  if (!parse_fast(input, base, *result)) result = parse_with_state_machine(input, base);
  return result;
}

Result<Url> parse_with_state_machine(std::string_view input, const Url* base) {
  Url url;
  auto parsed = run_parser(input, base, url, std::nullopt);
  if (!parsed) return Unexpected{std::move(parsed).error()};
  return url;
}

Result<Url> parse(std::string_view input, std::string_view base) {
  auto base_url = parse(base);
  if (!base_url) return fail("base URL does not parse: " + base_url.error().message);
  // The pointer refers to a local, which is enough: the parsers copy what they take from the base.
  return parse(input, &*base_url);
}

Result<void> parse_with_state_override(std::string_view input, Url& url, State state_override) {
  // The remaining states are refused because they belong to the middle of a full parse; relative
  // and relative_slash, for one, use the base without a check, and there is none here.
  switch (state_override) {
    case State::scheme_start:
    case State::host:
    case State::hostname:
    case State::port:
    case State::file_host:
    case State::path_start:
    case State::path:
    case State::opaque_path:
    case State::query:
    case State::fragment:
      return run_parser(input, nullptr, url, state_override);
    default:
      return fail("this parser state cannot be used as a state override");
  }
}

namespace {

// The serializers size their output exactly first and then copy the pieces into it, in one
// allocation: growing the string piece by piece cost more than parsing the URL did.
class Writer {
 public:
  // Does no bounds checking. The caller's length must match the bytes put, exactly.
  explicit Writer(char* at) : at_(at) {}
  void put(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  void put(char c) { *at_++ = c; }

 private:
  char* at_;
};

// A port's decimal digits, at the end of a buffer of five: the view of them.
std::string_view port_digits(std::uint16_t port, std::array<char, 5>& buffer) {
  std::size_t first = buffer.size();
  // Runs at least once, so port 0 gives "0". Digits are filled in from the right: 8080 uses the
  // last four places. The view points into the buffer, which must outlive it.
  do {
    buffer[--first] = static_cast<char>('0' + port % 10);
    port = static_cast<std::uint16_t>(port / 10);
  } while (port != 0);
  return {buffer.data() + first, buffer.size() - first};
}

std::size_t path_length(const Url& url) {
  if (url.opaque_path) return url.opaque_path->size();
  // Starts with one byte per segment for its slash: "a" and "b" give 2 + 2 = 4, the length of
  // "/a/b". write_path() has to agree with this.
  std::size_t length = url.path.size();
  for (const auto& segment : url.path) length += segment.size();
  return length;
}

void write_path(Writer& out, const Url& url) {
  if (url.opaque_path) return out.put(*url.opaque_path);
  for (const auto& segment : url.path) {
    out.put('/');
    out.put(segment);
  }
}

// Fills a string of exactly `length` bytes with what write() puts.
template <typename Write>
std::string written(std::size_t length, Write write) {
  std::string out;
  // Gives write() uninitialized memory and takes length as the final size, so a piece counted but
  // not put would leave garbage in the string.
  out.resize_and_overwrite(length, [&](char* data, std::size_t) {
    Writer writer(data);
    write(writer);
    return length;
  });
  return out;
}

}  // namespace

std::string serialize_path(const Url& url) {
  return written(path_length(url), [&](Writer& out) { write_path(out, url); });
}

std::string serialize(const Url& url, bool exclude_fragment) {
  const bool credentials = url.host && url.includes_credentials();
  // Without a host, a path that starts with an empty segment would be written as "//..." and read
  // back as an authority. The segments "" and "b" therefore give "/.//b".
  const bool dot_prefix =
      !url.host && !url.opaque_path && url.path.size() > 1 && url.path[0].empty();
  const bool fragment = !exclude_fragment && url.fragment;
  // Declared out here because port is a view into it and is used again inside the lambda.
  std::array<char, 5> port_buffer;
  const std::string_view port = url.host && url.port ? port_digits(*url.port, port_buffer) : "";

  // Each addition here has its put() in the lambda below, under the same condition. A new
  // component must be added in both places.
  std::size_t length = url.scheme.size() + 1 + path_length(url);
  if (url.host) {
    length += 2 + url.host->text.size();
    if (credentials) {
      length += url.username.size() + 1;
      if (!url.password.empty()) length += 1 + url.password.size();
    }
    if (!port.empty()) length += 1 + port.size();
  }
  if (dot_prefix) length += 2;
  if (url.query) length += 1 + url.query->size();
  if (fragment) length += 1 + url.fragment->size();

  return written(length, [&](Writer& out) {
    out.put(url.scheme);
    out.put(':');
    if (url.host) {
      out.put("//");
      if (credentials) {
        out.put(url.username);
        if (!url.password.empty()) {
          out.put(':');
          out.put(url.password);
        }
        out.put('@');
      }
      out.put(url.host->text);
      if (!port.empty()) {
        out.put(':');
        out.put(port);
      }
    }
    if (dot_prefix) out.put("/.");
    write_path(out, url);
    if (url.query) {
      out.put('?');
      out.put(*url.query);
    }
    if (fragment) {
      out.put('#');
      out.put(*url.fragment);
    }
  });
}

// ---------------------------------------------------------------------------------------------
// Url members

bool Url::is_special() const {
  return is_special_scheme(scheme);
}

bool Url::cannot_have_username_password_port() const {
  return !host || host->text.empty() || scheme == "file";
}

std::string Url::href() const {
  return serialize(*this);
}

std::string Url::origin() const {
  const std::string_view name = scheme;
  if (name == "blob") {
    auto path_url = parse(serialize_path(*this));
    if (path_url && (path_url->scheme == "http" || path_url->scheme == "https")) {
      return path_url->origin();
    }
    return "null";
  }
  // A tuple origin for exactly the schemes that have a default port: ftp, http(s), ws(s).
  if (!default_port(name)) return "null";
  const std::string_view host_text = host ? std::string_view(host->text) : "";
  std::array<char, 5> port_buffer;
  const std::string_view port_text = port ? port_digits(*port, port_buffer) : "";
  // The 3 is for "://". A default port is stored as absent, so it does not show up in the origin.
  const std::size_t length =
      name.size() + 3 + host_text.size() + (port_text.empty() ? 0 : 1 + port_text.size());
  return written(length, [&](Writer& out) {
    out.put(name);
    out.put("://");
    out.put(host_text);
    if (!port_text.empty()) {
      out.put(':');
      out.put(port_text);
    }
  });
}

std::string Url::protocol() const {
  return scheme + ":";
}

std::string Url::host_with_port() const {
  if (!host) return {};
  if (!port) return host->text;
  return host->text + ":" + std::to_string(*port);
}

std::string Url::hostname() const {
  return host ? host->text : std::string();
}

std::string Url::port_text() const {
  return port ? std::to_string(*port) : std::string();
}

std::string Url::pathname() const {
  return serialize_path(*this);
}

// An empty query gives an empty string, just like no query, although href() still shows the "?".
std::string Url::search() const {
  return query && !query->empty() ? "?" + *query : std::string();
}

std::string Url::hash() const {
  return fragment && !fragment->empty() ? "#" + *fragment : std::string();
}

namespace {

// The setters run the parser on the URL itself, as the URL API does: a failure part-way keeps
// what was already set (host "example.com:" keeps the new host and the old port).
bool apply_override(Url& url, std::string_view value, State state) {
  // True also when the parser accepted the value but chose to ignore it, as scheme() does for a
  // change it does not allow.
  return run_parser(value, nullptr, url, state).has_value();
}

}  // namespace

Result<void> Url::set_href(std::string_view value) {
  // Parsed into a separate record, so an invalid value leaves this URL untouched, unlike the other
  // setters that go through the parser.
  auto parsed = parse(value);
  if (!parsed) return Unexpected{std::move(parsed).error()};
  *this = std::move(*parsed);
  return {};
}

bool Url::set_protocol(std::string_view value) {
  std::string input(value);
  // scheme() acts when it meets a colon, so one is supplied. If the value already has one, parsing
  // stops there and the rest is ignored.
  input.push_back(':');
  return apply_override(*this, input, State::scheme_start);
}

bool Url::set_username(std::string_view value) {
  if (cannot_have_username_password_port()) return false;
  // Replaces the old name without running the parser. "@", ":" and "/" are in the set, so the
  // value cannot spill into the host; "%" is not, so escapes in the value are kept.
  username = percent_encode(value, EncodeSet::userinfo);
  return true;
}

bool Url::set_password(std::string_view value) {
  if (cannot_have_username_password_port()) return false;
  password = percent_encode(value, EncodeSet::userinfo);
  return true;
}

bool Url::set_host(std::string_view value) {
  if (has_opaque_path()) return false;
  return apply_override(*this, value, State::host);
}

bool Url::set_hostname(std::string_view value) {
  if (has_opaque_path()) return false;
  return apply_override(*this, value, State::hostname);
}

bool Url::set_port(std::string_view value) {
  if (cannot_have_username_password_port()) return false;
  // An empty value removes the port. The parser would instead report that there are no digits.
  if (value.empty()) {
    port.reset();
    return true;
  }
  return apply_override(*this, value, State::port);
}

bool Url::set_pathname(std::string_view value) {
  if (has_opaque_path()) return false;
  // The path states append to the path, so the old segments have to go first.
  path.clear();
  return apply_override(*this, value, State::path_start);
}

bool Url::set_search(std::string_view value) {
  // An empty value removes the query, while "?" alone leaves an empty one in place.
  if (value.empty()) {
    query.reset();
    return true;
  }
  if (value.front() == '?') value.remove_prefix(1);
  // The parser appends, so this starts from an empty string. The "?" was taken off because it
  // would otherwise become part of the query.
  query.emplace();
  return apply_override(*this, value, State::query);
}

bool Url::set_hash(std::string_view value) {
  if (value.empty()) {
    fragment.reset();
    return true;
  }
  // Takes off one "#" at most: "##a" sets the fragment "#a", as "#" is not encoded in fragments.
  if (value.front() == '#') value.remove_prefix(1);
  fragment.emplace();
  return apply_override(*this, value, State::fragment);
}

}  // namespace tavrolinde::url
