#pragma once

// The interface every platform backend implements. The core decides; a backend only carries
// out. No exception crosses this boundary: failures are Results (core/base/result.hpp).
//
// Threading: unless a member says otherwise it is called on the UI thread (the thread that
// called EventLoop::run), and its callbacks arrive there too. Window, web view and tray objects
// are owned by the UI thread. Debug builds of the backends check the UI-thread-only calls
// (core/platform/ui_thread.hpp).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/platform/toast_presenter.hpp"

namespace tavrolinde::platform {

struct Size {
  int width = 0;
  int height = 0;
};

// Straight (not premultiplied) RGBA, rows top to bottom; the pixels are borrowed.
struct Image {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// ---- event loop -------------------------------------------------------------------------

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Runs on the calling thread, which becomes the UI thread. Calls on_ready once, before any
  // user input is handled, and returns the exit code when the loop ends (a requested exit or
  // the thread's quit message; what ends the program, such as its last window going, is the
  // core's to decide and request).
  virtual int run(std::function<void()> on_ready) = 0;
  // Any thread. Queues the task for the UI thread; false when the loop is already gone.
  virtual bool post(std::function<void()> task) = 0;
  // Any thread. Asks the loop to end with the code; false when it could not be posted.
  virtual bool request_exit(int code) = 0;
  // UI thread. True once the loop is on its way out (an exit was requested, the last window
  // went, or the thread's quit message arrived), also while a backend waits inside set-up.
  virtual bool ending() const = 0;
};

// ---- windows ----------------------------------------------------------------------------

struct WindowOptions {
  std::string label;
  std::string title;
  Size inner_size;      // logical pixels
  Size min_inner_size;  // logical pixels; both sizes are fitted to the monitor's work area
  std::optional<Image> icon;
  // Shown and focused when created; false: hidden until show() is called.
  bool visible_at_creation = true;
};

class Window {
 public:
  virtual ~Window() = default;
  // UI thread. Each of these may fail on its own; callers drop failures that do not matter to
  // them.
  virtual Result<void> show() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> focus() = 0;
  virtual Result<void> hide() = 0;
  // UI thread; the handler is called once, on the UI thread, when the window has been
  // destroyed (closed by the user).
  virtual void on_destroyed(std::function<void()> handler) = 0;
};

// ---- web view ---------------------------------------------------------------------------

enum class NavigationDecision { allow, cancel };

// One request to the bridge host, as the web view delivered it. A backend fills in what it
// could read and never makes up a field it could not.
// What reading a request body gave.
struct BridgeBodyRead {
  enum class Outcome {
    complete,    // data: the whole body
    too_large,   // longer than the limit: not read in full, data empty
    unreadable,  // data: why
  };
  Outcome outcome = Outcome::complete;
  std::string data;
};

// A request body that stays with the web view until the core asks for it: the core checks the
// request's headers and invoke key first, so the body of a request it refuses is never read.
class BridgeRequestBody {
 public:
  using Done = std::function<void(BridgeBodyRead)>;
  virtual ~BridgeRequestBody() = default;
  // UI thread, at most once. Reads the body if it holds at most `limit` bytes, stopping as soon
  // as it holds more (or refusing at once when its length is known beforehand), and calls
  // `done` on the UI thread, at most once, possibly before read returns. Dropping the body
  // unread is how the core refuses it.
  virtual void read(std::size_t limit, Done done) = 0;
};

// A body already in memory (tools and tests).
class BridgeBodyInMemory final : public BridgeRequestBody {
 public:
  explicit BridgeBodyInMemory(std::string bytes) : bytes_(std::move(bytes)) {}
  void read(std::size_t limit, Done done) override {
    if (bytes_.size() > limit) return done({BridgeBodyRead::Outcome::too_large, {}});
    done({BridgeBodyRead::Outcome::complete, std::move(bytes_)});
  }

 private:
  std::string bytes_;
};

struct BridgeHttpRequest {
  std::string method;
  std::string url;
  Headers headers;                          // every request header, names as received
  std::unique_ptr<BridgeRequestBody> body;  // null: the request has none
  // Why the request could not be taken in whole (a part unreadable); the core then answers
  // with this text as a failure.
  std::optional<std::string> read_failure;
};

struct BridgeHttpResponse {
  int status = 200;
  std::string_view reason;  // the status's reason phrase, a constant of the core
  Headers headers;
  std::string body;
};

// Completes one bridge request. The core calls it at most once and only on the UI thread, and
// releases it on the UI thread too, so a backend may touch its engine's objects in it (and in
// what it captures) without locking. Released uncalled (a failure on the way), the backend
// answers the request with a 500 rather than leave it pending or let it go on to the network.
using BridgeHttpResponder = std::function<void(BridgeHttpResponse)>;

// How page script reaches a backend's web view. The core renders the page scripts for it.
enum class BridgeAddressForm {
  // http://<scheme>.localhost/<path>: the web view hands requests to reserved hosts of plain
  // http to the shell (web-resource interception).
  localhost_subdomain,
  // <scheme>://localhost/<path>: the scheme is registered with the web view as one of its own.
  own_scheme,
};

// The host message channel that page script hands strings to.
enum class MessageChannel {
  webview2,  // window.chrome.webview.postMessage
  webkit,    // window.webkit.messageHandlers.<name>.postMessage
};

// How the page scripts carry a call to the shell.
enum class CallTransport {
  // A request to the bridge address, and host messages in a document where such a request
  // once failed. Only where the address is a scheme of the engine's own, which neither a
  // service worker nor the network ever sees.
  bridge_requests,
  // Host messages only. Where the bridge address is plain http, a service worker of the page
  // sees every request to it, and a request the engine does not intercept goes to the network:
  // the invoke key must never travel as a web request there. Requests that still arrive at the
  // address are refused unread.
  host_messages,
};

struct ScriptPlatform {
  std::string_view os_name;         // "windows", "linux"
  std::string_view path_separator;  // "\\", "/": also joins the shell's own folder paths
  std::string_view path_delimiter;  // ";", ":"
  BridgeAddressForm address_form = BridgeAddressForm::localhost_subdomain;
  MessageChannel message_channel = MessageChannel::webview2;
  CallTransport call_transport = CallTransport::host_messages;
};

// Engine process failures the shell reacts to; a backend maps its engine's kinds onto these
// and reports nothing for the rest (helper processes the engine restarts itself).
enum class ProcessFailure {
  page_process_exited,  // the page's renderer is gone: the view shows the engine's error page
  // The page's renderer is not answering. Reported again every few seconds for as long as it
  // stays so (WebView2 does this itself; a backend whose engine reports only the change repeats
  // it); no report for a while means it answers again.
  page_unresponsive,
  engine_exited,  // the whole engine (browser process) is gone: the view is dead
};

// What the core handles for a web view. The backend calls these on the UI thread.
class WebViewEvents {
 public:
  virtual ~WebViewEvents() = default;
  // Before each top-level navigation (initial load, links, scripts, reloads, redirects).
  virtual NavigationDecision on_navigation_starting(std::string_view url) = 0;
  // The page asked for a new window (window.open, a link with a target). The backend carries
  // out the answer: cancel, the request is marked handled and nothing opens; allow, it is left
  // to the engine's own handling.
  virtual NavigationDecision on_new_window_requested(std::string_view url) = 0;
  // A request to the bridge address (bridge::bridge_url_prefix for the backend's form).
  virtual void on_bridge_request(BridgeHttpRequest request, BridgeHttpResponder respond) = 0;
  // A string posted on the message channel, with the URL of the posting top-level document.
  virtual void on_web_message(std::string message, std::string source_url) = 0;
  // The page called window.close(). May be called inside the engine's event: the core acts
  // on it later, from the loop.
  virtual void on_close_requested() = 0;
  // A process of the engine failed. May be called inside the engine's event: the core acts on
  // it later, from the loop.
  virtual void on_process_failed(ProcessFailure failure) = 0;
};

// What the page may do with the web view. Decided by the shell; each backend maps every member
// to its engine's settings and handlers.
// A system fact for the rendering choice. software_only: the only GL there is would rasterize
// on the CPU (no GPU device node, or a software renderer is forced).
enum class GpuAvailability { unknown, hardware, software_only };

struct WebViewBehaviour {
  bool developer_tools = false;      // inspector, its keys and menu entries
  bool zoom = false;                 // false: the page stays at 100 % (keys, wheel, pinch)
  bool swipe_navigation = false;     // back/forward by touch-pad or touch swipes
  bool external_drops = false;       // drops from other programs (files, text) reach the page
  bool media_needs_gesture = false;  // false: media may play without a user gesture
  bool status_bar = false;           // the engine's bubble with a hovered link's target
  // window.open() without a user gesture: false, the engine's pop-up blocker refuses it before
  // any new-window request is made.
  bool scripts_open_windows = false;
  // The engine's own pop-up prompts and reputation checks (WebView2: its download and PDF
  // bubbles, SmartScreen); WebKitGTK has none.
  bool engine_prompts = false;
  // CSS app-region: drag marks parts of the page that move the window (WebView2's non-client
  // regions); WebKitGTK has no such support (the drag-region attribute works on both).
  bool css_app_regions = true;
  // window.close() from the page: the web view is removed, the window stays (empty).
  enum class CloseRequest { remove_web_view } close_request = CloseRequest::remove_web_view;
  // How the engine draws the page: its own default (GPU compositing where it has it), or on the
  // CPU alone, for machines whose only GL is a software rasterizer.
  enum class Rendering { engine_default, cpu_only } rendering = Rendering::engine_default;
};

struct WebViewOptions {
  std::string start_url;
  std::optional<std::string> data_folder;  // none: the runtime's own default location
  std::string language;                    // user-interface locale name, may be empty
  bool automation = false;
  WebViewBehaviour behaviour;
  std::vector<std::string> init_scripts;  // registered in this order, each before the next
  // The longest the backend may wait for its engine while creating the view (set by the
  // shell); past it, creation fails rather than leave a window that never fills.
  std::chrono::milliseconds creation_limit{};
};

class WebView {
 public:
  virtual ~WebView() = default;
  // UI thread (answers from workers reach it through bridge::WebViewTarget, which posts). Runs
  // the script in the current top-level document; the result is not needed.
  virtual void evaluate_script(std::string script) = 0;
  // UI thread. Loads the current page again through its page process (one that has exited is
  // started again; one that does not answer never gets to the new document).
  virtual void reload() = 0;
  // UI thread. The address of the current top-level document as the engine has it, also while
  // the page does not answer; empty before the first navigation.
  virtual std::string current_url() = 0;
  // UI thread. Closes the engine's view: no page, events or scripts after this, and its page
  // process is ended, also one that does not answer. The object (and the child window holding
  // the view, where there is one) goes when it is destroyed.
  virtual void close() = 0;
};

// ---- tray -------------------------------------------------------------------------------

struct TrayMenuItem {
  std::string id;
  std::string text;
};

struct TrayOptions {
  std::optional<Image> icon;
  std::vector<TrayMenuItem> menu;
  bool menu_on_left_click = true;
};

class Tray {
 public:
  virtual ~Tray() = default;
};

// ---- questions to the user --------------------------------------------------------------

// A question with two answers, asked in a dialog owned by a window. The texts are the core's.
struct Question {
  std::string title;
  std::string message;
  std::string accept_label;  // the first button, the default
  std::string refuse_label;  // the second button; closing the dialog answers this too
};

enum class Answer { accept, refuse };

// ---- the whole platform -----------------------------------------------------------------

class Platform {
 public:
  virtual ~Platform() = default;

  // Builds the application: initialises the toolkit and creates the event loop (and whatever
  // must precede the first window, such as the process's DPI awareness). Called once on the
  // thread that will run the loop, after the application context exists and before
  // event_loop(). A failure here ends start-up.
  virtual Result<void> build_application() { return {}; }

  // Any thread; valid after build_application() succeeded.
  virtual EventLoop& event_loop() = 0;

  // UI thread.
  virtual Result<std::unique_ptr<Window>> create_window(const WindowOptions& options) = 0;

  // UI thread. Whether the web view engine can be used. When it cannot, the backend shows its
  // missing-runtime dialog (if it has one) and fails; nothing else has been created then.
  virtual Result<void> check_webview_runtime() { return {}; }

  // UI thread. Creates the web view filling the window and starts loading options.start_url.
  // May wait for the engine (pumping the loop) up to options.creation_limit. `events` are
  // called on the UI thread.
  virtual Result<std::unique_ptr<WebView>> create_webview(Window& window,
                                                          const WebViewOptions& options,
                                                          WebViewEvents& events) = 0;

  // UI thread; on_menu_item gets the item id, on the UI thread.
  virtual Result<std::unique_ptr<Tray>> create_tray(
      const TrayOptions& options, std::function<void(std::string_view item_id)> on_menu_item) = 0;

  // UI thread. Asks the question in a dialog owned by the window. Called from the loop (a posted
  // task), never inside an engine's event. Calls `answer` once, on the UI thread, when the user has
  // answered: before returning (a modal dialog) or later; never when the dialog could not be
  // shown or was destroyed with its window unanswered.
  virtual void ask(Window& owner, const Question& question, std::function<void(Answer)> answer) = 0;

  // UI thread, from the loop. Opens the URL with the user's default handler: one argument, no
  // command interpreter, no console, no wait.
  virtual Result<void> launch_default_handler(std::string_view url) = 0;

  // Shows the notification plug-in's toasts (on worker threads). Asked once, when the
  // application is built. Null: toasts are dropped.
  virtual std::shared_ptr<ToastPresenter> toast_presenter() { return nullptr; }

  // Any thread. How page script reaches this backend's web view (bridge address, message
  // channel) and how its paths are written.
  virtual ScriptPlatform script_platform() const = 0;

  // ---- system services and facts; any thread ----
  // Runs `work` on a thread of its own whose stack reservation is `stack_bytes`, and returns
  // when it has finished (no time limit: the caller bounds `work`). Fails with the system's
  // error text, `work` not run, when the thread cannot be created.
  virtual Result<void> run_on_own_thread(std::size_t stack_bytes,
                                         const std::function<void()>& work) = 0;
  virtual Result<void> random_bytes(std::span<std::uint8_t> out) = 0;
  virtual Result<std::string> executable_path() = 0;
  // Per-user folder for application data (Windows: local application data).
  virtual Result<std::string> user_data_root() = 0;
  virtual std::string ui_language() = 0;
  // The automation switch variable's value, read when the web context is created.
  virtual std::optional<std::string> environment_variable(std::string_view name) = 0;
  // Whether the machine has a GPU the web engine could draw with: unknown where the backend
  // cannot tell cheaply, or leaves the choice to its engine.
  virtual GpuAvailability gpu_availability() { return GpuAvailability::unknown; }
};

}  // namespace tavrolinde::platform
