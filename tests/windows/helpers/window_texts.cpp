// Test helper run under Wine: prints the top-level windows whose title is the argument, with
// every child window, one per line as JSON, so a test can read a dialog's texts back:
//   {"hwnd": 1234, "parent": 0, "class": "#32770", "text": "Error", "style": 123, "visible": true,
//    ..., "client": [w, h], "rect": [l, t, r, b], "work_area": [l, t, r, b] (of its monitor)}
// With "--click <title> <button text>" it clicks that button (BM_CLICK) instead; with
// "--close <title>" it asks the window to close (WM_CLOSE, as the task bar does); with
// "--minimize <title>" it minimises it; with "--resize <title> <width> <height>" it asks for that
// outer size; with "--move <title> <x> <y>" it moves it there; with "--broadcast <message name>"
// it broadcasts that registered message; with "--menus" it prints the pop-up menus on screen
// (untitled windows of the menu class).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

std::string json_string(const std::string& text) {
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

// A top-level window's title, read without sending it a message (its thread may be busy).
std::wstring title(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

// A control's text: WM_GETTEXT reaches controls of other processes, unlike GetWindowText;
// a busy window gets two seconds.
std::wstring window_text(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length))
    return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                           SMTO_ABORTIFHUNG, 2000, &got)) {
    return {};
  }
  text.resize(static_cast<std::size_t>(got));
  return text;
}

std::wstring class_name(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

void print(HWND window, HWND parent, const std::wstring& text) {
  RECT client{};
  GetClientRect(window, &client);
  RECT outer{};
  GetWindowRect(window, &outer);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  std::printf(
      "{\"hwnd\": %llu, \"parent\": %llu, \"class\": %s, \"text\": %s, \"style\": %lu, "
      "\"visible\": %s, \"iconic\": %s, \"foreground\": %s, \"client\": [%ld, %ld], "
      "\"rect\": [%ld, %ld, %ld, %ld], \"work_area\": [%ld, %ld, %ld, %ld]}\n",
      static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)),
      static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(parent)),
      json_string(utf8(class_name(window))).c_str(), json_string(utf8(text)).c_str(),
      static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE)),
      IsWindowVisible(window) ? "true" : "false", IsIconic(window) ? "true" : "false",
      GetForegroundWindow() == window ? "true" : "false", client.right, client.bottom, outer.left,
      outer.top, outer.right, outer.bottom, work.left, work.top, work.right, work.bottom);
}

struct Search {
  std::wstring title;
  std::wstring button;  // empty: print
  std::wstring action;  // "close", "minimize" or "resize" for the top-level window
  int width = 0;
  int height = 0;
  int found = 0;
};

BOOL CALLBACK on_child(HWND child, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  if (search->button.empty()) {
    print(child, GetParent(child), window_text(child));
  } else if (class_name(child) == L"Button" && window_text(child) == search->button) {
    PostMessageW(child, BM_CLICK, 0, 0);
    ++search->found;
  }
  return TRUE;
}

BOOL CALLBACK on_top_level(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  if (search->action == L"menus") {
    if (class_name(window) == L"#32768" && IsWindowVisible(window)) {
      ++search->found;
      print(window, nullptr, title(window));
    }
    return TRUE;
  }
  if (title(window) != search->title) return TRUE;
  if (search->action == L"close") {
    PostMessageW(window, WM_CLOSE, 0, 0);
    ++search->found;
    return TRUE;
  }
  if (search->action == L"move") {
    SetWindowPos(window, nullptr, search->width, search->height, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ++search->found;
    return TRUE;
  }
  if (search->action == L"resize") {
    SetWindowPos(window, nullptr, 0, 0, search->width, search->height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ++search->found;
    return TRUE;
  }
  if (search->action == L"minimize") {
    ShowWindowAsync(window, SW_MINIMIZE);
    ++search->found;
    return TRUE;
  }
  if (search->button.empty()) {
    ++search->found;
    print(window, nullptr, title(window));
  }
  EnumChildWindows(window, on_child, data);
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Search search;
  if (argc == 2 && std::wstring(argv[1]) != L"--menus") {
    search.title = argv[1];
  } else if (argc == 4 && std::wstring(argv[1]) == L"--click") {
    search.title = argv[2];
    search.button = argv[3];
  } else if (argc == 2 && std::wstring(argv[1]) == L"--menus") {
    search.action = L"menus";
  } else if (argc == 3 && std::wstring(argv[1]) == L"--broadcast") {
    // A registered message to every top-level window (as Explorer sends "TaskbarCreated").
    UINT message = RegisterWindowMessageW(argv[2]);
    return message != 0 && PostMessageW(HWND_BROADCAST, message, 0, 0) ? 0 : 1;
  } else if (argc == 5 &&
             (std::wstring(argv[1]) == L"--resize" || std::wstring(argv[1]) == L"--move")) {
    search.action = std::wstring(argv[1]).substr(2);
    search.title = argv[2];
    search.width = _wtoi(argv[3]);
    search.height = _wtoi(argv[4]);
  } else if (argc == 3 &&
             (std::wstring(argv[1]) == L"--close" || std::wstring(argv[1]) == L"--minimize")) {
    search.action = std::wstring(argv[1]).substr(2);
    search.title = argv[2];
  } else {
    std::fprintf(stderr,
                 "usage: window_texts <title> | --click <title> <button text> | --close <title> | "
                 "--minimize <title> | --resize <title> <width> <height> | --move <title> <x> <y> "
                 "| --broadcast <message> | "
                 "--menus\n");
    return 2;
  }
  EnumWindows(on_top_level, reinterpret_cast<LPARAM>(&search));
  std::fflush(stdout);
  return search.found > 0 ? 0 : 1;
}
