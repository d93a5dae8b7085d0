// A WebView2Loader.dll for the Wine tests only (never shipped) that puts a real Chromium behind
// the interfaces the shell calls: every call is forwarded as one line over TCP to adapter.mjs,
// which drives a headless Chromium; the page's events come back the same way and reach the
// program's handlers on its UI thread, from its message loop, in the order the adapter sent
// them. Frames of the page are painted into a child window of the controller's parent, and
// mouse and key input in that window goes to the page.
//
// The adapter's port is read from TAVROLINDE_CHROMIUM_ADAPTER_PORT. The vtables are built from
// the slot numbers of the Windows facts sheet as plain numbers, as in the scripted fake beside
// this folder; a slot the program should never call answers E_NOTIMPL.
// winsock2.h before anything that brings windows.h in.
#include <winsock2.h>
// clang-format off
#include <windows.h>
// clang-format on
#include <eventtoken.h>
#include <objidl.h>
#include <shlwapi.h>
#include <windowsx.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "stand_in_runtime/com_scaffold.hpp"

namespace {

using namespace stand_in;

// ---- text -----------------------------------------------------------------------------------

std::string escape(const std::string& text) {
  // Tab separates fields and newline ends a line, so both must leave here in escaped form, and so
  // must the backslash that marks an escape. A field holding a, tab, b goes out as a, backslash,
  // t, b and comes back from split_line as one field.
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

std::vector<std::string> split_line(const std::string& line) {
  // Starting with one empty field means that even an empty line gives a field, so callers may read
  // element 0 without a check.
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      char next = line[++i];
      // Only t, n and r stand for control characters; after a backslash any other character stands
      // for itself, which also turns a doubled backslash back into one. A lone backslash at the
      // end of the line fails the test above and is kept as it is.
      fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::string base64(const std::string& data) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    // Packs three bytes into 24 bits and reads them back as four 6-bit digits: "Man" gives 19, 22,
    // 5, 46, which is "TWFu". The casts to unsigned char keep bytes from 0x80 up from being
    // sign-extended over their neighbours.
    unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                 (static_cast<unsigned char>(data[i + 1]) << 8) |
                 static_cast<unsigned char>(data[i + 2]);
    out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], alphabet[v & 63]};
  }
  // One or two bytes can be left over. The missing low bits are zero and "=" fills the group to
  // four characters: "M" gives "TQ==", "Ma" gives "TWE=".
  if (i + 1 == data.size()) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == data.size()) {
    unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                 (static_cast<unsigned char>(data[i + 1]) << 8);
    out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
  }
  return out;
}

std::string unbase64(const std::string& text) {
  std::string out;
  // The low "bits" bits of value are those not yet written out. Older bits are shifted off the
  // top, which is harmless in an unsigned, and the mask below keeps them out of the result.
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    int digit = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
    // Padding and any other character outside the alphabet are skipped. "TQ==" therefore yields 12
    // bits: one byte comes out and the last 4 bits are dropped.
    if (digit < 0) continue;
    value = (value << 6) | static_cast<unsigned>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xff);
    }
  }
  return out;
}

// ---- objects ----------------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE not_implemented(Object*) {
  return E_NOTIMPL;
}

}  // namespace

// The shared make_table: a slot it was not given answers E_NOTIMPL.
Slot const* stand_in::make_table(std::size_t count,
                                 std::initializer_list<std::pair<std::size_t, Slot>> slots) {
  // Filled once, on the first call, and shared by all later tables as the source of their unused
  // slots.
  static const UnusedSlots unused = [] {
    UnusedSlots all;
    all.fill(reinterpret_cast<Slot>(&not_implemented));
    return all;
  }();
  return build_table(unused, count, slots);
}

namespace {

// ---- the connection to the adapter -------------------------------------------------------------

constexpr UINT kWakeUp = WM_APP + 17;
// Lines waiting for the UI thread; a frame replaces the one before it, other lines are never
// dropped but the reader stops reading (and so Chromium's side waits) while this many wait.
constexpr std::size_t kQueueBound = 4096;

// WM_PAINT reads 32 bits a pixel, so pixels must hold width * height * 4 bytes: 800 by 600 takes
// 1,920,000.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;  // BGRA, top row first
};

// Joins two threads. The reader thread parses what arrives and leaves it in lines_ or frame_, then
// posts kWakeUp to the target window, whose procedure collects both on the UI thread. mutex_
// guards lines_, frame_, target_ and stopping_; buffer_ and buffered_ are touched by the reader
// thread alone and need no lock.
class Connection {
 public:
  bool open(unsigned short port) {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket_ == INVALID_SOCKET) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Loopback only: the adapter has to run on the same machine.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      closesocket(socket_);
      socket_ = INVALID_SOCKET;
      return false;
    }
    // The lines are short and the page may be waiting for one, such as a navigation decision, so
    // the socket must not hold them back to gather more data.
    BOOL no_delay = TRUE;
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay),
               sizeof no_delay);
    // Started last, when the socket is connected. After each failed return above there is no
    // thread, and the destructor's joinable() test skips the join.
    reader_ = std::thread([this] { read_all(); });
    return true;
  }

  ~Connection() {
    {
      // The reader can be blocked in two places, and both must be released before the join: the
      // flag and the notification end its wait for queue space, the shutdown below ends a blocked
      // recv. The join has to come before the members are destroyed, as the thread uses them.
      std::lock_guard lock(mutex_);
      stopping_ = true;
      space_.notify_all();
    }
    if (socket_ != INVALID_SOCKET) {
      shutdown(socket_, SD_BOTH);
      closesocket(socket_);
    }
    if (reader_.joinable()) reader_.join();
  }

  void set_target(HWND window) {
    // Until a window is set here, arriving lines are queued but no wake-up is posted for them.
    std::lock_guard lock(mutex_);
    target_ = window;
  }

  void send(std::initializer_list<std::string> fields) {
    std::string line;
    for (const auto& field : fields) {
      // The separator is added only once the line has text, so the first field, the kind, must not
      // be empty: an empty one would vanish together with its tab.
      if (!line.empty()) line += '\t';
      line += escape(field);
    }
    line += '\n';
    // Held over the whole loop, as ::send may take only part of the line; otherwise a second
    // caller's bytes could land in the middle of it.
    std::lock_guard lock(send_mutex_);
    for (std::size_t sent = 0; sent < line.size();) {
      int n = ::send(socket_, line.data() + sent, static_cast<int>(line.size() - sent), 0);
      // The caller is not told of a failure. A lost connection reaches the program through the
      // reader thread's "disconnected" line instead.
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  // What arrived since the last call (on the UI thread).
  std::deque<std::vector<std::string>> take_lines() {
    std::lock_guard lock(mutex_);
    // Notifying before the queue is emptied is fine: the reader cannot test its condition until
    // this lock is released, and by then the queue is empty.
    space_.notify_all();
    return std::exchange(lines_, {});
  }
  std::shared_ptr<Frame> take_frame() {
    std::lock_guard lock(mutex_);
    // Null when no frame has arrived since the last call.
    return std::exchange(frame_, nullptr);
  }

 private:
  bool read_exact(char* out, std::size_t size) {
    for (std::size_t got = 0; got < size;) {
      // fill() reads in chunks, so the first pixels often sit in buffer_ already, behind their
      // header line. They have to be used up before more is read from the socket.
      if (buffered_ < buffer_.size()) {
        std::size_t n = std::min(size - got, buffer_.size() - buffered_);
        std::memcpy(out + got, buffer_.data() + buffered_, n);
        buffered_ += n;
        got += n;
        continue;
      }
      if (!fill()) return false;
    }
    return true;
  }
  bool fill() {
    char chunk[65536];
    int n = recv(socket_, chunk, sizeof chunk, 0);
    // Zero means the other side closed the connection, a negative value an error; both end the
    // reader.
    if (n <= 0) return false;
    // Dropping the consumed bytes here keeps the buffer from growing for the life of the
    // connection. It also moves the unread ones to the front, so a position found before a fill()
    // is no longer valid; read_line searches again from buffered_.
    buffer_.erase(0, buffered_);
    buffered_ = 0;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  bool read_line(std::string& line) {
    for (;;) {
      auto end = buffer_.find('\n', buffered_);
      if (end != std::string::npos) {
        line = buffer_.substr(buffered_, end - buffered_);
        buffered_ = end + 1;
        return true;
      }
      if (!fill()) return false;
    }
  }

  void read_all() {
    std::string line;
    while (read_line(line)) {
      auto fields = split_line(line);
      // A frame's header line gives width, height and byte count, and the pixels follow as raw,
      // unescaped bytes. Exactly that many must be consumed, or the rest would be read as lines.
      if (fields[0] == "frame" && fields.size() == 4) {
        auto frame = std::make_shared<Frame>();
        frame->width = std::stoi(fields[1]);
        frame->height = std::stoi(fields[2]);
        frame->pixels.resize(std::stoul(fields[3]));
        if (!read_exact(reinterpret_cast<char*>(frame->pixels.data()), frame->pixels.size())) break;
        // The lock ends with this branch, as the one in the other branch does. wake() takes the
        // same mutex, which is not recursive, so holding it any longer would deadlock.
        std::lock_guard lock(mutex_);
        frame_ = std::move(frame);
      } else {
        std::unique_lock lock(mutex_);
        // Bounded: waits while the UI thread catches up, or until the connection is closed.
        space_.wait(lock, [this] { return lines_.size() < kQueueBound || stopping_; });
        // The connection is being destroyed, so nobody is left to collect a "disconnected" line.
        if (stopping_) return;
        lines_.push_back(std::move(fields));
      }
      wake();
    }
    // Reached when the socket ends, be it between lines or inside a frame's pixels. The line is
    // added without waiting for space, so the news gets through even when the queue is full.
    std::lock_guard lock(mutex_);
    lines_.push_back({"disconnected"});
    wake_locked();
  }
  void wake() {
    std::lock_guard lock(mutex_);
    wake_locked();
  }
  void wake_locked() {
    // One message is posted for each line or frame, yet the first one handled drains everything
    // queued; those after it may find nothing, which does no harm. Posting does not wait for the
    // UI thread.
    if (target_) PostMessageW(target_, kWakeUp, 0, 0);
  }

  SOCKET socket_ = INVALID_SOCKET;
  std::thread reader_;
  std::string buffer_;
  // Index of the first byte of buffer_ not yet consumed.
  std::size_t buffered_ = 0;
  std::mutex send_mutex_;
  std::mutex mutex_;
  // Signalled when the queue has been emptied or the connection is closing.
  std::condition_variable_any space_;
  HWND target_ = nullptr;
  bool stopping_ = false;
  std::deque<std::vector<std::string>> lines_;
  std::shared_ptr<Frame> frame_;
};

// ---- settings: every put accepted ------------------------------------------------------------

HRESULT STDMETHODCALLTYPE put_setting(Object*, BOOL) {
  // The value is dropped: a setting reports success but changes nothing in Chromium.
  return S_OK;
}
Object* make_settings() {
  static Slot const* table = [] {
    auto* t = const_cast<Slot*>(make_table(39, {}));
    // The even slots from 4 to 38, 18 in all, become the accepting setter. The odd slots between
    // them keep answering E_NOTIMPL, so a setting cannot be read back.
    for (std::size_t i = 4; i <= 38; i += 2) t[i] = slot(&put_setting);
    return t;
  }();
  return make_object<Object>(table, kSettings);
}

// ---- event arguments ---------------------------------------------------------------------------

struct Request : Object {
  // dispatch fills these in from a "request" line before the program's handler sees the object.
  std::string uri;
  std::string method;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};
HRESULT STDMETHODCALLTYPE request_uri(Request* self, LPWSTR* out) {
  *out = co_copy(self->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE request_method(Request* self, LPWSTR* out) {
  *out = co_copy(self->method);
  return S_OK;
}
// A request without a body succeeds with a null stream, so the caller has to test the pointer as
// well as the result. SHCreateMemStream copies the bytes, so a stream may outlive the request.
HRESULT STDMETHODCALLTYPE request_content(Request* self, IStream** out) {
  *out = self->body.empty() ? nullptr
                            : SHCreateMemStream(reinterpret_cast<const BYTE*>(self->body.data()),
                                                static_cast<UINT>(self->body.size()));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE request_headers(Request* self, Object** out) {
  static Slot const* table = make_table(9, {{8, slot(&headers_iterator)}});
  // Each call makes a new object with its own copy of the headers, which therefore does not depend
  // on the request staying alive. Only the iterator slot is filled.
  auto* headers = make_object<RequestHeaders>(table, {kRequestHeaders});
  headers->headers = self->headers;
  *out = headers;
  return S_OK;
}

struct WebView;
// One request on its way through the program. It owns a reference to the request and, once one is
// put, to the response, and it lives until dispatch and any deferral have both let go of it.
struct ResourceArgs : Object {
  std::string id;
  Request* request = nullptr;
  Response* response = nullptr;
  // Set when the handler took a deferral: dispatch then leaves the answer to deferral_complete.
  bool deferred = false;
  // Set by the first answer, so that completing a deferral twice sends one line.
  bool completed = false;
  ~ResourceArgs() {
    if (response) release_any(response);
    if (request) release_any(request);
  }
};
void answer_request(ResourceArgs* args);

// Its reference keeps the arguments, and with them the request's id and response, alive after
// dispatch has released its own.
struct Deferral : Object {
  ResourceArgs* args = nullptr;
  ~Deferral() {
    if (args) release_any(args);
  }
};
HRESULT STDMETHODCALLTYPE deferral_complete(Deferral* self) {
  answer_request(self->args);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_request(ResourceArgs* self, Object** out) {
  // A pointer handed out through an out parameter carries a reference that the caller releases.
  add_ref_any(self->request);
  *out = self->request;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_put_response(ResourceArgs* self, Response* response) {
  // The new response is referenced before the old one is released; putting the same object twice
  // could otherwise free it in between. Null clears the response, and the request is then answered
  // with "passthrough".
  if (response) add_ref_any(response);
  if (self->response) release_any(self->response);
  self->response = response;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_deferral(ResourceArgs* self, Object** out) {
  static Slot const* table = make_table(4, {{3, slot(&deferral_complete)}});
  auto* deferral = make_object<Deferral>(table, {kDeferral});
  add_ref_any(self);
  deferral->args = self;
  // dispatch tests this flag as soon as the handler returns, so a deferral must be taken during
  // the handler call to have an effect.
  self->deferred = true;
  *out = deferral;
  return S_OK;
}

// The handler runs synchronously and dispatch reads cancel straight after it; a handler that
// leaves it alone lets the navigation go on.
struct NavigationArgs : Object {
  std::string uri;
  bool cancel = false;
};
HRESULT STDMETHODCALLTYPE navigation_uri(NavigationArgs* self, LPWSTR* out) {
  *out = co_copy(self->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE navigation_cancel(NavigationArgs* self, BOOL cancel) {
  self->cancel = cancel != FALSE;
  return S_OK;
}

struct MessageArgs : Object {
  std::string source;
  std::string json;        // the message as JSON
  bool is_string = false;  // and whether it was a string
  std::string text;        // the string, if it was
};
HRESULT STDMETHODCALLTYPE message_source(MessageArgs* self, LPWSTR* out) {
  *out = co_copy(self->source);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE message_json(MessageArgs* self, LPWSTR* out) {
  *out = co_copy(self->json);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE message_string(MessageArgs* self, LPWSTR* out) {
  // A message that was not a string is refused, as WebView2 does, and the out pointer is cleared
  // so the caller is not left with a stray value. message_json serves those.
  if (!self->is_string) {
    *out = nullptr;
    return E_INVALIDARG;
  }
  *out = co_copy(self->text);
  return S_OK;
}

// ---- the web view and controller --------------------------------------------------------------

struct Handlers {
  // One handler for each event; a non-null pointer owns a reference. All share one type so that
  // web_view_add_handler can pick any of them by member pointer.
  void* navigation = nullptr;
  void* process_failed = nullptr;
  void* message = nullptr;
  void* new_window = nullptr;
  void* resource = nullptr;
  void* close = nullptr;
};

struct WebView : Object {
  Handlers handlers;
  // Cached so that web_view_source can answer at once, without asking the adapter.
  std::string source = "about:blank";  // the top document's address, as the adapter last said
  std::map<std::string, void*> script_handlers;  // by id, until the adapter confirms
  // The number goes out with the script, comes back in "scriptadded" to find the handler, and is
  // also the script id the program is given.
  int next_script = 1;
  ~WebView() {
    for (void* h : {handlers.navigation, handlers.process_failed, handlers.message,
                    handlers.new_window, handlers.resource, handlers.close})
      if (h) release_any(h);
  }
};

// Ties together the painted window, the web view and the connection, and owns all three. The
// reference count decides its lifetime; closing it only takes the window away and tells the
// adapter.
struct Controller : Object {
  HWND parent = nullptr;
  HWND view = nullptr;  // where the frames are painted; input here goes to the page
  WebView* web_view = nullptr;
  void* created_handler = nullptr;
  std::unique_ptr<Connection> connection;
  // Kept after painting, so that the window can be redrawn when no new frame has come.
  std::shared_ptr<Frame> frame;
  bool closed = false;
};

// One web view per process here: the shell makes one at a time.
Controller* the_controller = nullptr;

Connection* connection() {
  // Web views and request arguments can outlive the controller and hold no pointer to it. Going
  // through the global gives them null once it is gone, which callers must test for.
  return the_controller ? the_controller->connection.get() : nullptr;
}

void answer_request(ResourceArgs* args) {
  if (args->completed) return;
  // Set before the connection is checked: an answer that comes after the controller has gone is
  // dropped.
  args->completed = true;
  if (!connection()) return;
  if (!args->response) {
    connection()->send({"passthrough", args->id});
    return;
  }
  // The body may be binary, so it travels as base64; the other fields are text and rely on
  // escape().
  const Response* r = args->response;
  connection()->send(
      {"response", args->id, std::to_string(r->status), r->reason, r->headers, base64(r->body)});
}

// A line from the adapter, on the UI thread.
void dispatch(Controller* controller, const std::vector<std::string>& f) {
  // Each kind checks its field count before it reads beyond f[0]; a line of an unknown kind, or
  // with too few fields, is ignored.
  WebView* web_view = controller->web_view;
  Connection* link = controller->connection.get();
  const std::string& kind = f[0];
  if (kind == "created" && controller->created_handler) {
    // Taken out before the call, so a repeated "created" cannot run the handler again.
    void* handler = std::exchange(controller->created_handler, nullptr);
    invoke(handler, S_OK, controller);
    release_any(handler);
    release_any(controller);  // the reference held for the completion
  } else if (kind == "scriptadded" && f.size() >= 2) {
    auto found = web_view->script_handlers.find(f[1]);
    if (found == web_view->script_handlers.end()) return;
    void* handler = found->second;
    // Removed before the handler runs, so that a second confirmation finds nothing and the handler
    // may add further scripts.
    web_view->script_handlers.erase(found);
    std::wstring id = wide(f[1]);
    invoke(handler, S_OK, id.c_str());
    release_any(handler);
  } else if (kind == "source" && f.size() >= 2) {
    web_view->source = f[1];
  } else if (kind == "navstart" && f.size() >= 3) {
    static Slot const* table =
        make_table(10, {{3, slot(&navigation_uri)}, {8, slot(&navigation_cancel)}});
    auto* args = make_object<NavigationArgs>(table, {kNavigationArgs});
    args->uri = f[2];
    if (web_view->handlers.navigation) invoke(web_view->handlers.navigation, web_view, args);
    // Sent even when no handler is set, as "0", because the adapter gave the navigation an id and
    // gets a decision back for it. The same goes for new windows below.
    link->send({"navdecision", f[1], args->cancel ? "1" : "0"});
    release_any(args);
  } else if (kind == "newwindow" && f.size() >= 3) {
    static Slot const* table =
        make_table(11, {{3, slot(&new_window_uri)}, {6, slot(&new_window_handled)}});
    auto* args = make_object<NewWindowArgs>(table, {kNewWindowArgs});
    args->uri = f[2];
    if (web_view->handlers.new_window) invoke(web_view->handlers.new_window, web_view, args);
    link->send({"windowdecision", f[1], args->handled ? "1" : "0"});
    release_any(args);
  } else if (kind == "message" && f.size() >= 4) {
    static Slot const* table = make_table(
        6, {{3, slot(&message_source)}, {4, slot(&message_json)}, {5, slot(&message_string)}});
    auto* args = make_object<MessageArgs>(table, {kMessageArgs});
    args->source = f[1];
    // "s" marks f[3] as the string itself; with any other mark it is the message's JSON.
    args->is_string = f[2] == "s";
    args->text = f[3];
    args->json = args->is_string ? "\"\"" : f[3];  // a string's JSON form is not needed here
    if (web_view->handlers.message) invoke(web_view->handlers.message, web_view, args);
    release_any(args);
  } else if (kind == "request" && f.size() >= 6) {
    static Slot const* request_table = make_table(10, {{3, slot(&request_uri)},
                                                       {5, slot(&request_method)},
                                                       {7, slot(&request_content)},
                                                       {9, slot(&request_headers)}});
    static Slot const* args_table = make_table(
        8, {{3, slot(&args_request)}, {5, slot(&args_put_response)}, {6, slot(&args_deferral)}});
    auto* request = make_object<Request>(request_table, {kRequest});
    request->uri = f[2];
    request->method = f[3];
    // One field carries all headers, a "Name: value" on each line; split_line has already turned
    // the escaped newlines into real ones. With no newline left, end becomes the size, and at
    // moves past it and ends the loop.
    for (std::size_t at = 0; at < f[4].size();) {
      std::size_t end = f[4].find('\n', at);
      if (end == std::string::npos) end = f[4].size();
      std::string header = f[4].substr(at, end - at);
      at = end + 1;
      auto colon = header.find(": ");
      // Split at the first ": " only, so a value may contain another. A line without one is
      // skipped.
      if (colon != std::string::npos)
        request->headers.emplace_back(header.substr(0, colon), header.substr(colon + 2));
    }
    request->body = unbase64(f[5]);
    auto* args = make_object<ResourceArgs>(args_table, {kResourceArgs});
    args->id = f[1];
    // The reference from make_object passes to args, whose destructor releases it; no second one
    // is taken.
    args->request = request;
    if (web_view->handlers.resource) invoke(web_view->handlers.resource, web_view, args);
    // With no handler, or one that put no response, this sends "passthrough".
    if (!args->deferred) answer_request(args);
    release_any(args);
  } else if (kind == "closerequested") {
    if (web_view->handlers.close)
      invoke(web_view->handlers.close, web_view, static_cast<Object*>(nullptr));
  } else if ((kind == "processfailed" && f.size() >= 2) || kind == "disconnected") {
    static Slot const* table = make_table(4, {{3, slot(&process_failed_kind)}});
    auto* args = make_object<ProcessFailedArgs>(table, {kProcessFailedArgs});
    // The adapter gone is the browser process gone.
    args->kind = kind == "disconnected" ? 0 : std::stoi(f[1]);
    // Once the program has closed the controller, the end of the connection is expected and is not
    // reported as a failure.
    if (!controller->closed && web_view->handlers.process_failed)
      invoke(web_view->handlers.process_failed, web_view, args);
    release_any(args);
  }
}

LRESULT CALLBACK view_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* controller = reinterpret_cast<Controller*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // CreateWindowExW sends messages before the controller is stored in the window; they need the
  // default handling, or the creation would fail.
  if (!controller) return DefWindowProcW(window, message, wparam, lparam);
  Connection* link = controller->connection.get();
  switch (message) {
    case kWakeUp: {
      if (auto frame = link->take_frame()) {
        controller->frame = std::move(frame);
        InvalidateRect(window, nullptr, FALSE);
      }
      // The lines are moved out of the queue first, so the handlers run without the connection's
      // lock: they may send, and the reader can go on queueing.
      for (const auto& line : link->take_lines()) {
        if (line.empty()) continue;
        // No C++ exception may leave into the program's message loop.
        try {
          // A line that throws, for example a "processfailed" whose kind is not a number, is given
          // up and the next one is still handled.
          dispatch(controller, line);
        } catch (...) {
        }
      }
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint also marks the window as up to date; without it WM_PAINT would keep coming,
      // even when there is no frame yet.
      HDC dc = BeginPaint(window, &paint);
      if (const auto& frame = controller->frame) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = frame->width;
        info.bmiHeader.biHeight = -frame->height;  // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        // Copies the whole frame unscaled to the top left corner. Rows of 32-bit pixels need no
        // padding, so the buffer can be passed as it arrived.
        SetDIBitsToDevice(dc, 0, 0, frame->width, frame->height, 0, 0, 0, frame->height,
                          frame->pixels.data(), &info, DIB_RGB_COLORS);
      } else {
        FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      }
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      // Claims the background as erased: WM_PAINT draws over it anyway, and clearing it first
      // would flicker.
      return 1;
    case WM_MOUSEMOVE:
      // Frames are drawn unscaled from the corner, so client coordinates serve as page
      // coordinates. The macros keep the sign, which matters for positions left of or above the
      // window.
      link->send({"mouse", "mouseMoved", std::to_string(GET_X_LPARAM(lparam)),
                  std::to_string(GET_Y_LPARAM(lparam)), "0", "0"});
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      const bool down = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN;
      const int button = message == WM_LBUTTONDOWN || message == WM_LBUTTONUP ? 1 : 3;
      // A child window does not get the focus from a click by itself, and without it no key
      // messages would arrive here.
      if (down) SetFocus(window);
      link->send({"mouse", down ? "mousePressed" : "mouseReleased",
                  std::to_string(GET_X_LPARAM(lparam)), std::to_string(GET_Y_LPARAM(lparam)),
                  std::to_string(button), "1"});
      return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
      // Sends the virtual key code without text; the text follows separately from the WM_CHAR that
      // the program's message loop produces by translating the key.
      link->send(
          {"key", message == WM_KEYDOWN ? "rawKeyDown" : "keyUp", std::to_string(wparam), ""});
      return 0;
    case WM_CHAR: {
      wchar_t text[2] = {static_cast<wchar_t>(wparam), 0};
      // Control characters such as Backspace (8) or Enter (13) are not sent as text; their key has
      // already gone out from WM_KEYDOWN.
      if (wparam >= 0x20) link->send({"key", "char", "0", utf8(text)});
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HRESULT STDMETHODCALLTYPE web_view_settings(WebView*, Object** out) {
  *out = make_settings();
  return S_OK;
}
HRESULT STDMETHODCALLTYPE web_view_source(WebView* self, LPWSTR* out) {
  *out = co_copy(self->source);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE web_view_navigate(WebView*, LPCWSTR uri) {
  if (!connection()) return E_FAIL;
  // Success means only that the command was passed on. What comes of it arrives later as
  // "navstart" and "source" lines.
  connection()->send({"navigate", utf8(uri)});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE web_view_reload(WebView*) {
  if (!connection()) return E_FAIL;
  connection()->send({"reload"});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE web_view_add_script(WebView* self, LPCWSTR script, void* handler) {
  if (!connection()) return E_FAIL;
  std::string id = std::to_string(self->next_script++);
  // Stored before the script is sent, with a reference that dispatch releases after the
  // confirmation. Without a handler nothing is stored, and dispatch ignores the confirmation.
  if (handler) {
    add_ref_any(handler);
    self->script_handlers[id] = handler;
  }
  connection()->send({"script", id, utf8(script)});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE web_view_execute_script(WebView*, LPCWSTR script, void* handler) {
  if (!connection()) return E_FAIL;
  connection()->send({"execute", utf8(script)});
  (void)handler;  // the program passes none
  return S_OK;
}
HRESULT STDMETHODCALLTYPE web_view_add_filter(WebView*, LPCWSTR uri, int) {
  if (!connection()) return E_FAIL;
  connection()->send({"filter", utf8(uri)});
  return S_OK;
}

template <void* Handlers::*Member>
HRESULT STDMETHODCALLTYPE web_view_add_handler(WebView* self, void* handler,
                                               EventRegistrationToken* token) {
  // Shared by all events, with Member choosing the field. A second registration replaces the
  // first, so one fixed token is enough. The new handler is referenced before the old one is
  // released, in case they are the same object.
  if (!handler || !token) return E_INVALIDARG;
  add_ref_any(handler);
  if (void* old = std::exchange(self->handlers.*Member, handler)) release_any(old);
  token->value = 1;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_visible(Controller* self, BOOL visible) {
  if (self->view) ShowWindow(self->view, visible ? SW_SHOW : SW_HIDE);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_bounds(Controller* self, RECT bounds) {
  // The window takes position and size, the page only the size: left 10 and right 810 make a width
  // of 800.
  if (self->view)
    MoveWindow(self->view, bounds.left, bounds.top, bounds.right - bounds.left,
               bounds.bottom - bounds.top, TRUE);
  if (self->connection)
    self->connection->send({"bounds", std::to_string(bounds.right - bounds.left),
                            std::to_string(bounds.bottom - bounds.top)});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_focus(Controller* self, int) {
  if (self->view) SetFocus(self->view);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_parent_moved(Controller*) {
  // The view is a child window and moves with its parent, so nothing has to be done.
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_close(Controller* self) {
  if (self->closed) return S_OK;
  // Set first, so that a "disconnected" following the close is not reported as a failure. The
  // window handle is cleared before the window is destroyed, which lets later calls and the
  // destroy function skip it.
  self->closed = true;
  if (self->connection) self->connection->send({"close"});
  if (self->view) DestroyWindow(std::exchange(self->view, nullptr));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_web_view(Controller* self, Object** out) {
  add_ref_any(self->web_view);
  *out = self->web_view;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_external_drop(Controller*, BOOL) {
  return S_OK;
}

// ---- environment
// ---------------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE environment_create_controller(Object*, HWND parent, void* handler) {
  static Slot const* web_view_table =
      make_table(61, {{3, slot(&web_view_settings)},
                      {4, slot(&web_view_source)},
                      {5, slot(&web_view_navigate)},
                      {7, slot(&web_view_add_handler<&Handlers::navigation>)},
                      {25, slot(&web_view_add_handler<&Handlers::process_failed>)},
                      {27, slot(&web_view_add_script)},
                      {29, slot(&web_view_execute_script)},
                      {31, slot(&web_view_reload)},
                      {34, slot(&web_view_add_handler<&Handlers::message>)},
                      {44, slot(&web_view_add_handler<&Handlers::new_window>)},
                      {55, slot(&web_view_add_handler<&Handlers::resource>)},
                      {57, slot(&web_view_add_filter)},
                      {59, slot(&web_view_add_handler<&Handlers::close>)}});
  static Slot const* controller_table = make_table(38, {{4, slot(&controller_visible)},
                                                        {6, slot(&controller_bounds)},
                                                        {12, slot(&controller_focus)},
                                                        {23, slot(&controller_parent_moved)},
                                                        {24, slot(&controller_close)},
                                                        {25, slot(&controller_web_view)},
                                                        {37, slot(&controller_external_drop)}});
  wchar_t port_text[16] = {};
  // An unset variable leaves the buffer zeroed; the port is then 0, open fails and the caller gets
  // E_FAIL.
  GetEnvironmentVariableW(L"TAVROLINDE_CHROMIUM_ADAPTER_PORT", port_text, 16);
  auto link = std::make_unique<Connection>();
  if (!link->open(static_cast<unsigned short>(_wtoi(port_text)))) return E_FAIL;

  // Registered once for the process, as registering the same class name again would fail.
  static const ATOM view_class = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &view_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"TavrolindeChromiumView";
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    return RegisterClassW(&window_class);
  }();
  RECT client{};
  GetClientRect(parent, &client);
  // The class is named by its atom, passed in place of the name pointer. The view fills the
  // parent's client area until the program sets bounds.
  HWND view = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(view_class)), L"",
                              WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom, parent,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  // Returning here destroys link, which closes the socket and joins its reader thread.
  if (!view) return HRESULT_FROM_WIN32(GetLastError());

  auto* controller = make_object<Controller>(
      controller_table, {kController, kController2, kController3, kController4});
  controller->parent = parent;
  controller->view = view;
  controller->web_view = make_object<WebView>(web_view_table, {kWebView});
  controller->connection = std::move(link);
  // The order matters: the global goes first, so that connection() stops leading here, and the
  // window goes before the delete, because view_proc still reads the controller through it.
  // Deleting the controller ends the connection.
  controller->destroy = [](Object* self) {
    auto* c = static_cast<Controller*>(self);
    if (c == the_controller) the_controller = nullptr;
    if (c->view) DestroyWindow(c->view);
    release_any(c->web_view);
    delete c;
  };
  // Must come before set_target: a wake-up handled before the window knew its controller would be
  // lost in the default procedure.
  SetWindowLongPtrW(view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(controller));
  controller->connection->set_target(view);
  if (the_controller) release_any(the_controller);
  // Now there are two references: this one for the global, and the one from make_object, which
  // dispatch releases after "created".
  add_ref_any(controller);  // the process's current web view
  the_controller = controller;
  // The handler is called long after this function has returned, so it needs a reference of its
  // own until then.
  add_ref_any(handler);
  controller->created_handler = handler;
  // The handler is called (on "created") with this reference.
  controller->connection->send(
      {"create", std::to_string(client.right), std::to_string(client.bottom)});
  return S_OK;
}

}  // namespace

// ---- the loader's exports ----------------------------------------------------------------------

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  *version = co_copy("120.0.2210.91");
  // Succeeds without looking for an installed browser, so the program takes the runtime to be
  // present.
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR, void*, void* handler) {
  static Slot const* table = make_table(
      8, {{3, slot(&environment_create_controller)}, {4, slot(&environment_create_response)}});
  Object* environment = make_object<Object>(table, {kEnvironment});
  // The environment is handed over by the deferred call, not from inside this function. Until that
  // call has run, it holds the handler's reference taken here and the environment's first one, and
  // then releases both.
  add_ref_any(handler);
  later(10, [handler, environment] {
    invoke(handler, S_OK, environment);
    release_any(environment);
    release_any(handler);
  });
  return S_OK;
}
