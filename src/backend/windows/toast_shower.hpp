#pragma once

// Shows toast documents through the Windows Runtime. Any thread in the multithreaded apartment
// except the UI thread; several threads may show at once.

#include <string>

#include "backend/windows/interface_names.hpp"
#include "backend/windows/win32.hpp"

namespace tavrolinde::backend::windows {

// The major version of the running Windows (RtlGetVersion; 0 when it cannot be asked).
unsigned windows_major_version();

// How showing a toast ended: shown, or the step that failed and its result.
struct ToastOutcome {
  const char* failed_step = nullptr;  // null: shown
  HRESULT result = S_OK;
  bool shown() const { return failed_step == nullptr; }
};

// Loads the XML into a document, makes a toast from it and shows it on the notifier for the
// application identity; then pauses 10 ms and releases the notifier and the toast. Stops at the
// first failed call.
ToastOutcome show_toast_document(const std::string& xml, const std::string& identity);

// The calling thread's membership of the process's multithreaded apartment, from construction
// to destruction (CoInitializeEx / CoUninitialize on the same thread). Not movable.
class MultithreadedApartment {
 public:
  MultithreadedApartment();
  ~MultithreadedApartment();
  MultithreadedApartment(const MultithreadedApartment&) = delete;
  MultithreadedApartment& operator=(const MultithreadedApartment&) = delete;
  // The CoInitializeEx result; failed: the thread is not a member.
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

}  // namespace tavrolinde::backend::windows
