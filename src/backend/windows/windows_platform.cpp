/*
 * Brings up and serves the Windows side of the shell. build_application runs first and leaves two
 * members behind: loop_, whose presence means the application is built, and runtime_, the result
 * of the search for WebView2. The factories for windows and web views check these before they
 * start, and a web view also needs a window made by this same backend. System functions that may
 * be absent are looked up at run time, with a fallback or an error when the lookup finds nothing.
 * Toasts take a separate path, where show and run_toast_thread both send failures through report
 * to one rate-limited line.
 */
#include "backend/windows/windows_platform.hpp"

#include <cstdio>

#include "backend/callback_barrier.hpp"
#include "backend/windows/abi/winrt_toast.hpp"
#include "backend/windows/dpi.hpp"
#include "backend/windows/missing_runtime_dialog.hpp"
#include "backend/windows/system_function.hpp"
#include "backend/windows/text.hpp"
#include "backend/windows/toast_shower.hpp"
#include "backend/windows/unique_handle.hpp"
#include "backend/windows/webview2_view.hpp"
#include "backend/windows/win32.hpp"
#include "backend/windows/win32_tray.hpp"
#include "backend/windows/win32_window.hpp"
#include "core/bridge/scripts.hpp"
#include "core/notification/toast_xml.hpp"
#include "core/platform/ui_thread.hpp"
#include "tavrolinde/build_settings.hpp"

namespace tavrolinde::backend::windows {
namespace {
// Shared by check_webview_runtime and create_webview, so both fail with the same text whichever is
// reached first.
constexpr char missing_runtime[] = "the WebView2 Runtime is not installed for this user";

// The identity the installer registers (and names on the Start-menu shortcut), set before any
// window exists: a copy started from Explorer or the installer's last page then groups with the
// pinned shortcut on the taskbar. Not fatal: without it the program only groups apart.
void set_application_identity() {
  // The lookup runs once, on the first call, and its result is kept, a null one included.
  static const auto set_identity = system_function<abi::SetCurrentProcessExplicitAppUserModelIDFn>(
      L"shell32.dll", "SetCurrentProcessExplicitAppUserModelID");
  if (!set_identity) return;  // before Windows 7
  if (HRESULT hr = set_identity(to_wide(build::app_id).c_str()); FAILED(hr)) {
    std::fprintf(stderr, "Cannot set the application identity: %s\n", hresult_text(hr).c_str());
  }
}
}  // namespace

// Members are destroyed after this body has run, so without the explicit reset the loop would
// outlive COM on this thread. The destructor belongs on the thread that ran build_application,
// because CoUninitialize acts on the calling thread.
WindowsPlatform::~WindowsPlatform() {
  loop_.reset();
  if (com_initialised_) CoUninitialize();
}

Result<void> WindowsPlatform::build_application() {
  // A second call after a successful build changes nothing and still succeeds.
  if (loop_) return {};
  // WebView2 objects live in a single-threaded apartment on the UI thread.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // RPC_E_CHANGED_MODE says the thread already has the other apartment model. The build goes on,
  // but that call took no reference on COM.
  if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) return fail_hresult("cannot initialise COM", hr);
  // S_FALSE, for a thread already initialised in this mode, counts as success here, and it too
  // must be balanced by CoUninitialize. After RPC_E_CHANGED_MODE the flag stays false, so the
  // destructor leaves the other owner's initialisation alone.
  com_initialised_ = SUCCEEDED(hr);
  set_application_identity();
  declare_dpi_awareness();
  auto loop = Win32EventLoop::create();
  if (!loop) return Unexpected{loop.error()};
  loop_ = std::move(*loop);
  // runtime_ holds a value from here on even when no runtime was found; version() tells the two
  // cases apart.
  runtime_ = WebView2Runtime::discover();
  return {};
}

// Call it after build_application has succeeded: before that loop_ is null and there is no loop to
// refer to.
EventLoop& WindowsPlatform::event_loop() {
  return *loop_;
}

Result<std::unique_ptr<Window>> WindowsPlatform::create_window(const WindowOptions& options) {
  platform::UiThread::expect("Platform::create_window");
  if (!loop_) return fail("the application is not built");
  auto window = Win32Window::create(options);
  if (!window) return Unexpected{window.error()};
  return std::unique_ptr<Window>(std::move(*window));
}

Result<void> WindowsPlatform::check_webview_runtime() {
  if (!runtime_) return fail("the application is not built");
  // The dialog is shown here and not in create_webview, which returns the same error without one.
  if (!runtime_->version()) {
    show_missing_runtime_dialog();
    return fail(missing_runtime);
  }
  return {};
}

Result<std::unique_ptr<WebView>> WindowsPlatform::create_webview(Window& window,
                                                                 const WebViewOptions& options,
                                                                 WebViewEvents& events) {
  platform::UiThread::expect("Platform::create_webview");
  if (!loop_ || !runtime_) return fail("the application is not built");
  // The cast gives null for a Window of another implementation, which is refused as an error
  // before the runtime is looked at.
  auto* win32_window = dynamic_cast<Win32Window*>(&window);
  if (!win32_window) return fail("the web view needs a window of this backend");
  if (!runtime_->version()) return fail(missing_runtime);
  auto web_view = WebView2View::create(*win32_window, *runtime_, options, events, *loop_);
  if (!web_view) return Unexpected{web_view.error()};
  return std::unique_ptr<WebView>(std::move(*web_view));
}

Result<std::unique_ptr<Tray>> WindowsPlatform::create_tray(
    const TrayOptions& options, std::function<void(std::string_view)> on_menu_item) {
  platform::UiThread::expect("Platform::create_tray");
  auto tray = Win32Tray::create(options, std::move(on_menu_item));
  if (!tray) return Unexpected{tray.error()};
  return std::unique_ptr<Tray>(std::move(*tray));
}

// Calls answer once, on this thread, before returning. When the owner window is gone it returns
// without calling answer at all, so a caller must not wait for a reply that may not come.
void WindowsPlatform::ask(Window& owner, const platform::Question& question,
                          std::function<void(platform::Answer)> answer) {
  platform::UiThread::expect("Platform::ask");
  auto* win32_window = dynamic_cast<Win32Window*>(&owner);
  HWND parent = win32_window ? win32_window->handle() : nullptr;
  if (!parent || !IsWindow(parent)) return;  // the window is gone: nobody to ask
  // The dialog configuration stores bare pointers, so these four strings have to stay alive until
  // the dialog has closed.
  const std::wstring title = to_wide(question.title);
  const std::wstring message = to_wide(question.message);
  const std::wstring accept = to_wide(question.accept_label);
  const std::wstring refuse = to_wide(question.refuse_label);
  // The ids keep clear of the system's own button ids. Escape or the close button reports IDCANCEL
  // (2), which is not 100 and therefore ends as a refusal.
  constexpr int accept_id = 100;
  constexpr int refuse_id = 101;
  const TASKDIALOG_BUTTON buttons[] = {{accept_id, accept.c_str()}, {refuse_id, refuse.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = parent;
  config.hInstance = GetModuleHandleW(nullptr);
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszContent = message.c_str();
  config.cButtons = 2;
  config.pButtons = buttons;
  // Enter accepts unless the user has moved the focus to the other button.
  config.nDefaultButton = accept_id;

  using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  // Older common controls libraries do not export this function, and importing it directly would
  // keep the program from starting with them.
  const auto task_dialog =
      system_function<TaskDialogIndirectFn>(L"comctl32.dll", "TaskDialogIndirect");
  int pressed = 0;
  if (!task_dialog || FAILED(task_dialog(&config, &pressed, nullptr, nullptr))) {
    // A message box has fixed Yes and No buttons, so the labels move into the text: "Open" and
    // "Cancel" become "Yes: Open" and "No: Cancel".
    const std::wstring text = message + L"\n\n" + L"Yes: " + accept + L"\nNo: " + refuse;
    // A message box that cannot be shown returns 0, which is not IDYES, so that failure counts as
    // a refusal.
    pressed = MessageBoxW(parent, text.c_str(), title.c_str(), MB_YESNO | MB_ICONWARNING) == IDYES
                  ? accept_id
                  : refuse_id;
  }
  answer(pressed == accept_id ? platform::Answer::accept : platform::Answer::refuse);
}

Result<void> WindowsPlatform::launch_default_handler(std::string_view url) {
  // The URL is one argument to the shell's default verb: no command interpreter, no wait.
  // A failure shows nothing to the user (no error box, no "open with" choice).
  std::wstring target = to_wide(url);
  // The zeroed fields matter: a null verb selects the default one, and null parameters mean
  // nothing is passed beside the target.
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return fail_last_error("cannot open " + std::string(url));
  return {};
}

// Blocks the caller until work has finished. The result tells whether the thread could be started,
// not how the work went.
Result<void> WindowsPlatform::run_on_own_thread(std::size_t stack_bytes,
                                                const std::function<void()>& work) {
  // The size is the stack's reservation, as the linker's /STACK figure would be.
  UniqueKernelHandle thread(CreateThread(
      nullptr, stack_bytes,
      [](void* argument) -> DWORD {
        backend::guard_void(
            [argument] { (*static_cast<const std::function<void()>*>(argument))(); });
        return 0;
      },
      const_cast<std::function<void()>*>(&work), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread) return fail(last_error_text(GetLastError()));
  // The thread holds a pointer to the caller's function object, so returning before it ends would
  // leave that pointer dangling. The waiting thread dispatches no window messages meanwhile.
  WaitForSingleObject(thread.get(), INFINITE);
  return {};
}

Result<void> WindowsPlatform::random_bytes(std::span<std::uint8_t> out) {
  static const auto process_prng =
      system_function<abi::ProcessPrngFn>(L"bcryptprimitives.dll", "ProcessPrng");
  if (process_prng) {
    process_prng(out.data(), out.size());  // documented never to fail
    return {};
  }
  // Systems without ProcessPrng: the system-preferred generator of the same library family
  // (bcrypt.dll is no Known DLL, so it is looked up in the system folder, not imported).
  static const auto gen_random =
      system_function<decltype(&::BCryptGenRandom)>(L"bcrypt.dll", "BCryptGenRandom");
  if (!gen_random) return fail("the system's random source is unavailable");
  // The null algorithm handle is required together with the system-preferred flag.
  NTSTATUS status = gen_random(nullptr, out.data(), static_cast<ULONG>(out.size()),
                               BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status != 0)
    return fail("the system's random source failed (status " + std::to_string(status) + ")");
  return {};
}

Result<std::string> WindowsPlatform::executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A path that does not fit is cut and the returned length equals the buffer size, so only a
    // smaller length proves the path complete. The buffer grows from 260 to 520, 1040 and so on up
    // to 33280, where the next check gives up.
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // The bare system text: a notify request fails with it as it stands.
    if (length == 0) return fail(last_error_text(GetLastError()));
    if (length < path.size()) {
      path.resize(length);
      return to_utf8(path);
    }
    if (path.size() >= 32768) return fail(last_error_text(GetLastError()));
    path.resize(path.size() * 2);
  }
}

Result<std::string> WindowsPlatform::user_data_root() {
  // The shell allocates the path and leaves freeing it to the caller, even after a failure, so the
  // holder exists before the call.
  CoTaskString folder;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, folder.put());
  if (FAILED(hr) || !folder)
    return fail_hresult("cannot find the local application data folder", hr);
  return to_utf8(folder.get());
}

std::string WindowsPlatform::ui_language() {
  // The user's user-interface language as a locale name; neutral names ("de") allowed.
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  // The system reports a bare language id, and adding the default sort order makes it the locale
  // id this call expects. A result of 0 is failure and leads to an empty string.
  if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                       LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES) > 0) {
    return to_utf8(name);
  }
  return {};
}

std::optional<std::string> WindowsPlatform::environment_variable(std::string_view name) {
  std::wstring wide_name = to_wide(name);
  DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    // Keeps an absent variable (no value) apart from one that is set but empty.
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  // The first call counts the terminator and the second does not: for "abc" they return 4 and 3,
  // so the resize drops the extra character. An empty variable gives 1, then 0.
  value.resize(GetEnvironmentVariableW(wide_name.c_str(), value.data(), size));
  return to_utf8(value);
}

std::shared_ptr<platform::ToastPresenter> WindowsPlatform::toast_presenter() {
  // One presenter serves the whole process, so its rate limit covers the toasts of all callers
  // together.
  static const auto presenter = std::make_shared<WindowsToastPresenter>();
  return presenter;
}

ScriptPlatform WindowsPlatform::script_platform() const {
  return bridge::webview2_script_platform();
}

// The line's sink captures this and reads detail_, so the presenter has to stay at one address.
// The line arrives as a view without a terminator, hence the explicit length in the format.
WindowsToastPresenter::WindowsToastPresenter()
    : line_(std::string(failure_line), failure_line_interval, [this](std::string_view line) {
        // Called by report() with mutex_ held, so detail_ is the failure this line is for.
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(line.size()), line.data(),
                     detail_.c_str());
        std::fflush(stderr);
      }) {}

void WindowsToastPresenter::run_toast_thread(const std::function<void()>& thread_body) {
  // Declared before the body runs so that it spans the whole of it. If joining the apartment
  // fails, the failure is reported and the body still runs.
  MultithreadedApartment apartment;
  if (FAILED(apartment.result())) report({"CoInitializeEx(multithreaded)", apartment.result()});
  thread_body();
}

void WindowsToastPresenter::show(platform::PreparedToast toast) {
  const std::string xml = notification::toast_xml(toast, windows_major_version());
  // A toast without an identity of its own is shown under the fallback one.
  const std::string identity =
      toast.app_identity ? *toast.app_identity : std::string(notification::fallback_toast_identity);
  const ToastOutcome outcome = show_toast_document(xml, identity);
  if (!outcome.shown()) report(outcome);
}

void WindowsToastPresenter::report(ToastOutcome failure) {
  // The lock covers both the text and the call that may print it; otherwise another thread could
  // replace detail_ in between. The sink must not call report, since this mutex cannot be locked
  // twice by one thread. A failure whose line is held back still overwrites detail_.
  std::lock_guard lock(mutex_);
  detail_ = std::string(failure.failed_step) + " failed: " + hresult_text(failure.result);
  line_.report();
}

}  // namespace tavrolinde::backend::windows
