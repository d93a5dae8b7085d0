#pragma once

// Shows toast documents through the Windows Runtime. Any thread except the UI thread; several
// threads may show at once. Every failure ends silently: nothing is reported back.

#include <string>

#include "backend/windows/interface_names.hpp"

namespace tavrolinde::backend::windows {

// The major version of the running Windows (RtlGetVersion; 0 when it cannot be asked).
unsigned windows_major_version();

// Loads the XML into a document, makes a toast from it and shows it on the notifier for the
// application identity; then pauses 10 ms and releases the notifier and the toast.
void show_toast_document(const std::string& xml, const std::string& identity);

}  // namespace tavrolinde::backend::windows
