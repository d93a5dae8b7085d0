/*
 * Builds the toast document as text from top to bottom: title and body are escaped into a binding
 * chosen by Windows version, then the sound name is classified and becomes the audio line.
 */
#include "core/notification/toast_xml.hpp"

namespace tavrolinde::notification {

std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the ampersand of an inserted entity is not escaped again: "a&b"
  // becomes "a&amp;b", 3 bytes growing to 7.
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

std::string audio_element(const ToastSound& sound) {
  switch (sound.kind) {
    case ToastSound::Kind::system_default:
      return {};
    case ToastSound::Kind::event:
      // The name is inserted without escape_xml, so it must be one that classify_sound accepted;
      // those hold only letters and digits.
      return R"(<audio src="ms-winsoundevent:Notification.)" + sound.name + R"(" />)";
    case ToastSound::Kind::looping:
      return R"(<audio src="ms-winsoundevent:Notification.Looping.)" + sound.name + R"(" />)";
    case ToastSound::Kind::silent:
      break;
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
  // The second line of text, a subtitle, is always empty.
  xml += indent24 + "<text id=\"1\">" + escape_xml(toast.title) + "</text>" +
         "<text id=\"2\"></text>" + "<text id=\"3\">" + escape_xml(toast.body) + "</text>\n";
  xml += indent24 + "\n";
  xml += indent20 + "</binding>\n";
  xml += indent16 + "</visual>\n";
  // A toast with no sound name gets the silent element. Only "Default" yields an empty string, and
  // the indent and newline are still written, so the line count stays at eleven.
  xml += indent16 + audio_element(classify_sound(toast.sound)) + "\n";
  xml += indent16 + "\n";
  xml += std::string(12, ' ') + "</toast>";
  return xml;
}

}  // namespace tavrolinde::notification
