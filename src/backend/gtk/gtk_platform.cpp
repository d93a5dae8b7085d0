/*
 * Ties the platform interface to GTK, GLib and plain Linux calls. build_application has to succeed
 * before a window or tray can be created, and a web view needs one of this backend's own windows.
 * The web view and the tray both work from the path runtime_folder_ gives, and the web view also
 * needs the folder holding the navigation guard module. Failures mostly travel back as Result
 * values, each step handing on the error of the one below it. Questions to the user are answered
 * later, from the dialog's response signal.
 */
#include "backend/gtk/gtk_platform.hpp"

#include <gtk/gtk.h>
#include <limits.h>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "backend/callback_barrier.hpp"
#include "backend/gtk/glib_handles.hpp"
#include "backend/gtk/gtk_main_window.hpp"
#include "backend/gtk/indicator_tray.hpp"
#include "backend/gtk/webkit_view.hpp"
#include "core/bridge/scripts.hpp"
#include "core/platform/ui_thread.hpp"

namespace tavrolinde::backend::gtk {

// Cuts the encoding and modifier off a locale name and turns underscores into hyphens:
// "de_AT.UTF-8" is cut at index 5 to "de_AT" and becomes "de-AT". Without "." or "@" the whole
// name is kept. "C.UTF-8" is cut to "C", which names no language, so the result is empty.
std::string locale_to_language_tag(std::string_view locale) {
  const std::size_t end = locale.find_first_of(".@");
  std::string tag(locale.substr(0, end));
  if (tag.empty() || tag == "C" || tag == "POSIX") return {};
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

// Members are initialised in the order the class declares them, so identity_ has to be declared
// ahead of the two that read it here.
GtkPlatform::GtkPlatform(AppIdentity identity)
    : identity_(std::move(identity)),
      runtime_folder_(identity_.identifier),
      presenter_(std::make_shared<NotificationPresenter>(identity_.product_name)) {}

GtkPlatform::~GtkPlatform() = default;

Result<void> GtkPlatform::build_application() {
  // A repeated call does nothing. The flag is set only after GTK has started, so a failed call can
  // be made again.
  if (gtk_ready_) return {};
  // The program name is the application identifier: it becomes the X11 window class and the
  // Wayland application id, by which desktops match the window with its desktop entry.
  g_set_prgname(identity_.identifier.c_str());
  g_set_application_name(identity_.product_name.c_str());
  // gtk_init would end the process when no display opens; this form returns, so the caller gets an
  // error. The two variables are read only for its text.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    return fail(std::string("cannot open display: ") +
                (wayland ? wayland : (display ? display : "none set")));
  }
  gtk_ready_ = true;
  return {};
}

Result<std::unique_ptr<platform::Window>> GtkPlatform::create_window(
    const platform::WindowOptions& options) {
  platform::UiThread::expect("Platform::create_window");
  if (!gtk_ready_) return fail("the application is not built");
  auto window = GtkMainWindow::create(options);
  if (!window) return Unexpected{window.error()};
  return std::unique_ptr<platform::Window>(std::move(*window));
}

// Looks for the guard module exactly as create_webview does, so a missing module is reported
// before any view is built.
Result<void> GtkPlatform::check_webview_runtime() {
  auto extensions = extension_folder();
  if (!extensions) return Unexpected{extensions.error()};
  return {};
}

Result<std::unique_ptr<platform::WebView>> GtkPlatform::create_webview(
    platform::Window& window, const platform::WebViewOptions& options,
    platform::WebViewEvents& events) {
  platform::UiThread::expect("Platform::create_webview");
  auto* main_window = dynamic_cast<GtkMainWindow*>(&window);
  if (!main_window) return fail("the window does not belong to this platform");
  auto folder = runtime_folder_.path();
  if (!folder) return Unexpected{folder.error()};
  auto extensions = extension_folder();
  if (!extensions) return Unexpected{extensions.error()};
  auto view = WebKitView::create(*main_window, options, events, identity_, {*folder, *extensions});
  if (!view) return Unexpected{view.error()};
  return std::unique_ptr<platform::WebView>(std::move(*view));
}

Result<std::unique_ptr<platform::Tray>> GtkPlatform::create_tray(
    const platform::TrayOptions& options,
    std::function<void(std::string_view item_id)> on_menu_item) {
  platform::UiThread::expect("Platform::create_tray");
  if (!gtk_ready_) return fail("the application is not built");
  auto folder = runtime_folder_.path();
  if (!folder) return Unexpected{folder.error()};
  auto tray = IndicatorTray::create(options, std::move(on_menu_item), identity_, *folder);
  if (!tray) return Unexpected{tray.error()};
  return std::unique_ptr<platform::Tray>(std::move(*tray));
}

// Returns the folder, not the module's path. The first candidate holding the module as a regular
// file wins: for a program in /opt/app/bin, /opt/app/bin/web-extensions is tried before the folder
// configured at build time.
Result<std::string> GtkPlatform::extension_folder() {
  auto program = executable_path();
  if (!program) return Unexpected{program.error()};
  GCharPtr program_folder(g_path_get_dirname(program->c_str()));
  const std::string candidates[] = {
      std::string(program_folder.get()) + "/web-extensions",
      std::string(program_folder.get()) + "/" + TAVROLINDE_WEB_EXTENSION_DIR_FROM_BINDIR,
  };
  for (const std::string& folder : candidates) {
    const std::string module = folder + "/" + TAVROLINDE_WEB_EXTENSION_FILE;
    if (g_file_test(module.c_str(), G_FILE_TEST_IS_REGULAR)) return folder;
  }
  return fail(std::string("the navigation guard module ") + TAVROLINDE_WEB_EXTENSION_FILE +
              " is missing (looked in " + candidates[0] + " and " + candidates[1] + ")");
}

namespace {
// Owned by the dialog (its object data): freed with it, answered or not.
struct PendingQuestion {
  // Emptied by the first response, so it runs at most once. If the dialog goes away with its
  // parent window, it is freed without being called.
  std::function<void(platform::Answer)> answer;
};

void handle_question_response(GtkDialog* dialog, gint response, gpointer data) {
  guard_void([&] {
    // The answer is moved out first because destroying the dialog deletes the object it lives in.
    auto answer = std::exchange(static_cast<PendingQuestion*>(data)->answer, nullptr);
    gtk_widget_destroy(GTK_WIDGET(dialog));  // frees `data`
    // Closing the dialog (any response but the first button's) answers with the second.
    if (answer) {
      // Only the accept button accepts. Closing the dialog from its title bar arrives as
      // GTK_RESPONSE_DELETE_EVENT and so refuses.
      answer(response == GTK_RESPONSE_ACCEPT ? platform::Answer::accept : platform::Answer::refuse);
    }
  });
}
}  // namespace

// Returns as soon as the dialog is shown. When the owner has no live GTK window, the answer is
// dropped uncalled.
void GtkPlatform::ask(platform::Window& owner, const platform::Question& question,
                      std::function<void(platform::Answer)> answer) {
  platform::UiThread::expect("Platform::ask");
  auto* main_window = dynamic_cast<GtkMainWindow*>(&owner);
  GtkWindow* parent = main_window ? main_window->gtk_window() : nullptr;
  if (!parent) return;  // the window is gone: nobody to ask
  // The "%s" format keeps a percent sign in the message from being read as a conversion.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), question.refuse_label.c_str(), GTK_RESPONSE_REJECT,
                         question.accept_label.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  auto* pending = new PendingQuestion{std::move(answer)};
  g_object_set_data_full(G_OBJECT(dialog), "tavrolinde-question", pending,
                         [](gpointer data) { delete static_cast<PendingQuestion*>(data); });
  // Connected directly because the connection object from connect_signal would disconnect the
  // handler at the end of this method. The handler therefore brings its own exception barrier.
  g_signal_connect(dialog, "response", G_CALLBACK(handle_question_response), pending);
  gtk_widget_show(dialog);
}

Result<void> GtkPlatform::launch_default_handler(std::string_view url) {
  // GIO finds the handler for the scheme and starts it with the URL as one argument of its own
  // command line (no shell), without waiting for it.
  GObjectRef<GAppLaunchContext> context;
  if (GdkDisplay* display = gtk_ready_ ? gdk_display_get_default() : nullptr) {
    context = GObjectRef<GAppLaunchContext>::adopt(
        G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
  }
  // A string_view need not end in a null character, which GIO's C string needs.
  const std::string uri(url);
  ErrorSlot error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), context.get(), error.out())) {
    return fail(error.message());
  }
  return {};
}

platform::ScriptPlatform GtkPlatform::script_platform() const {
  return bridge::webkit_script_platform();
}

// Blocks until the work is done, which is why the thread can use the caller's function object
// through a bare pointer. Success means the thread ran; an exception inside the work stops at the
// barrier and is not reported here.
Result<void> GtkPlatform::run_on_own_thread(std::size_t stack_bytes,
                                            const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // The pthread calls return their error number instead of setting errno. A stack size the system
  // rejects, such as one below its minimum, skips thread creation.
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (error == 0) {
    error = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
          backend::guard_void(
              [argument] { (*static_cast<const std::function<void()>*>(argument))(); });
          return nullptr;
        },
        const_cast<std::function<void()>*>(&work));
  }
  pthread_attr_destroy(&attributes);
  if (error != 0) return fail(std::strerror(error));
  pthread_join(thread, nullptr);
  return {};
}

// getrandom may deliver less than asked: if 1000 bytes are wanted and 256 arrive, the next round
// asks for 744 at offset 256. A signal before any byte arrives only repeats the call. An empty
// span succeeds at once.
Result<void> GtkPlatform::random_bytes(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("getrandom: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

Result<std::string> GtkPlatform::executable_path() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length < 0) return fail(std::string("/proc/self/exe: ") + std::strerror(errno));
  // readlink cuts a long path silently and adds no terminator, so a completely filled buffer may
  // hold a truncated path and is refused.
  if (static_cast<std::size_t>(length) >= sizeof buffer) {
    return fail("/proc/self/exe: path too long");
  }
  return std::string(buffer, static_cast<std::size_t>(length));
}

Result<std::string> GtkPlatform::user_data_root() {
  // $XDG_DATA_HOME, or ~/.local/share when it is unset.
  const char* folder = g_get_user_data_dir();
  if (!folder || !*folder) return fail("the user data folder is unknown");
  return std::string(folder);
}

std::string GtkPlatform::ui_language() {
  // GLib lists the names by preference and ends with "C", so without a configured locale the
  // result is empty.
  const char* const* names = g_get_language_names();
  return names && names[0] ? locale_to_language_tag(names[0]) : std::string();
}

// A variable set to nothing gives an empty string, while an unset one gives no value.
std::optional<std::string> GtkPlatform::environment_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

platform::GpuAvailability GtkPlatform::gpu_availability() {
  const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  // Unset, empty, "0" and "false" leave the decision to the device check below; other values, such
  // as "1", force software rendering.
  if (forced && *forced && std::string_view(forced) != "0" && std::string_view(forced) != "false") {
    return platform::GpuAvailability::software_only;
  }
  // The error-code forms throw nothing; a folder that cannot be read counts as no GPU.
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/dev/dri", error), end; !error && entry != end;
       entry.increment(error)) {
    const std::filesystem::path& path = entry->path();
    // With card0 and renderD128 present, card0 is passed over and renderD128 counts only if this
    // user may both read and write it.
    if (path.filename().string().starts_with("renderD") && access(path.c_str(), R_OK | W_OK) == 0) {
      return platform::GpuAvailability::hardware;
    }
  }
  return platform::GpuAvailability::software_only;
}

}  // namespace tavrolinde::backend::gtk
