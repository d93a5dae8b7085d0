// The shell against the fake platform: start-up order, the set-up step's settings, the tray
// menu, the exit paths and the fatal start-up messages.
#include "core/shell/shell.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <ranges>
#include <string>
#include <thread>
#include <vector>

#include "core/bridge/invoke_key.hpp"
#include "core/platform/ui_thread.hpp"
#include "core/shell/setup_options.hpp"
#include "core/url/url.hpp"
#include "fake_platform.hpp"

namespace tavrolinde::shell {
namespace {

using platform::NavigationDecision;
using testing::FakeEventLoop;
using testing::FakePlatform;
using testing::Log;

struct Terminated {};
struct ExitedNow {
  int code;
};

config::AppContext test_context() {
  config::AppContext context = config::build_app_context();
  context.config.service_host = "tavrolinde.com";
  context.config.front_end_url = "https://tavrolinde.com/";
  context.config.dev_url.reset();
  context.config.board_url = "https://tavrolinde.com/board";
  return context;
}

// One run of the shell: the fake platform, the context it is given, and what it wrote.
struct Harness {
  FakePlatform platform;
  config::AppContext context = test_context();
  std::optional<std::string> context_error;
  std::vector<std::string> errors;
  std::chrono::steady_clock::time_point now{};  // the shell's clock

  ProcessHooks hooks() {
    ProcessHooks hooks;
    hooks.write_error = [this](std::string_view message) { errors.emplace_back(message); };
    hooks.terminate = [] { throw Terminated{}; };
    hooks.exit_now = [](int code) { throw ExitedNow{code}; };
    hooks.clock = [this] { return now; };
    hooks.build_context = [this]() -> Result<std::shared_ptr<const config::AppContext>> {
      platform.log.push_back("build_context");
      if (context_error) return fail(*context_error);
      return std::make_shared<const config::AppContext>(context);
    };
    return hooks;
  }

  int run() { return run_shell(platform, hooks()); }

  // The user's doing while the loop runs, one action after another.
  void then(std::function<void()> action) { platform.loop.actions.push_back(std::move(action)); }
  void choose(std::string_view item) {
    then([this, item] { platform.tray->choose(item); });
  }
};

const Log started = {"random_bytes",          "build_context", "build_application", "run",
                     "check_webview_runtime", "create_window", "create_webview",    "create_tray"};

Log with(Log log, const Log& more) {
  log.insert(log.end(), more.begin(), more.end());
  return log;
}

TEST(Shell, StartsInOrderAndQuitsFromTheTray) {
  Harness h;
  h.choose("quit");
  EXPECT_EQ(h.run(), 0);
  EXPECT_EQ(h.platform.log, with(started, {"request_exit 0", "hide"}));
  EXPECT_TRUE(h.errors.empty());
  EXPECT_FALSE(h.platform.webview_alive) << "the web view outlived run_shell";
}

TEST(Shell, SetUpAsksForTheMainWindowItsWebViewAndTheTray) {
  Harness h;
  h.choose("quit");
  ASSERT_EQ(h.run(), 0);
  ASSERT_TRUE(h.context.default_window_icon);
  const platform::Image& icon = *h.context.default_window_icon;

  const platform::WindowOptions& window = *h.platform.window_options;
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Tavrolinde");
  EXPECT_EQ(window.inner_size.width, 1400);
  EXPECT_EQ(window.inner_size.height, 900);
  EXPECT_EQ(window.min_inner_size.width, 900);
  EXPECT_EQ(window.min_inner_size.height, 600);
  // On screen at once: the engine was checked before, and the web view may take seconds.
  EXPECT_TRUE(window.visible_at_creation);
  ASSERT_TRUE(window.icon);
  EXPECT_EQ(window.icon->rgba.data(), icon.rgba.data());
  EXPECT_EQ(window.icon->width, 32u);

  const platform::WebViewOptions& webview = *h.platform.webview_options;
  EXPECT_EQ(webview.start_url, "https://tavrolinde.com/board");
  EXPECT_EQ(webview.data_folder, "/home/user/.local/share/app.tavrolinde.desktop");
  // What the page may do with its web view: no developer tools, no zoom, no swipes, no drops
  // from other programs, media without a gesture, no status bubble, no windows opened without
  // a gesture, none of the engine's own prompts, CSS drag regions, window.close() removes the
  // web view.
  EXPECT_FALSE(webview.behaviour.developer_tools);
  EXPECT_FALSE(webview.behaviour.zoom);
  EXPECT_FALSE(webview.behaviour.swipe_navigation);
  EXPECT_FALSE(webview.behaviour.external_drops);
  EXPECT_FALSE(webview.behaviour.media_needs_gesture);
  EXPECT_FALSE(webview.behaviour.status_bar);
  EXPECT_FALSE(webview.behaviour.scripts_open_windows);
  EXPECT_FALSE(webview.behaviour.engine_prompts);
  EXPECT_TRUE(webview.behaviour.css_app_regions);
  EXPECT_EQ(webview.behaviour.close_request,
            platform::WebViewBehaviour::CloseRequest::remove_web_view);
  EXPECT_EQ(webview.language, "en-GB");
  EXPECT_FALSE(webview.automation);
  EXPECT_EQ(webview.creation_limit, std::chrono::seconds(30));
  // The invoke key made from the platform's random bytes is in exactly one script (the sender).
  std::array<std::uint8_t, bridge::invoke_key_bytes> drawn{};
  for (std::size_t i = 0; i < drawn.size(); ++i) drawn[i] = static_cast<std::uint8_t>(0xA0 + i);
  const std::string key = bridge::invoke_key_from_bytes(drawn);
  EXPECT_EQ(std::count_if(webview.init_scripts.begin(), webview.init_scripts.end(),
                          [&](const std::string& s) { return s.find(key) != std::string::npos; }),
            1);

  const platform::TrayOptions& tray = *h.platform.tray_options;
  ASSERT_EQ(tray.menu.size(), 2u);
  EXPECT_EQ(tray.menu[0].id, "open");
  EXPECT_EQ(tray.menu[0].text, "Open Tavrolinde");
  EXPECT_EQ(tray.menu[1].id, "quit");
  EXPECT_EQ(tray.menu[1].text, "Quit Tavrolinde");
  EXPECT_TRUE(tray.menu_on_left_click);
  ASSERT_TRUE(tray.icon);
  EXPECT_EQ(tray.icon->rgba.data(), icon.rgba.data());
}

TEST(Shell, WithoutDefaultIconWindowAndTrayHaveNone) {
  Harness h;
  h.context.default_window_icon.reset();
  h.choose("quit");
  ASSERT_EQ(h.run(), 0);
  EXPECT_FALSE(h.platform.window_options->icon);
  EXPECT_FALSE(h.platform.tray_options->icon);
}

TEST(Shell, EveryExitPathEndsWithZero) {
  struct Case {
    const char* name;
    std::function<void(FakePlatform&)> action;
    Log tail;  // what happens after start-up
  };
  const std::vector<Case> cases = {
      {"tray quit", [](FakePlatform& p) { p.tray->choose("quit"); }, {"request_exit 0", "hide"}},
      // The window is gone, so clean-up has nothing left to hide.
      {"window closed",
       [](FakePlatform& p) { p.window->destroy(); },
       {"window destroyed", "request_exit 0"}},
      {"quit message", [](FakePlatform& p) { p.loop.receive_quit_message(); }, {"hide"}},
      {"tray quit, hide refused",
       [](FakePlatform& p) {
         p.window->requests_fail = true;
         p.tray->choose("quit");
       },
       {"request_exit 0", "hide"}},
  };
  for (const Case& c : cases) {
    for (const bool reports_release : {false, true}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(reports_release ? "release reported as destroyed" : "release not reported");
      Harness h;
      h.platform.window_reports_release = reports_release;
      h.then([&] { c.action(h.platform); });
      EXPECT_EQ(h.run(), 0);
      EXPECT_EQ(h.platform.log, with(started, c.tail));
      EXPECT_TRUE(h.errors.empty());
    }
  }
}

TEST(Shell, ExitThatCannotReachTheLoopCleansUpAndEndsAtOnce) {
  Harness h;
  h.then([&] {
    h.platform.loop.gone = true;
    h.platform.tray->choose("quit");
  });
  try {
    h.run();
    ADD_FAILURE() << "run_shell returned";
  } catch (const ExitedNow& exited) {
    EXPECT_EQ(exited.code, 0);
  }
  EXPECT_EQ(h.platform.log, with(started, {"request_exit 0", "hide"}));
}

TEST(Shell, TrayOpenMakesThreeIndependentRequests) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "every request refused" : "every request granted");
    Harness h;
    h.then([&] {
      h.platform.window->requests_fail = refused;
      h.platform.tray->choose("open");
      h.platform.tray->choose("settings");  // not an item: nothing happens
      h.platform.window->requests_fail = false;
    });
    h.choose("quit");
    EXPECT_EQ(h.run(), 0);
    EXPECT_EQ(h.platform.log,
              with(started, {"show", "unminimize", "focus", "request_exit 0", "hide"}));
    EXPECT_TRUE(h.errors.empty());
  }
}

TEST(Shell, TrayOpenAfterTheWindowIsGoneDoesNothing) {
  Harness h;
  h.then([&] {
    h.platform.window->destroy();
    h.platform.tray->choose("open");
  });
  EXPECT_EQ(h.run(), 0);
  EXPECT_EQ(h.platform.log, with(started, {"window destroyed", "request_exit 0"}));
}

TEST(Shell, NavigationsAreJudgedAndExternalLinksLaunched) {
  Harness h;
  // A development build: the board page comes from a local server and must load.
  h.context.config.dev_url = "http://127.0.0.1:8080/";
  h.context.config.board_url = "http://127.0.0.1:8080/board";
  h.then([&] {
    platform::WebViewEvents& events = h.platform.webview->events;
    EXPECT_EQ(events.on_navigation_starting("http://127.0.0.1:8080/board"),
              NavigationDecision::allow);
    EXPECT_EQ(events.on_navigation_starting("https://www.tavrolinde.com/x"),
              NavigationDecision::allow);
    EXPECT_EQ(events.on_navigation_starting("https://example.com/a b"), NavigationDecision::cancel);
    // Launched from the loop once the engine's event has returned, never inside it.
    EXPECT_TRUE(h.platform.launched.empty());
    EXPECT_EQ(h.platform.loop.queued(), 1u);
    h.platform.loop.run_one_task();
    // A launch that fails changes nothing: still cancelled, nothing written.
    h.platform.launch_error = "no default browser";
    EXPECT_EQ(events.on_navigation_starting("mailto:me@example.com"), NavigationDecision::cancel);
    // New windows open nowhere, for the service's pages as for others; nothing is launched.
    EXPECT_EQ(events.on_new_window_requested("https://tavrolinde.com/board"),
              NavigationDecision::cancel);
    EXPECT_EQ(events.on_new_window_requested("https://example.com/"), NavigationDecision::cancel);
  });
  h.choose("quit");
  EXPECT_EQ(h.run(), 0);
  EXPECT_EQ(h.platform.webview_options->start_url, "http://127.0.0.1:8080/board");
  EXPECT_EQ(h.platform.launched,
            (std::vector<std::string>{"https://example.com/a%20b", "mailto:me@example.com"}));
  EXPECT_TRUE(h.errors.empty());
}

TEST(Shell, QuitWhileSetUpWaitsForTheWebViewEndsWithZero) {
  for (const bool creation_fails : {true, false}) {
    SCOPED_TRACE(creation_fails ? "web view creation gives up" : "web view created after all");
    Harness h;
    h.platform.while_creating_webview = [&] { h.platform.loop.receive_quit_message(); };
    if (creation_fails) h.platform.webview_error = "the event loop ended";
    EXPECT_EQ(h.run(), 0);
    EXPECT_TRUE(h.errors.empty()) << h.errors.front();
    // A failed set-up stops where it failed: no tray. Clean-up hides the window.
    const Log tail = creation_fails ? Log{"hide"} : Log{"create_tray", "hide"};
    EXPECT_EQ(h.platform.log, with({"random_bytes", "build_context", "build_application", "run",
                                    "check_webview_runtime", "create_window", "create_webview"},
                                   tail));
  }
}

TEST(Shell, WindowCloseFromThePageRemovesTheWebViewAndKeepsTheWindow) {
  Harness h;
  h.then([&] {
    platform::WebViewEvents& events = h.platform.webview->events;
    // Inside the engine's event nothing happens yet: the view is closed from the loop.
    events.on_close_requested();
    EXPECT_TRUE(h.platform.webview_alive);
    // Asked twice: the second one finds nothing more to close.
    events.on_close_requested();
  });
  // Closed (logged by the live view), then destroyed.
  h.then([&] { EXPECT_FALSE(h.platform.webview_alive); });
  h.choose("quit");
  EXPECT_EQ(h.run(), 0);
  // The window stays (not destroyed, hidden at clean-up); the tray still quits.
  EXPECT_EQ(h.platform.log, with(started, {"webview close", "request_exit 0", "hide"}));
}

TEST(Shell, EngineFailuresReloadOrStartTheWebViewAgain) {
  using platform::ProcessFailure;
  struct Case {
    const char* name;
    std::vector<ProcessFailure> failures;
    Log tail;
  };
  const Log again = {"webview close", "create_webview"};
  const std::vector<Case> cases = {
      {"page process exited", {ProcessFailure::page_process_exited}, {"webview reload"}},
      {"engine exited", {ProcessFailure::engine_exited}, again},
      // A page that keeps crashing its renderer: three recoveries, then the error page stays.
      {"four failures at once",
       std::vector<ProcessFailure>(4, ProcessFailure::page_process_exited),
       {"webview reload", "webview reload", "webview reload"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.then([&] {
      for (const ProcessFailure failure : c.failures) {
        h.platform.webview->events.on_process_failed(failure);
      }
    });
    h.choose("quit");
    EXPECT_EQ(h.run(), 0);
    EXPECT_EQ(h.platform.log, with(with(started, c.tail), {"request_exit 0", "hide"}));
    EXPECT_TRUE(h.errors.empty());
  }

  // Started again: the same start page, scripts (with the same key) and settings as at first.
  Harness h;
  std::optional<platform::WebViewOptions> first;
  h.then([&] {
    first = h.platform.webview->options;
    h.platform.webview->events.on_process_failed(ProcessFailure::engine_exited);
    ASSERT_TRUE(h.platform.webview_alive);
    const platform::WebViewOptions& second = h.platform.webview->options;
    EXPECT_EQ(second.start_url, first->start_url);
    EXPECT_EQ(second.init_scripts, first->init_scripts);
    EXPECT_EQ(second.data_folder, first->data_folder);
    // The new web view's events reach the shell as the first one's did.
    EXPECT_EQ(h.platform.webview->events.on_navigation_starting("https://example.org/"),
              NavigationDecision::cancel);
  });
  h.choose("quit");
  EXPECT_EQ(h.run(), 0);
  EXPECT_EQ(h.platform.launched, std::vector<std::string>{"https://example.org/"});
}

// An unresponsive renderer is left to recover; a hang that lasts is put to the user, from the
// loop and once per hang; a renderer that exited is reloaded at once.
TEST(Shell, UnresponsivePageIsLeftAloneThenAskedAboutOnce) {
  using platform::Answer;
  using platform::ProcessFailure;
  using std::chrono::seconds;
  // Each step runs as one action of the user's, after the tasks queued before it.
  struct Step {
    int at_seconds;
    enum { unresponsive, exited, answer_reload, answer_wait } what;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Log tail;
  };
  const auto hang = [](int from, int to) {
    std::vector<Step> steps;
    for (int t = from; t <= to; t += 5) steps.push_back({t, Step::unresponsive});
    return steps;
  };
  const auto join = [](std::vector<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const std::string asked = "ask: Reload/Wait";
  const std::vector<Case> cases = {
      {"a short hang: nothing", hang(0, 15), {}},
      {"reports far apart are short hangs each",
       {{0, Step::unresponsive},
        {16, Step::unresponsive},
        {32, Step::unresponsive},
        {48, Step::unresponsive}},
       {}},
      // A reload would go through the busy renderer: a new web view instead.
      {"a long hang answered Reload",
       join({hang(0, 20), {{21, Step::answer_reload}}}),
       {asked, "answered accept", "webview close", "create_webview"}},
      {"a long hang answered Wait: no reload, not asked again for it",
       join({hang(0, 20), {{21, Step::answer_wait}}, hang(25, 60)}),
       {asked, "answered refuse"}},
      {"after Wait, a silence, then a new long hang: asked again",
       join({hang(0, 20), {{21, Step::answer_wait}}, hang(40, 60)}),
       {asked, "answered refuse", asked}},
      {"a hang ended by the renderer exiting: reloaded, and the next hang counts afresh",
       join({hang(0, 15), {{16, Step::exited}}, hang(18, 33)}),
       {"webview reload"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    for (const Step& step : c.steps) {
      h.then([&h, step] {
        h.now = std::chrono::steady_clock::time_point{} + seconds(step.at_seconds);
        platform::WebViewEvents& events = h.platform.webview->events;
        switch (step.what) {
          case Step::unresponsive:
            events.on_process_failed(ProcessFailure::page_unresponsive);
            // Never asked inside the event's delivery: only from a task of the loop.
            EXPECT_FALSE(h.platform.pending_answer);
            break;
          case Step::exited:
            events.on_process_failed(ProcessFailure::page_process_exited);
            break;
          case Step::answer_reload:
            h.platform.answer(Answer::accept);
            break;
          case Step::answer_wait:
            h.platform.answer(Answer::refuse);
            break;
        }
      });
    }
    h.choose("quit");
    EXPECT_EQ(h.run(), 0);
    EXPECT_EQ(h.platform.log, with(with(started, c.tail), {"request_exit 0", "hide"}));
  }

  // An answer that comes after the web view was replaced reloads nothing.
  Harness h;
  for (int t = 0; t <= 20; t += 5) {
    h.then([&h, t] {
      h.now = std::chrono::steady_clock::time_point{} + seconds(t);
      h.platform.webview->events.on_process_failed(ProcessFailure::page_unresponsive);
    });
  }
  h.then([&h] { h.platform.webview->events.on_process_failed(ProcessFailure::engine_exited); });
  h.then([&h] { h.platform.answer(Answer::accept); });
  h.choose("quit");
  EXPECT_EQ(h.run(), 0);
  EXPECT_EQ(h.platform.log, with(started, {asked, "webview close", "create_webview",
                                           "answered accept", "request_exit 0", "hide"}));
}

// "Reload" of a hung page: the new web view opens the page's own address when the window
// would keep it, and the start URL otherwise.
TEST(Shell, UnresponsivePageReplacedAtItsAddress) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://tavrolinde.com/board/7?view=week#card-3",
       "https://tavrolinde.com/board/7?view=week#card-3"},
      {"", "https://tavrolinde.com/board"},
      {"https://other.example.test/", "https://tavrolinde.com/board"},
      {"mailto:someone@example.test", "https://tavrolinde.com/board"},
  };
  for (const auto& [address, opened] : cases) {
    SCOPED_TRACE(address);
    Harness h;
    for (int t = 0; t <= 20; t += 5) {
      h.then([&h, &address = address, t] {
        h.now = std::chrono::steady_clock::time_point{} + std::chrono::seconds(t);
        h.platform.webview->address = address;
        h.platform.webview->events.on_process_failed(platform::ProcessFailure::page_unresponsive);
      });
    }
    h.then([&h] { h.platform.answer(platform::Answer::accept); });
    h.choose("quit");
    EXPECT_EQ(h.run(), 0);
    ASSERT_TRUE(h.platform.webview_options);
    EXPECT_EQ(h.platform.webview_options->start_url, opened);
    EXPECT_TRUE(h.platform.launched.empty());  // judged, never handed to the browser
  }
}

TEST(Shell, FatalStartUpFailures) {
  const std::string bad_url = "https://tavro linde.com/board";
  struct Case {
    const char* name;
    std::function<void(Harness&)> arrange;
    std::string message;
    Log log;  // all that happened: nothing after the failure, no clean-up
  };
  const Log ran = {"random_bytes", "build_context", "build_application", "run"};
  const std::vector<Case> cases = {
      {"no random bytes",
       [](Harness& h) { h.platform.random_error = "no entropy"; },
       "unable to generate the invoke key: no entropy",
       {"random_bytes"}},
      {"no context thread",
       [](Harness& h) {
         h.context_error = "unable to create thread with 8MiB stack: Resource unavailable";
       },
       "unable to create thread with 8MiB stack: Resource unavailable",
       {"random_bytes", "build_context"}},
      {"application not built",
       [](Harness& h) { h.platform.build_error = "cannot open display"; },
       "error while building Tavrolinde: cannot open display",
       {"random_bytes", "build_context", "build_application"}},
      {"start URL does not parse", [&](Harness& h) { h.context.config.board_url = bad_url; },
       "valid app url: " + url::parse(bad_url).error().message, ran},
      // No engine: no window either. The tray comes after the window: a window or web view
      // failure leaves no tray behind.
      {"no web view runtime",
       [](Harness& h) { h.platform.runtime_error = "WebView2 Runtime is not installed"; },
       "Failed to setup app: WebView2 Runtime is not installed",
       with(ran, {"check_webview_runtime"})},
      {"no window", [](Harness& h) { h.platform.window_error = "window class not registered"; },
       "Failed to setup app: window class not registered",
       with(ran, {"check_webview_runtime", "create_window"})},
      {"no web view",
       [](Harness& h) { h.platform.webview_error = "cannot create the web view: timed out"; },
       "Failed to setup app: cannot create the web view: timed out",
       with(ran, {"check_webview_runtime", "create_window", "create_webview"})},
      {"no tray", [](Harness& h) { h.platform.tray_error = "no notification area"; },
       "Failed to setup app: no notification area", started},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    c.arrange(h);
    EXPECT_THROW(h.run(), Terminated);
    EXPECT_EQ(h.errors, std::vector<std::string>{c.message});
    EXPECT_EQ(h.platform.log, c.log);
  }
}

// The application context is built on a thread of the platform's with an 8 MiB stack
// reservation; when the platform cannot make one, start-up fails with the system's words.
TEST(Shell, BuildsTheContextOnAThreadWithAnEightMebibyteStack) {
  FakePlatform platform;
  auto built = config::build_app_context_on_startup_thread(platform);
  ASSERT_TRUE(built);
  EXPECT_EQ((*built)->config.product_name, "Tavrolinde");
  EXPECT_EQ(platform.log, (Log{"run_on_own_thread 8388608"}));

  platform.thread_error = "Resource temporarily unavailable";
  auto failed = config::build_app_context_on_startup_thread(platform);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message,
            "unable to create thread with 8MiB stack: Resource temporarily unavailable");
}

#ifndef NDEBUG
// A debug build ends at a UI-thread-only platform call made from another thread.
TEST(UiThreadDeathTest, ACallOffTheUiThreadEndsADebugBuild) {
  EXPECT_DEATH(
      {
        platform::UiThread::bind();
        platform::UiThread::expect("WebView::reload");  // the UI thread: nothing happens
        std::thread([] { platform::UiThread::expect("WebView::reload"); }).join();
      },
      "WebView::reload called off the UI thread");
}
#endif

}  // namespace
}  // namespace tavrolinde::shell
