#pragma once

// Building blocks for our hand-written COM declarations.
//
// Every interface is written as a C-style object: a struct whose only member is a pointer to a
// table of function pointers, one per vtable slot, in slot order. Written this way the slot of
// each method is a fact the compiler can check (offsetof in abi/checks.cpp), which a C++
// abstract class cannot offer, and no compiler rule about virtual destructors or overloads can
// move a slot.
//
// Slots the program never calls are kept as `Unused` so that every later slot sits at its
// index; tables end at the last slot we call, except for interfaces we implement ourselves,
// whose tables are complete.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backend/windows/interface_names.hpp"
#include "backend/windows/win32.hpp"

namespace tavrolinde::backend::windows::abi {

// A slot that is declared for its position only.
using Unused = void*;

template <class Self>
struct UnknownSlots {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(Self* self, REFIID riid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(Self* self);
  ULONG(STDMETHODCALLTYPE* Release)(Self* self);
};

// IInspectable's three slots (3 to 5); we never call them.
struct InspectableSlots {
  Unused GetIids;
  Unused GetRuntimeClassName;
  Unused GetTrustLevel;
};

// Any of our interfaces seen as IUnknown: the first three slots are the same for all.
struct Unknown {
  const UnknownSlots<Unknown>* vtbl;
  static constexpr IID iid = {
      0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
};

// A completion or event handler: IUnknown plus Invoke at slot 3. The program implements these.
template <class Self, class... Args>
struct HandlerVtbl {
  UnknownSlots<Self> unknown;
  HRESULT(STDMETHODCALLTYPE* Invoke)(Self* self, Args... args);
};

template <class Self, class... Args>
struct Handler {
  using Vtbl = HandlerVtbl<Self, Args...>;
  using Signature = HRESULT(Args...);
  const Vtbl* vtbl;
};

constexpr bool same_iid(const IID& a, const IID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}

// Parses the canonical text form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (any case, no braces).
// Used to check the declared identifiers against the text of the facts they come from.
constexpr bool parse_iid(std::string_view text, IID& out) {
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
      text[23] != '-') {
    return false;
  }
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::uint8_t bytes[16] = {};
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) continue;
    int high = nibble(text[i]);
    int low = nibble(text[++i]);
    if (high < 0 || low < 0) return false;
    bytes[n++] = static_cast<std::uint8_t>(high << 4 | low);
  }
  out.Data1 = static_cast<unsigned long>(bytes[0]) << 24 |
              static_cast<unsigned long>(bytes[1]) << 16 |
              static_cast<unsigned long>(bytes[2]) << 8 | bytes[3];
  out.Data2 = static_cast<unsigned short>(bytes[4] << 8 | bytes[5]);
  out.Data3 = static_cast<unsigned short>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) out.Data4[i] = bytes[8 + i];
  return true;
}

constexpr bool iid_is(const IID& declared, std::string_view canonical) {
  IID parsed{};
  return parse_iid(canonical, parsed) && same_iid(declared, parsed);
}

}  // namespace tavrolinde::backend::windows::abi
