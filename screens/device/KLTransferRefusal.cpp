/*
 * Scans a name or text for what could have made the device refuse it, and words the cause for the
 * user. Both public functions test in a fixed order and return the first hit; an empty result
 * means no cause was found, and the caller supplies a general sentence.
 */
#include "screens/device/KLTransferRefusal.h"

#include "device/KLBTDevice.h"
#include "platform/ui/Strings.h"

namespace klt {
namespace {

constexpr std::size_t kShownLength = 40;

// Enough of the text to find it again, on one line.
std::string quoted(std::string_view piece) {
  // The limit counts bytes: a 45-byte piece gives its first 40 and an ellipsis, a 40-byte piece
  // stays whole.
  std::string out(piece.substr(0, kShownLength));
  if (piece.size() > kShownLength) out += "…";
  return out;
}

// With single-brace framing a final "{" would stand right against the "{" that opens the next
// command. The empty test comes first because back() needs at least one character.
bool endsOpen(std::string_view text, std::string_view commandFormat) {
  return commandFormat == "{%@}" && !text.empty() && text.back() == '{';
}

} // namespace

std::string storeRefusalReason(std::string_view name, std::string_view text, std::string_view commandFormat) {
  if (!KLBTDevice::isSafeFileName(name)) {
    if (name.empty()) return ui::localized("The file on the brailler needs a name.");
    return ui::localizedFormat(
        "The name “%s” cannot be used on the brailler: a name may not hold braces or control characters.",
        {name});
  }
  for (std::string_view closing : {"{END}", "{FM END}"}) {
    if (text.find(closing) != std::string_view::npos)
      return ui::localizedFormat("The text holds “%s”, which would end the file on the brailler early and "
                                 "run the rest of the text as commands. Remove it and send again.",
                                 {closing});
  }
  if (endsOpen(text, commandFormat))
    return ui::localized("The text ends with “{”, which would break the command that follows it on the "
                         "brailler. Remove it and try again.");
  return {};
}

std::string embossRefusalReason(std::string_view text, std::string_view commandFormat) {
  // A "{" and a "}" with text but no brace, line break or zero byte between them is a command.
  std::size_t open = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{') {
      // A later "{" replaces an earlier one, so "{{x}" is reported as "{x}".
      open = i;
    } else if (c == '}') {
      // In "a{b}" open is 1 and i is 3, so "{b}" is reported; in "{}" i equals open + 1 and the
      // pair passes.
      if (open != std::string_view::npos && i > open + 1)
        return ui::localizedFormat("The text holds “%s”, which the brailler would run as a command instead "
                                   "of embossing it. Remove it and try again.",
                                   {quoted(text.substr(open, i - open + 1))});
      open = std::string_view::npos;
    } else if (c == '\r' || c == '\n' || c == '\0') {
      open = std::string_view::npos;
    }
  }
  if (endsOpen(text, commandFormat))
    return ui::localized("The text ends with “{”, which would break the command that follows it on the "
                         "brailler. Remove it and try again.");
  return {};
}

} // namespace klt
