#pragma once

// The toast document the Windows presenter loads, written from a prepared toast.

#include <string>
#include <string_view>

#include "core/notification/sound.hpp"
#include "core/notification/toast.hpp"

namespace tavrolinde::notification {

// The five XML entities; every other character passes unchanged.
std::string escape_xml(std::string_view text);

// The audio line of the document: empty for the system's default sound.
std::string audio_element(const ToastSound& sound);

// "ToastText04" up to Windows 8.1 (major version 6), "ToastGeneric" after.
std::string_view binding_template(unsigned windows_major_version);

// The eleven-line toast document.
std::string toast_xml(const PreparedToast& toast, unsigned windows_major_version);

}  // namespace tavrolinde::notification
