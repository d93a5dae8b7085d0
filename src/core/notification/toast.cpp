#include "core/notification/toast.hpp"

#include <array>

namespace tavrolinde::notification {
namespace {

std::string_view folder_of(std::string_view path) {
  const auto separator = path.find_last_of("\\/");
  return separator == std::string_view::npos ? std::string_view{} : path.substr(0, separator);
}

// Where cargo-style development builds put the executable; toasts from there go out under the
// fallback identity because the application identity is not registered for that copy.
bool is_development_build_folder(std::string_view folder) {
  return folder.ends_with("\\target\\debug") || folder.ends_with("\\target\\release");
}

bool is_looping_sound(std::string_view name) {
  for (std::string_view family : {std::string_view("Alarm"), std::string_view("Call")}) {
    if (!name.starts_with(family)) continue;
    const std::string_view number = name.substr(family.size());
    if (number.empty() || number == "10") return true;
    if (number.size() == 1 && number[0] >= '2' && number[0] <= '9') return true;
  }
  return false;
}

}  // namespace

ExecutablePath::ExecutablePath(std::function<Result<std::string>()> query)
    : query_(std::move(query)), path_(fail("executable path not determined")) {}

const Result<std::string>& ExecutablePath::get() const {
  std::call_once(once_, [this] { path_ = query_(); });
  return path_;
}

Result<PreparedToast> prepare_toast(ToastRequest request, const config::Configuration& config,
                                    const ExecutablePath& executable) {
  const Result<std::string>& path = executable.get();
  if (!path) return Unexpected{path.error()};

  PreparedToast toast;
  toast.title = request.title ? std::move(*request.title) : config.product_name;
  toast.body = request.body ? std::move(*request.body) : std::string();
  toast.sound = std::move(request.sound);
  if (!is_development_build_folder(folder_of(*path))) toast.app_identity = config.identifier;
  return toast;
}

std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string audio_element(const std::optional<std::string>& sound) {
  if (!sound) return R"(<audio silent="true" />)";
  const std::string& name = *sound;
  if (name == "Default") return {};
  if (name == "IM" || name == "Mail" || name == "Reminder" || name == "SMS") {
    return R"(<audio src="ms-winsoundevent:Notification.)" + name + R"(" />)";
  }
  if (is_looping_sound(name)) {
    return R"(<audio src="ms-winsoundevent:Notification.Looping.)" + name + R"(" />)";
  }
  return R"(<audio silent="true" />)";
}

std::string_view binding_template(unsigned windows_major_version) {
  return windows_major_version <= 6 ? "ToastText04" : "ToastGeneric";
}

std::string toast_xml(const PreparedToast& toast, unsigned windows_major_version) {
  const std::string indent16(16, ' ');
  const std::string indent20(20, ' ');
  const std::string indent24(24, ' ');
  std::string xml;
  xml += "<toast duration=\"short\" >\n";
  xml += indent16 + "<visual>\n";
  xml += indent20 + "<binding template=\"";
  xml += binding_template(windows_major_version);
  xml += "\">\n";
  xml += indent24 + "\n";
  xml += indent24 + "<text id=\"1\">" + escape_xml(toast.title) + "</text>" + "<text id=\"2\">" +
         escape_xml(toast.subtitle) + "</text>" + "<text id=\"3\">" + escape_xml(toast.body) +
         "</text>\n";
  xml += indent24 + "\n";
  xml += indent20 + "</binding>\n";
  xml += indent16 + "</visual>\n";
  xml += indent16 + audio_element(toast.sound) + "\n";
  xml += indent16 + "\n";
  xml += std::string(12, ' ') + "</toast>";
  return xml;
}

}  // namespace tavrolinde::notification
