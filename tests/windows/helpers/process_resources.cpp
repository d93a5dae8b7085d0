// Test helper run under Wine: prints what a running process holds, as one JSON line:
//   {"pid": 32, "handles": 210, "gdi": 41, "user": 17, "threads": 9, "windows": 6}
// for the first process whose executable name is the argument (e.g. tavrolinde-desktop.exe).
// "handles" counts the process's entries in the system's handle table (Wine answers
// GetProcessHandleCount with 0; that call is the fallback when the table cannot be read).
// "gdi" and "user" are GetGuiResources' counts, null where the call fails. Wine has no such
// count; for GDI objects it keeps the table Windows also maps into every process (the PEB's
// GdiSharedHandleTable), one per process and without owners, so "gdi" is then the used entries
// of the process's own table (read with ReadProcessMemory; stock objects included). "windows"
// counts the process's windows, top-level, child and message-only, a USER-object figure that
// does not depend on GetGuiResources. Exits 2 when no such process runs, 3 when it
// cannot be opened.
#include <windows.h>
// These two need windows.h first.
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Closes a handle when it leaves scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

DWORD find_process(const wchar_t* name) {
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (_wcsicmp(entry.szExeFile, name) == 0) return entry.th32ProcessID;
  }
  return 0;
}

int count_threads(DWORD pid) {
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot.valid()) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int threads = 0;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more;
       more = Thread32Next(snapshot.get(), &entry)) {
    threads += entry.th32OwnerProcessID == pid;
  }
  return threads;
}

struct WindowCount {
  DWORD pid;
  int windows;
};

BOOL CALLBACK count_child(HWND window, LPARAM data) {
  auto* count = reinterpret_cast<WindowCount*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  count->windows += owner == count->pid;
  return TRUE;
}

BOOL CALLBACK count_top(HWND window, LPARAM data) {
  count_child(window, data);
  EnumChildWindows(window, &count_child, data);  // every descendant, not only direct children
  return TRUE;
}

// Message-only windows are not top-level windows to EnumWindows: they are children of
// HWND_MESSAGE and found with FindWindowEx.
void count_message_windows(WindowCount& count) {
  for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); window;
       window = FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr)) {
    count_child(window, reinterpret_cast<LPARAM>(&count));
  }
}

// NtQuerySystemInformation's SystemExtendedHandleInformation (64), declared here: the SDK's
// headers do not carry it.
struct ExtendedHandleEntry {
  PVOID object;
  ULONG_PTR process_id;
  ULONG_PTR handle_value;
  ULONG granted_access;
  USHORT creator_back_trace_index;
  USHORT object_type_index;
  ULONG handle_attributes;
  ULONG reserved;
};
struct ExtendedHandleInformation {
  ULONG_PTR count;
  ULONG_PTR reserved;
  ExtendedHandleEntry handles[1];
};
constexpr auto system_extended_handle_information = static_cast<SYSTEM_INFORMATION_CLASS>(64);
constexpr NTSTATUS status_info_length_mismatch = static_cast<NTSTATUS>(0xC0000004L);

// The process's handles in the system's table; -1 when the table cannot be read.
long long table_handles(DWORD pid) {
  std::vector<unsigned char> buffer(1 << 20);
  for (int attempt = 0; attempt < 8; ++attempt) {  // the table may grow between attempts
    ULONG needed = 0;
    NTSTATUS status = NtQuerySystemInformation(system_extended_handle_information, buffer.data(),
                                               static_cast<ULONG>(buffer.size()), &needed);
    if (status == status_info_length_mismatch) {
      buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096));
      continue;
    }
    if (status < 0) return -1;
    const auto* table = reinterpret_cast<const ExtendedHandleInformation*>(buffer.data());
    long long count = 0;
    for (ULONG_PTR i = 0; i < table->count; ++i) count += table->handles[i].process_id == pid;
    return count;
  }
  return -1;
}

// One entry of the GDI handle table (x64 layout; Type 0 is a free entry).
struct GdiEntry {
  ULONG64 object;
  USHORT process_id;
  USHORT count;
  USHORT unique;
  UCHAR type;
  UCHAR flags;
  ULONG64 user_pointer;
};
constexpr std::size_t peb_gdi_table_offset = 0xF8;  // PEB.GdiSharedHandleTable on x64
constexpr std::size_t gdi_table_entries = 0x10000;

// Used entries of the process's GDI table: those it owns where entries carry an owner
// (Windows' table is shared by the session), every used one where none does (Wine's is the
// process's own). -1 when the table cannot be read.
long long gdi_table_objects(HANDLE process, DWORD pid) {
  PROCESS_BASIC_INFORMATION basic{};
  if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) <
      0)
    return -1;
  ULONG64 table = 0;
  if (!ReadProcessMemory(process,
                         reinterpret_cast<const char*>(basic.PebBaseAddress) + peb_gdi_table_offset,
                         &table, sizeof table, nullptr) ||
      !table)
    return -1;
  std::vector<GdiEntry> entries(gdi_table_entries);
  std::size_t read = 0;
  constexpr std::size_t chunk = 4096;  // a shorter table ends at the first unreadable chunk
  while (read < entries.size() &&
         ReadProcessMemory(process, reinterpret_cast<const void*>(table + read * sizeof(GdiEntry)),
                           entries.data() + read, chunk * sizeof(GdiEntry), nullptr)) {
    read += chunk;
  }
  long long used = 0;
  long long owned = 0;
  for (std::size_t i = 0; i < read; ++i) {
    used += entries[i].type != 0;
    owned += entries[i].type != 0 && entries[i].process_id == (pid & 0xffff);
  }
  return read == 0 ? -1 : (owned > 0 ? owned : used);
}

std::string gui_count(HANDLE process, DWORD kind) {
  SetLastError(ERROR_SUCCESS);
  DWORD value = GetGuiResources(process, kind);
  if (value == 0 && GetLastError() != ERROR_SUCCESS) return "null";
  return std::to_string(value);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: process_resources <executable name>\n");
    return 1;
  }
  const DWORD pid = find_process(argv[1]);
  if (!pid) return 2;
  Handle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process.valid()) return 3;
  long long handles = table_handles(pid);
  if (DWORD count = 0; handles < 0 && GetProcessHandleCount(process.get(), &count)) handles = count;
  std::string gdi = gui_count(process.get(), GR_GDIOBJECTS);
  if (long long objects = 0;
      gdi == "null" && (objects = gdi_table_objects(process.get(), pid)) >= 0)
    gdi = std::to_string(objects);
  WindowCount windows{pid, 0};
  EnumWindows(&count_top, reinterpret_cast<LPARAM>(&windows));
  count_message_windows(windows);
  std::printf(
      "{\"pid\": %lu, \"handles\": %s, \"gdi\": %s, \"user\": %s, \"threads\": %d, "
      "\"windows\": %d}\n",
      static_cast<unsigned long>(pid), handles < 0 ? "null" : std::to_string(handles).c_str(),
      gdi.c_str(), gui_count(process.get(), GR_USEROBJECTS).c_str(), count_threads(pid),
      windows.windows);
  return 0;
}
