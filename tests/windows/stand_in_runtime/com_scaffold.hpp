// The vtable-building helpers, interface ids and plain argument objects that the stand-in
// WebView2 runtimes (fake_loader's scripted one and chromium_runtime's) share. Test-only, never
// shipped. Each runtime includes this once, in its only source file, after <windows.h>.
//
// The interface ids and slot numbers come from the Windows facts sheet as plain text and
// numbers, never from the program's declarations, so a slot the program puts in the wrong place
// calls the wrong function here and a test sees it.
#pragma once

#include <objidl.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace stand_in {

// ---- text -------------------------------------------------------------------------------------

inline std::string utf8(const wchar_t* text) {
  if (!text) return {};
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
  if (length > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  return out;
}

inline std::wstring wide(const std::string& text) {
  int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length > 0 ? length - 1 : 0), L'\0');
  if (length > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), length);
  return out;
}

// A string the program owns and frees with CoTaskMemFree.
inline LPWSTR co_copy(const std::string& text) {
  std::wstring w = wide(text);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
  if (copy) std::memcpy(copy, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
  return copy;
}

// ---- objects ----------------------------------------------------------------------------------

using Slot = void*;

// Every object: the table pointer first, then the count and the interfaces it answers.
struct Object {
  Slot const* vtbl;
  std::atomic<ULONG> references{1};
  std::vector<IID> interfaces;
  void (*destroy)(Object*) = nullptr;
};

inline HRESULT STDMETHODCALLTYPE query_interface(Object* self, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  static const IID unknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
  bool known = IsEqualIID(iid, unknown);
  for (const auto& candidate : self->interfaces) known = known || IsEqualIID(iid, candidate);
  if (!known) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ++self->references;
  *out = self;
  return S_OK;
}
inline ULONG STDMETHODCALLTYPE add_ref(Object* self) {
  return ++self->references;
}
inline ULONG STDMETHODCALLTYPE release(Object* self) {
  ULONG left = --self->references;
  if (left == 0) self->destroy(self);
  return left;
}

// Every table has this many slots, more than any interface here needs.
constexpr std::size_t kTableSlots = 64;
// What a table holds in the slots it was not given; each runtime answers those its own way.
using UnusedSlots = std::array<Slot, kTableSlots>;

// A table: IUnknown at 0 to 2, the given slots below `count`, `unused` elsewhere.
inline Slot const* build_table(const UnusedSlots& unused, std::size_t count,
                               std::initializer_list<std::pair<std::size_t, Slot>> slots) {
  auto* table = new Slot[kTableSlots];
  for (std::size_t i = 0; i < kTableSlots; ++i) table[i] = unused[i];
  table[0] = reinterpret_cast<Slot>(&query_interface);
  table[1] = reinterpret_cast<Slot>(&add_ref);
  table[2] = reinterpret_cast<Slot>(&release);
  for (const auto& [index, function] : slots) {
    if (index < count) table[index] = function;
  }
  return table;
}

// Defined by each runtime (with build_table and its own answer for the slots it was not given):
// a table of `count` slots, IUnknown at 0 to 2 and the given slots.
Slot const* make_table(std::size_t count,
                       std::initializer_list<std::pair<std::size_t, Slot>> slots);

template <class T>
T* make_object(Slot const* table, std::vector<IID> interfaces) {
  auto* object = new T();
  object->vtbl = table;
  object->interfaces = std::move(interfaces);
  object->destroy = [](Object* self) { delete static_cast<T*>(self); };
  return object;
}

template <class F>
Slot slot(F function) {
  return reinterpret_cast<Slot>(function);
}

// Invokes slot 3 of an object (a program's handler): Invoke(self, a, b).
template <class A, class B>
HRESULT invoke(void* handler, A a, B b) {
  auto table = *static_cast<Slot**>(handler);
  auto function = reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(void*, A, B)>(table[3]);
  return function(handler, a, b);
}
inline void add_ref_any(void* object) {
  auto table = *static_cast<Slot**>(object);
  reinterpret_cast<ULONG(STDMETHODCALLTYPE*)(void*)>(table[1])(object);
}
inline void release_any(void* object) {
  auto table = *static_cast<Slot**>(object);
  reinterpret_cast<ULONG(STDMETHODCALLTYPE*)(void*)>(table[2])(object);
}

// ---- identifiers (the sheet's text) -----------------------------------------------------------

constexpr IID parse(const char* t) {
  auto hex = [](char c) -> unsigned { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  auto read = [&](int from, int digits) {
    unsigned long long v = 0;
    for (int i = 0; i < digits; ++i) v = v * 16 + hex(t[from + i]);
    return v;
  };
  IID iid{};
  iid.Data1 = static_cast<unsigned long>(read(0, 8));
  iid.Data2 = static_cast<unsigned short>(read(9, 4));
  iid.Data3 = static_cast<unsigned short>(read(14, 4));
  iid.Data4[0] = static_cast<unsigned char>(read(19, 2));
  iid.Data4[1] = static_cast<unsigned char>(read(21, 2));
  for (int i = 0; i < 6; ++i) iid.Data4[2 + i] = static_cast<unsigned char>(read(24 + 2 * i, 2));
  return iid;
}

constexpr IID kEnvironment = parse("b96d755e-0319-4e92-a296-23436f46a1fc");
constexpr IID kController = parse("4d00c0d1-9434-4eb6-8078-8697a560334f");
constexpr IID kController2 = parse("c979903e-d4ca-4228-92eb-47ee3fa96eab");
constexpr IID kController3 = parse("f9614724-5d2b-41dc-aef7-73d62b51543b");
constexpr IID kController4 = parse("97d418d5-a426-4e49-a151-e1a10f327d9e");
constexpr IID kWebView = parse("76eceacb-0462-4d94-ac83-423a6793775e");
constexpr IID kResponse = parse("aafcc94f-fa27-48fd-97df-830ef75aaec9");
constexpr IID kRequest = parse("97055cd4-512c-4264-8b5f-e3f446cea6a5");
constexpr IID kRequestHeaders = parse("e86cac0e-5523-465c-b536-8fb9fc8c8c60");
constexpr IID kHeaderIterator = parse("0702fc30-f43b-47bb-ab52-a42cb552ad9f");
constexpr IID kResourceArgs = parse("453e667f-12c7-49d4-be6d-ddbe7956f57a");
constexpr IID kDeferral = parse("c10e7f7b-b585-46f0-a623-8befbf3e4ee0");
constexpr IID kNavigationArgs = parse("5b495469-e119-438a-9b18-7604f25f2e49");
constexpr IID kNewWindowArgs = parse("34acb11c-fc37-4418-9132-f9c21d1eafb9");
constexpr IID kMessageArgs = parse("0f99a40c-e962-4207-9e92-e3d542eff849");
constexpr IID kProcessFailedArgs = parse("8155a9a4-1474-4a86-8cae-151b0fa6b8ca");
inline const std::vector<IID> kSettings = {
    parse("e562e4f0-d7fa-43ac-8d71-c05150499f00"), parse("ee9a0f68-f46c-4e32-ac23-ef8cac224d2a"),
    parse("fdb5ab74-af33-4854-84f0-0a631deb5eba"), parse("cb56846c-4168-4d53-b04f-03b6d6796ff2"),
    parse("183e7052-1d03-43a0-ab99-98e043b66b39"), parse("11cb3acd-9bc8-43b8-83bf-f40753714f87"),
    parse("488dc902-35ef-42d2-bc7d-94b65c4bc49c"), parse("9e6b0e8f-86ad-4e81-8147-a9b5edb68650"),
    parse("0528a73b-e92d-49f4-927a-e547dddaa37d")};

// ---- work on the UI thread later --------------------------------------------------------------

// Thread timers run while the program pumps its messages.
inline std::map<UINT_PTR, std::function<void()>>& timer_jobs() {
  static std::map<UINT_PTR, std::function<void()>> jobs;
  return jobs;
}
inline void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  auto found = timer_jobs().find(id);
  if (found == timer_jobs().end()) return;
  auto run = std::move(found->second);
  timer_jobs().erase(found);
  run();
}
inline void later(UINT delay, std::function<void()> work) {
  UINT_PTR id = SetTimer(nullptr, 0, delay, &on_timer);
  timer_jobs()[id] = std::move(work);
}

// ---- argument objects both runtimes fill the same way ------------------------------------------

struct Response : Object {
  int status = 0;
  std::string reason;
  std::string headers;
  std::string body;
};

// The environment's CreateWebResourceResponse: the content stream is read at once.
inline HRESULT STDMETHODCALLTYPE environment_create_response(Object*, IStream* content, int status,
                                                             LPCWSTR reason, LPCWSTR headers,
                                                             Object** out) {
  static Slot const* table = make_table(10, {});
  auto* response = make_object<Response>(table, {kResponse});
  response->status = status;
  response->reason = utf8(reason);
  response->headers = utf8(headers);
  if (content) {
    char buffer[4096];
    ULONG got = 0;
    while (SUCCEEDED(content->Read(buffer, sizeof buffer, &got)) && got > 0)
      response->body.append(buffer, got);
  }
  *out = response;
  return S_OK;
}

struct HeaderIterator : Object {
  std::vector<std::pair<std::string, std::string>> headers;
  std::size_t position = 0;
};
inline HRESULT STDMETHODCALLTYPE iterator_current(HeaderIterator* self, LPWSTR* name,
                                                  LPWSTR* value) {
  if (self->position >= self->headers.size()) return E_FAIL;
  *name = co_copy(self->headers[self->position].first);
  *value = co_copy(self->headers[self->position].second);
  return S_OK;
}
inline HRESULT STDMETHODCALLTYPE iterator_has_current(HeaderIterator* self, BOOL* has) {
  *has = self->position < self->headers.size();
  return S_OK;
}
inline HRESULT STDMETHODCALLTYPE iterator_next(HeaderIterator* self, BOOL* has) {
  ++self->position;
  *has = self->position < self->headers.size();
  return S_OK;
}

struct RequestHeaders : Object {
  std::vector<std::pair<std::string, std::string>> headers;
};
inline HRESULT STDMETHODCALLTYPE headers_iterator(RequestHeaders* self, Object** out) {
  static Slot const* table = make_table(
      6,
      {{3, slot(&iterator_current)}, {4, slot(&iterator_has_current)}, {5, slot(&iterator_next)}});
  auto* iterator = make_object<HeaderIterator>(table, {kHeaderIterator});
  iterator->headers = self->headers;
  *out = iterator;
  return S_OK;
}

struct NewWindowArgs : Object {
  std::string uri;
  bool handled = false;
};
inline HRESULT STDMETHODCALLTYPE new_window_uri(NewWindowArgs* self, LPWSTR* out) {
  *out = co_copy(self->uri);
  return S_OK;
}
inline HRESULT STDMETHODCALLTYPE new_window_handled(NewWindowArgs* self, BOOL handled) {
  self->handled = handled != FALSE;
  return S_OK;
}

struct ProcessFailedArgs : Object {
  int kind = 0;
};
inline HRESULT STDMETHODCALLTYPE process_failed_kind(ProcessFailedArgs* self, int* kind) {
  *kind = self->kind;
  return S_OK;
}

}  // namespace stand_in
