// A stand-in WebView2Loader.dll for the Wine tests only (never shipped): it plays a web view
// runtime with the interfaces the shell calls, records every call as one JSON line in the file
// named by TAVROLINDE_FAKE_WEBVIEW_LOG, and plays a scripted series of page events.
//
// Independence from the program's own declarations: every vtable here is built from the slot
// numbers of the Windows facts sheet, written as plain numbers, so a slot that the program
// declared in the wrong place calls the wrong function here and the test sees it. Every slot
// that the program should never call records "unexpected slot N".
//
// Events played once the start page is navigated to (one every 300 ms):
//   navigation starting for https://www.<host>/other (expected allowed)
//   navigation starting for https://example.org/a?b=1#c and mailto:someone@example.org
//   (expected cancelled, and launched with the default handler)
//   a new-window request (expected handled)
//   web messages from the board page, the invoke key found in the injected scripts first, calling
//   plugin:notification|is_permission_granted (callback 21) and notify (a toast, callback 31); the
//   answers come back as scripts (recorded as "execute script")
//   a request to the bridge address made by hand, POST
//   http://ipc.localhost/plugin%3Anotification%7Cis_permission_granted with the key (the answer,
//   a refusal, is recorded)
//   with TAVROLINDE_FAKE_EXTRA_TOASTS=<n>: n more notify calls at once (host messages)
//   with TAVROLINDE_FAKE_WEBVIEW_CLOSE=1 at the end: the page asks to close its window
//   with TAVROLINDE_FAKE_PROCESS_FAILURES=<kind>,<kind>...: ProcessFailed events of those kinds
//   (300 ms apart; <kind>@<ms>: that many ms after the failures' step)
//   with TAVROLINDE_FAKE_WEBVIEW_HOSTILE=1: bridge requests whose request object or deferral
//   cannot be had, one with a wrong key, one whose body is over the size limit, one whose
//   request throws a C++ exception into the program's handler, a navigation whose arguments
//   throw, and then an ordinary request again (answers recorded as "hostile answer")
// then "scenario done". The scenario is played once, by the first web view.
//
// Endurance (TAVROLINDE_FAKE_SOAK_COMMANDS=<file>): after the scenario, the stand-in reads
// commands from that file, one a line, as the driver appends them:
//   calls <n>    n calls from the page, every tenth a notify, at most 8 unanswered at a time
//   reloads <n>  n reloads of the board, each followed by one call from the new document
//   restarts <n> n times: the browser process exits (a ProcessFailed event), and once the
//                program has created its web view again, one call from the new document
// and records "soak step done" (with "step", counted from 1, and "stalled" when answers stopped
// coming for 30 s) when a command's calls are all answered. Its own records are not written
// while a command runs. Without a new command for 10 minutes it stops reading the file.
//
// The board's origin is https://<TAVROLINDE_FAKE_SERVICE_HOST> unless TAVROLINDE_FAKE_PAGE_ORIGIN
// names another.
//
// Set-up behaviour, also from the environment:
//   TAVROLINDE_FAKE_ENVIRONMENT_DELAY_MS  the environment is completed after this many ms
//                                         (default 50; "never": it never is)
//   TAVROLINDE_FAKE_QUIT_AFTER_MS         the UI thread receives the quit message after this many
//                                         ms, while set-up waits
//   TAVROLINDE_FAKE_FAIL_NAVIGATE=1       Navigate fails (after everything else was set up)
#include <eventtoken.h>
#include <objidl.h>
#include <shlwapi.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "stand_in_runtime/com_scaffold.hpp"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

using namespace stand_in;

// ---- recording ------------------------------------------------------------------------------

std::mutex log_mutex;

std::string json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool quiet = false;  // set while an endurance command runs; only its own records are written

// One line: {"call": <name>, <key>: <json value>, ...}; values are already JSON.
void record(const std::string& call,
            const std::vector<std::pair<std::string, std::string>>& fields = {},
            bool always = false) {
  std::lock_guard lock(log_mutex);
  if (quiet && !always) return;
  static FILE* file = [] {
    wchar_t path[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"TAVROLINDE_FAKE_WEBVIEW_LOG", path, MAX_PATH))
      return static_cast<FILE*>(nullptr);
    return _wfopen(path, L"ab");
  }();
  if (!file) return;
  std::string line = "{\"call\": " + json(call);
  for (const auto& [key, value] : fields) line += ", " + json(key) + ": " + value;
  line += "}\n";
  std::fputs(line.c_str(), file);
  std::fflush(file);
}

std::wstring environment_text(const wchar_t* name) {
  wchar_t value[256] = {};
  DWORD length = GetEnvironmentVariableW(name, value, 256);
  return length > 0 && length < 256 ? std::wstring(value, length) : std::wstring();
}

// ---- objects --------------------------------------------------------------------------------

template <std::size_t Index>
HRESULT STDMETHODCALLTYPE unexpected_slot(Object*) {
  record("unexpected slot", {{"slot", std::to_string(Index)}});
  return E_NOTIMPL;
}

template <std::size_t... Index>
UnusedSlots unexpected_slots(std::index_sequence<Index...>) {
  return {reinterpret_cast<Slot>(&unexpected_slot<Index>)...};
}

}  // namespace

// The shared make_table: a slot it was not given records "unexpected slot N".
Slot const* stand_in::make_table(std::size_t count,
                                 std::initializer_list<std::pair<std::size_t, Slot>> slots) {
  static const UnusedSlots unexpected = unexpected_slots(std::make_index_sequence<kTableSlots>());
  return build_table(unexpected, count, slots);
}

namespace {

// ---- settings: 39 slots, every put recorded by name --------------------------------------------

struct Settings : Object {};
template <std::size_t Index>
HRESULT STDMETHODCALLTYPE put_setting(Object*, BOOL value) {
  static const std::map<std::size_t, const char*> names = {{4, "IsScriptEnabled"},
                                                           {6, "IsWebMessageEnabled"},
                                                           {8, "AreDefaultScriptDialogsEnabled"},
                                                           {10, "IsStatusBarEnabled"},
                                                           {12, "AreDevToolsEnabled"},
                                                           {14, "AreDefaultContextMenusEnabled"},
                                                           {16, "AreHostObjectsAllowed"},
                                                           {18, "IsZoomControlEnabled"},
                                                           {20, "IsBuiltInErrorPageEnabled"},
                                                           {24, "AreBrowserAcceleratorKeysEnabled"},
                                                           {26, "IsPasswordAutosaveEnabled"},
                                                           {28, "IsGeneralAutofillEnabled"},
                                                           {30, "IsPinchZoomEnabled"},
                                                           {32, "IsSwipeNavigationEnabled"},
                                                           {36, "IsReputationCheckingRequired"},
                                                           {38, "IsNonClientRegionSupportEnabled"}};
  record("setting", {{"name", json(names.at(Index))}, {"value", value ? "true" : "false"}});
  return S_OK;
}
Object* make_settings() {
  static Slot const* table = make_table(39, {{4, slot(&put_setting<4>)},
                                             {6, slot(&put_setting<6>)},
                                             {8, slot(&put_setting<8>)},
                                             {10, slot(&put_setting<10>)},
                                             {12, slot(&put_setting<12>)},
                                             {14, slot(&put_setting<14>)},
                                             {16, slot(&put_setting<16>)},
                                             {18, slot(&put_setting<18>)},
                                             {20, slot(&put_setting<20>)},
                                             {24, slot(&put_setting<24>)},
                                             {26, slot(&put_setting<26>)},
                                             {28, slot(&put_setting<28>)},
                                             {30, slot(&put_setting<30>)},
                                             {32, slot(&put_setting<32>)},
                                             {36, slot(&put_setting<36>)},
                                             {38, slot(&put_setting<38>)}});
  return make_object<Settings>(table, kSettings);
}

// ---- requests, responses, headers, deferral
// -------------------------------------------------------

struct Request : Object {
  std::string uri;
  std::string method;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool throws = false;  // the request's getters throw into the program
};
HRESULT STDMETHODCALLTYPE request_uri(Request* self, LPWSTR* out) {
  *out = co_copy(self->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE request_method(Request* self, LPWSTR* out) {
  if (self->throws) throw std::runtime_error("stand-in failure");
  *out = co_copy(self->method);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE request_content(Request* self, IStream** out) {
  record("request body read", {{"uri", json(self->uri)}});
  *out = SHCreateMemStream(reinterpret_cast<const BYTE*>(self->body.data()),
                           static_cast<UINT>(self->body.size()));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE request_headers(Request* self, Object** out) {
  static Slot const* table = make_table(9, {{8, slot(&headers_iterator)}});
  auto* headers = make_object<RequestHeaders>(table, {kRequestHeaders});
  headers->headers = self->headers;
  *out = headers;
  return S_OK;
}

struct ResourceArgs : Object {
  Request* request = nullptr;
  Response* response = nullptr;
  bool deferred = false;
  bool completed = false;
  std::string hostile_case;  // set for the hostile requests: recorded as "hostile answer"
  bool no_request = false;   // get_Request fails
  bool no_deferral = false;  // GetDeferral fails
  ~ResourceArgs() {
    if (response) release_any(response);
    if (request) release_any(request);
  }
};
void record_answer(ResourceArgs* args, const char* how) {
  if (args->completed) {
    record("bridge answer completed twice");
    return;
  }
  args->completed = true;
  const std::string call = args->hostile_case.empty() ? "bridge answer" : "hostile answer";
  if (!args->response) {
    record(call, {{"case", json(args->hostile_case)}, {"how", json(how)}, {"status", "null"}});
    return;
  }
  record(call, {{"case", json(args->hostile_case)},
                {"how", json(how)},
                {"status", std::to_string(args->response->status)},
                {"reason", json(args->response->reason)},
                {"headers", json(args->response->headers)},
                {"body", json(args->response->body)},
                {"ui_thread",
                 GetCurrentThreadId() == GetWindowThreadProcessId(GetForegroundWindow(), nullptr)
                     ? "true"
                     : "false"}});
}
struct Deferral : Object {
  ResourceArgs* args = nullptr;
  ~Deferral() {
    if (args) release_any(args);
  }
};
DWORD ui_thread_id = 0;
HRESULT STDMETHODCALLTYPE deferral_complete(Deferral* self) {
  if (GetCurrentThreadId() != ui_thread_id) record("deferral completed off the UI thread");
  record_answer(self->args, "deferred");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_request(ResourceArgs* self, Object** out) {
  if (self->no_request) {
    *out = nullptr;
    return E_FAIL;
  }
  add_ref_any(self->request);
  *out = self->request;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_put_response(ResourceArgs* self, Response* response) {
  if (response) add_ref_any(response);
  if (self->response) release_any(self->response);
  self->response = response;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_deferral(ResourceArgs* self, Object** out) {
  if (self->no_deferral) {
    *out = nullptr;
    return E_FAIL;
  }
  static Slot const* table = make_table(4, {{3, slot(&deferral_complete)}});
  auto* deferral = make_object<Deferral>(table, {kDeferral});
  add_ref_any(self);
  deferral->args = self;
  self->deferred = true;
  *out = deferral;
  return S_OK;
}

// ---- navigation, new window, message arguments -------------------------------------------------

struct NavigationArgs : Object {
  std::string uri;
  bool cancel = false;
  bool throws = false;
};
HRESULT STDMETHODCALLTYPE navigation_uri(NavigationArgs* self, LPWSTR* out) {
  if (self->throws) throw std::runtime_error("stand-in failure");
  *out = co_copy(self->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE navigation_cancel(NavigationArgs* self, BOOL cancel) {
  self->cancel = cancel != FALSE;
  return S_OK;
}

struct MessageArgs : Object {
  std::string source;
  std::string message;
};
HRESULT STDMETHODCALLTYPE message_source(MessageArgs* self, LPWSTR* out) {
  *out = co_copy(self->source);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE message_string(MessageArgs* self, LPWSTR* out) {
  *out = co_copy(self->message);
  return S_OK;
}

// ---- the web view
// ----------------------------------------------------------------------------------

struct WebView : Object {
  void* process_failed_handler = nullptr;
  void* navigation_handler = nullptr;
  void* new_window_handler = nullptr;
  void* message_handler = nullptr;
  void* resource_handler = nullptr;
  void* close_handler = nullptr;
  std::vector<std::string> scripts;
  bool navigated = false;
  std::string source = "about:blank";  // the last address navigated to
};
bool scenario_started = false;
WebView* the_web_view = nullptr;
std::size_t web_views_created = 0;
Object* the_environment = nullptr;
std::string service_host = "tavrolinde.com";
// The origin the board page's requests and messages come from: https://<service host>, or
// TAVROLINDE_FAKE_PAGE_ORIGIN (a development build's board, for one).
std::string page_origin() {
  wchar_t origin[256] = {};
  if (GetEnvironmentVariableW(L"TAVROLINDE_FAKE_PAGE_ORIGIN", origin, 256)) return utf8(origin);
  return "https://" + service_host;
}

void play_scenario();

HRESULT STDMETHODCALLTYPE web_view_settings(WebView*, Object** out) {
  *out = make_settings();
  return S_OK;
}
// Fires navigation starting for the URI; returns whether the program cancelled it. With
// `throws`, reading the URI throws into the program's handler; what the handler returned is
// recorded.
bool navigation_starting(const std::string& uri, bool throws = false) {
  static Slot const* table =
      make_table(10, {{3, slot(&navigation_uri)}, {8, slot(&navigation_cancel)}});
  auto* args = make_object<NavigationArgs>(table, {kNavigationArgs});
  args->uri = uri;
  args->throws = throws;
  HRESULT result = S_OK;
  if (the_web_view->navigation_handler)
    result = invoke(the_web_view->navigation_handler, the_web_view, args);
  bool cancelled = args->cancel;
  if (throws) {
    record("hostile navigation", {{"result", std::to_string(static_cast<long>(result))}});
    release_any(args);
    return cancelled;
  }
  record("navigation starting", {{"uri", json(uri)}, {"cancelled", cancelled ? "true" : "false"}});
  release_any(args);
  return cancelled;
}
std::string start_page;
HRESULT STDMETHODCALLTYPE web_view_navigate(WebView* self, LPCWSTR uri) {
  std::string target = utf8(uri);
  if (start_page.empty()) start_page = target;
  record("navigate", {{"uri", json(target)}});
  if (environment_text(L"TAVROLINDE_FAKE_FAIL_NAVIGATE") == L"1") return E_FAIL;
  self->navigated = true;
  self->source = target;
  if (!scenario_started) {
    scenario_started = true;
    later(50, [target] {
      navigation_starting(target);
      play_scenario();
    });
  }
  return S_OK;
}
HRESULT STDMETHODCALLTYPE web_view_add_navigation_starting(WebView* self, void* handler,
                                                           EventRegistrationToken* token) {
  add_ref_any(handler);
  self->navigation_handler = handler;
  token->value = 1;
  record("add_NavigationStarting");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE web_view_add_process_failed(WebView* self, void* handler,
                                                      EventRegistrationToken* token) {
  add_ref_any(handler);
  self->process_failed_handler = handler;
  token->value = 6;
  record("add_ProcessFailed");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE web_view_source(WebView* self, LPWSTR* out) {
  record("get_Source");
  *out = co_copy(self->source);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE web_view_reload(WebView*) {
  record("reload");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE web_view_add_script(WebView* self, LPCWSTR script, void* handler) {
  self->scripts.push_back(utf8(script));
  std::size_t number = self->scripts.size();
  record("add script",
         {{"index", std::to_string(number - 1)}, {"script", json(self->scripts.back())}});
  if (handler) {
    add_ref_any(handler);
    // Completed later, as the runtime does; the next script must wait for this.
    later(30, [handler, number] {
      std::wstring id = std::to_wstring(number);
      record("script added", {{"index", std::to_string(number - 1)}});
      invoke(handler, S_OK, id.c_str());
      release_any(handler);
    });
  }
  return S_OK;
}
std::size_t answers = 0;  // callback scripts the program ran, for the endurance commands
HRESULT STDMETHODCALLTYPE web_view_execute_script(WebView*, LPCWSTR script, void*) {
  const std::string text = utf8(script);
  if (text.find(".runCallback(") != std::string::npos) ++answers;
  record("execute script", {{"script", json(text)}});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE web_view_add_message(WebView* self, void* handler,
                                               EventRegistrationToken* token) {
  add_ref_any(handler);
  self->message_handler = handler;
  token->value = 2;
  record("add_WebMessageReceived");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE web_view_add_new_window(WebView* self, void* handler,
                                                  EventRegistrationToken* token) {
  add_ref_any(handler);
  self->new_window_handler = handler;
  token->value = 3;
  record("add_NewWindowRequested");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE web_view_add_resource(WebView* self, void* handler,
                                                EventRegistrationToken* token) {
  add_ref_any(handler);
  self->resource_handler = handler;
  token->value = 4;
  record("add_WebResourceRequested");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE web_view_add_filter(WebView*, LPCWSTR uri, int context) {
  record("add filter", {{"uri", json(utf8(uri))}, {"context", std::to_string(context)}});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE web_view_add_close(WebView* self, void* handler,
                                             EventRegistrationToken* token) {
  add_ref_any(handler);
  self->close_handler = handler;
  token->value = 5;
  record("add_WindowCloseRequested");
  return S_OK;
}

// ---- controller: 38 slots (Controller4)
// ------------------------------------------------------------

struct Controller : Object {
  HWND parent = nullptr;
  WebView* web_view = nullptr;
};
HRESULT STDMETHODCALLTYPE controller_visible(Controller*, BOOL visible) {
  record("controller visible", {{"value", visible ? "true" : "false"}});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_bounds(Controller*, RECT bounds) {
  record("controller bounds", {{"width", std::to_string(bounds.right - bounds.left)},
                               {"height", std::to_string(bounds.bottom - bounds.top)}});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_focus(Controller*, int reason) {
  record("controller focus", {{"reason", std::to_string(reason)}});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_parent_moved(Controller*) {
  record("controller parent moved");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_close(Controller* self) {
  record("controller close");
  // As the runtime does: a closed web view raises no more events and lets its handlers go.
  if (WebView* web_view = self->web_view) {
    for (void** handler : {&web_view->process_failed_handler, &web_view->navigation_handler,
                           &web_view->new_window_handler, &web_view->message_handler,
                           &web_view->resource_handler, &web_view->close_handler}) {
      if (*handler) release_any(*handler);
      *handler = nullptr;
    }
  }
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_web_view(Controller*, Object** out) {
  add_ref_any(the_web_view);
  *out = the_web_view;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_external_drop(Controller*, BOOL allow) {
  record("external drop", {{"value", allow ? "true" : "false"}});
  return S_OK;
}

// ---- environment: 8 slots
// ---------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE environment_create_controller(Object*, HWND parent, void* handler) {
  wchar_t class_name[128] = {};
  GetClassNameW(parent, class_name, 128);
  record("create controller",
         {{"parent_class", json(utf8(class_name))},
          {"parent_is_child", (GetWindowLongW(parent, GWL_STYLE) & WS_CHILD) ? "true" : "false"}});
  static Slot const* web_view_table = make_table(61, {{3, slot(&web_view_settings)},
                                                      {4, slot(&web_view_source)},
                                                      {5, slot(&web_view_navigate)},
                                                      {7, slot(&web_view_add_navigation_starting)},
                                                      {25, slot(&web_view_add_process_failed)},
                                                      {27, slot(&web_view_add_script)},
                                                      {29, slot(&web_view_execute_script)},
                                                      {31, slot(&web_view_reload)},
                                                      {34, slot(&web_view_add_message)},
                                                      {44, slot(&web_view_add_new_window)},
                                                      {55, slot(&web_view_add_resource)},
                                                      {57, slot(&web_view_add_filter)},
                                                      {59, slot(&web_view_add_close)}});
  static Slot const* controller_table = make_table(38, {{4, slot(&controller_visible)},
                                                        {6, slot(&controller_bounds)},
                                                        {12, slot(&controller_focus)},
                                                        {23, slot(&controller_parent_moved)},
                                                        {24, slot(&controller_close)},
                                                        {25, slot(&controller_web_view)},
                                                        {37, slot(&controller_external_drop)}});
  the_web_view = make_object<WebView>(web_view_table, {kWebView});
  ++web_views_created;
  auto* controller = make_object<Controller>(
      controller_table, {kController, kController2, kController3, kController4});
  controller->parent = parent;
  controller->web_view = the_web_view;
  add_ref_any(handler);
  later(50, [handler, controller] {
    invoke(handler, S_OK, controller);
    release_any(controller);
    release_any(handler);
  });
  return S_OK;
}

// ---- the scenario
// -----------------------------------------------------------------------------------

// The invoke key as the page scripts carry it: a template value JSON.parse('"<key>"') whose text
// is 20 characters of the Z85 alphabet (the scripts are minified, so no variable name is
// kept to look for; no other template value has that shape).
std::string invoke_key() {
  constexpr std::string_view z85 =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  const std::string marker = "JSON.parse('\"";
  for (const auto& script : the_web_view->scripts) {
    for (auto at = script.find(marker); at != std::string::npos; at = script.find(marker, at + 1)) {
      const auto open = at + marker.size();
      const auto close = script.find('"', open);
      if (close == std::string::npos) break;
      const std::string text = script.substr(open, close - open);
      if (text.size() == 20 && text.find_first_not_of(z85) == std::string::npos) return text;
    }
  }
  return {};
}

// How a hostile request differs from an ordinary one.
struct Hostility {
  std::string name;
  bool no_request = false;
  bool no_deferral = false;
  bool wrong_key = false;
  bool throws = false;
};

void bridge_request(const std::string& command, const std::string& body,
                    const Hostility& hostile = {}) {
  static Slot const* request_table = make_table(10, {{3, slot(&request_uri)},
                                                     {5, slot(&request_method)},
                                                     {7, slot(&request_content)},
                                                     {9, slot(&request_headers)}});
  static Slot const* args_table = make_table(
      8, {{3, slot(&args_request)}, {5, slot(&args_put_response)}, {6, slot(&args_deferral)}});
  auto* request = make_object<Request>(request_table, {kRequest});
  request->uri = "http://ipc.localhost/" + command;
  request->method = "POST";
  request->body = body;
  request->headers = {
      {"Content-Type", "application/json"},
      {"Origin", page_origin()},
      {"Referer", page_origin() + "/board"},
      {"X-Tavrolinde-Callback", "11"},
      {"X-Tavrolinde-Error", "12"},
      {"X-Tavrolinde-Key", hostile.wrong_key ? "AAAAAAAAAAAAAAAAAAAA" : invoke_key()}};
  request->throws = hostile.throws;
  auto* args = make_object<ResourceArgs>(args_table, {kResourceArgs});
  args->request = request;
  args->hostile_case = hostile.name;
  args->no_request = hostile.no_request;
  args->no_deferral = hostile.no_deferral;
  record(hostile.name.empty() ? "bridge request" : "hostile request",
         {{"uri", json(request->uri)}, {"key_found", invoke_key().empty() ? "false" : "true"}});
  invoke(the_web_view->resource_handler, the_web_view, args);
  if (!args->deferred && !args->completed) record_answer(args, "immediate");
  release_any(args);
}

// A call as the page's sender writes it: the key first.
void web_message(const std::string& command, const std::string& payload, int callback) {
  static Slot const* table =
      make_table(6, {{3, slot(&message_source)}, {5, slot(&message_string)}});
  auto* args = make_object<MessageArgs>(table, {kMessageArgs});
  args->source = page_origin() + "/board";
  args->message = "{\"invokeKey\":\"" + invoke_key() + "\",\"cmd\":\"" + command +
                  "\",\"callback\":" + std::to_string(callback) +
                  ",\"error\":" + std::to_string(callback + 1) + ",\"payload\":" + payload +
                  ",\"options\":{\"headers\":{}}}";
  record("web message", {{"source", json(args->source)}});
  invoke(the_web_view->message_handler, the_web_view, args);
  release_any(args);
}

void process_failed(WebView* web_view, int kind) {
  static Slot const* table = make_table(4, {{3, slot(&process_failed_kind)}});
  auto* args = make_object<ProcessFailedArgs>(table, {kProcessFailedArgs});
  args->kind = kind;
  record("process failed", {{"kind", std::to_string(kind)}});
  if (web_view->process_failed_handler) invoke(web_view->process_failed_handler, web_view, args);
  release_any(args);
}

// ---- endurance commands
// ----------------------------------------------------------------------------

struct Soak {
  std::wstring path;
  std::size_t lines_done = 0;  // commands of the file already run
  std::string kind;            // "calls", "reloads" or "restarts" while one runs, else empty
  std::size_t count = 0;
  std::size_t sent = 0;
  std::size_t answers_at_start = 0;
  int callback = 1001;
  DWORD last_progress = 0;  // tick count of the last answer or command
  std::size_t last_answers = 0;
  // During a restart: the count of web views created when the browser process exited.
  std::size_t failed_at = 0;
};
Soak soak;

constexpr std::size_t soak_window = 8;         // unanswered calls at most
constexpr DWORD soak_stall_ms = 30'000;        // no answer for this long ends a command
constexpr DWORD soak_idle_limit_ms = 600'000;  // no new command for this long ends reading

void soak_call(bool notify) {
  // Callback ids above the scenario's, odd (the error id is the next one), wrapping.
  const int callback = soak.callback;
  soak.callback = soak.callback >= 900'000 ? 1001 : soak.callback + 2;
  if (notify) {
    web_message(
        "plugin:notification|notify",
        "{\"options\":{\"title\":\"soak\",\"body\":\"call " + std::to_string(callback) + "\"}}",
        callback);
  } else {
    web_message("plugin:notification|is_permission_granted", "{}", callback);
  }
}

// The next command line of the file, if the driver has written one.
std::string next_soak_command() {
  FILE* file = _wfopen(soak.path.c_str(), L"rb");
  if (!file) return {};
  std::string text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    text.append(buffer, got);
  std::fclose(file);
  std::size_t line = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a line still being written
    if (line++ == soak.lines_done) return text.substr(at, end - at);
    at = end + 1;
  }
  return {};
}

void soak_tick() {
  const DWORD now = GetTickCount();
  if (soak.kind.empty()) {
    const std::string command = next_soak_command();
    if (command.empty()) {
      if (now - soak.last_progress > soak_idle_limit_ms) {
        record("soak stopped reading", {}, true);
        return;
      }
      later(100, soak_tick);
      return;
    }
    ++soak.lines_done;
    const std::size_t space = command.find(' ');
    soak.kind = command.substr(0, space);
    // Another word, or no count, is a command of nothing: done at once, with nothing sent.
    const bool known = soak.kind == "calls" || soak.kind == "reloads" || soak.kind == "restarts";
    soak.count = known && space != std::string::npos
                     ? std::strtoul(command.c_str() + space + 1, nullptr, 10)
                     : 0;
    soak.sent = 0;
    soak.answers_at_start = soak.last_answers = answers;
    soak.last_progress = now;
    quiet = true;
  }
  // An answer to an earlier call that trails into this command counts as one of its own.
  const std::size_t answered = std::min(answers - soak.answers_at_start, soak.sent);
  if (answers != soak.last_answers) {
    soak.last_answers = answers;
    soak.last_progress = now;
  }
  const bool stalled = now - soak.last_progress > soak_stall_ms;
  if ((soak.sent == soak.count && answered >= soak.sent) || stalled) {
    quiet = false;
    record("soak step done",
           {{"step", std::to_string(soak.lines_done)},
            {"command", json(soak.kind + " " + std::to_string(soak.count))},
            {"sent", std::to_string(soak.sent)},
            {"answered", std::to_string(answered)},
            {"stalled", stalled ? "true" : "false"}},
           true);
    soak.kind.clear();
    soak.failed_at = 0;
    later(100, soak_tick);
    return;
  }
  if (soak.kind == "restarts") {
    // One restart at a time: the browser process exits; once the program has a new web view
    // that was told where to go, the new document calls, and that answer ends the restart.
    if (soak.failed_at && web_views_created > soak.failed_at && the_web_view->navigated) {
      soak.failed_at = 0;
      soak_call(false);
    } else if (!soak.failed_at && answered == soak.sent && soak.sent < soak.count) {
      soak.failed_at = web_views_created;
      ++soak.sent;
      process_failed(the_web_view, 0);  // COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED
    }
  } else if (soak.kind == "reloads") {
    // One reload at a time: the new document's call is answered before the next reload.
    if (answered == soak.sent && soak.sent < soak.count) {
      navigation_starting(start_page);
      ++soak.sent;
      soak_call(false);  // never a notify: the reloads' figures are the reloads' own
    }
  } else {
    while (soak.sent < soak.count && soak.sent - answered < soak_window) {
      soak_call(soak.sent % 10 == 9);
      ++soak.sent;
    }
  }
  later(10, soak_tick);
}

void start_soak(const std::wstring& path) {
  soak.path = path;
  soak.last_progress = GetTickCount();
  record("soak ready", {}, true);
  later(100, soak_tick);
}

void play_scenario() {
  std::vector<std::function<void()>> steps = {
      [] { navigation_starting("https://www." + service_host + "/other"); },
      [] { navigation_starting("https://example.org/a?b=1#c"); },
      [] { navigation_starting("mailto:someone@example.org"); },
      [] {
        static Slot const* table =
            make_table(11, {{3, slot(&new_window_uri)}, {6, slot(&new_window_handled)}});
        auto* args = make_object<NewWindowArgs>(table, {kNewWindowArgs});
        args->uri = "https://example.org/popup";
        invoke(the_web_view->new_window_handler, the_web_view, args);
        record("new window requested", {{"handled", args->handled ? "true" : "false"}});
        release_any(args);
      },
      [] { web_message("plugin:notification|is_permission_granted", "{}", 21); },
      // A toast: shown on a worker through the Windows Runtime (Wine shows none).
      [] {
        web_message("plugin:notification|notify",
                    "{\"options\":{\"title\":\"<b>&\",\"body\":\"from the stand-in\"}}", 31);
      },
      [] {
        // More toasts at once (TAVROLINDE_FAKE_EXTRA_TOASTS=<n>): failures of showing them are
        // written at a bounded rate.
        const std::wstring extra = environment_text(L"TAVROLINDE_FAKE_EXTRA_TOASTS");
        for (unsigned long i = 0, n = extra.empty() ? 0 : std::stoul(extra); i < n; ++i) {
          web_message("plugin:notification|notify",
                      "{\"options\":{\"title\":\"extra\",\"body\":\"one more\"}}",
                      static_cast<int>(41 + 2 * i));
        }
      },
      [] { bridge_request("plugin%3Anotification%7Cis_permission_granted", "{}"); },
      [] {
        wchar_t hostile[8] = {};
        if (!GetEnvironmentVariableW(L"TAVROLINDE_FAKE_WEBVIEW_HOSTILE", hostile, 8) ||
            hostile[0] != L'1')
          return;
        const std::string granted = "plugin%3Anotification%7Cis_permission_granted";
        bridge_request(granted, "{}", {.name = "no request object", .no_request = true});
        bridge_request(granted, "{}", {.name = "no deferral", .no_deferral = true});
        bridge_request(granted, "{}", {.name = "wrong key", .wrong_key = true});
        bridge_request("plugin%3Anotification%7Cnotify",
                       "{\"options\":{\"title\":\"" + std::string(2 * 1024 * 1024, 'x') + "\"}}",
                       {.name = "over the size limit"});
        bridge_request(granted, "{}", {.name = "throws", .throws = true});
        navigation_starting("https://example.org/throws", /*throws=*/true);
        bridge_request(granted, "{}", {.name = "ordinary after"});
      },
      [] {
        wchar_t close[8] = {};
        if (GetEnvironmentVariableW(L"TAVROLINDE_FAKE_WEBVIEW_CLOSE", close, 8) &&
            close[0] == L'1') {
          record("window close requested");
          invoke(the_web_view->close_handler, the_web_view, static_cast<Object*>(nullptr));
        }
      },
      [] {
        // Process failures, one kind after the other, 300 ms apart or at <kind>@<ms> after this
        // step; each is handled from the program's loop.
        std::wstring kinds = environment_text(L"TAVROLINDE_FAKE_PROCESS_FAILURES");
        WebView* web_view = the_web_view;
        UINT delay = 0;
        for (std::size_t at = 0; at < kinds.size();) {
          std::size_t comma = kinds.find(L',', at);
          if (comma == std::wstring::npos) comma = kinds.size();
          const std::wstring entry = kinds.substr(at, comma - at);
          at = comma + 1;
          const int kind = std::stoi(entry);
          const std::size_t when = entry.find(L'@');
          delay = when == std::wstring::npos
                      ? delay + 300
                      : static_cast<UINT>(std::stoul(entry.substr(when + 1)));
          later(delay, [web_view, kind] { process_failed(web_view, kind); });
        }
      },
      [] { record("scenario done"); },
      [] {
        const std::wstring commands = environment_text(L"TAVROLINDE_FAKE_SOAK_COMMANDS");
        if (!commands.empty()) start_soak(commands);
      },
  };
  UINT delay = 300;
  for (auto& step : steps) {
    later(delay, std::move(step));
    delay += 300;
  }
}

}  // namespace

// ---- the loader's exports
// ---------------------------------------------------------------------------

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR folder, LPWSTR* version) {
  record("version query", {{"folder", folder ? json(utf8(folder)) : "null"}});
  *version = co_copy("120.0.2210.91");
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR folder, PCWSTR user_data_folder, void* options,
                                             void* handler) {
  ui_thread_id = GetCurrentThreadId();
  wchar_t host[256] = {};
  if (GetEnvironmentVariableW(L"TAVROLINDE_FAKE_SERVICE_HOST", host, 256))
    service_host = utf8(host);
  // The options object is the program's: its getters at slots 3 and 5 (the sheet's numbers).
  std::string arguments = "null";
  std::string language = "null";
  if (options) {
    auto table = *static_cast<Slot**>(options);
    LPWSTR value = nullptr;
    if (SUCCEEDED(reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(void*, LPWSTR*)>(table[3])(
            options, &value))) {
      arguments = json(utf8(value));
      CoTaskMemFree(value);
    }
    value = nullptr;
    if (SUCCEEDED(reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(void*, LPWSTR*)>(table[5])(
            options, &value))) {
      language = json(utf8(value));
      CoTaskMemFree(value);
    }
  }
  record("create environment",
         {{"browser_folder", folder ? json(utf8(folder)) : "null"},
          {"user_data_folder", user_data_folder ? json(utf8(user_data_folder)) : "null"},
          {"arguments", arguments},
          {"language", language}});
  static Slot const* table = make_table(
      8, {{3, slot(&environment_create_controller)}, {4, slot(&environment_create_response)}});
  the_environment = make_object<Object>(table, {kEnvironment});
  const std::wstring quit_after = environment_text(L"TAVROLINDE_FAKE_QUIT_AFTER_MS");
  if (!quit_after.empty()) {
    later(static_cast<UINT>(std::stoul(quit_after)), [] {
      record("quit message posted");
      PostQuitMessage(0);
    });
  }
  const std::wstring delay = environment_text(L"TAVROLINDE_FAKE_ENVIRONMENT_DELAY_MS");
  if (delay == L"never") return S_OK;  // the program's handler is never called
  add_ref_any(handler);
  later(delay.empty() ? 50 : static_cast<UINT>(std::stoul(delay)), [handler] {
    record("environment completed");
    invoke(handler, S_OK, the_environment);
    release_any(handler);
  });
  return S_OK;
}

// The runtime's own entry point, for a program that finds the runtime without the loader: the
// same stand-in, copied as <runtime folder>\EBWebView\x64\EmbeddedBrowserWebView.dll.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(BOOL flag, int runtime_kind,
                                                PCWSTR user_data_folder, void* options,
                                                void* handler) {
  wchar_t module[MAX_PATH] = {};
  GetModuleFileNameW(reinterpret_cast<HMODULE>(&__ImageBase), module, MAX_PATH);
  record("runtime entry point", {{"flag", std::to_string(flag)},
                                 {"runtime_kind", std::to_string(runtime_kind)},
                                 {"module", json(utf8(module))}});
  return CreateCoreWebView2EnvironmentWithOptions(nullptr, user_data_folder, options, handler);
}
