/*
 * Builds the text of a mail draft from a message and an envelope. makeEnvelope supplies what
 * changes, the time and the random values, so buildMessage gives the same text for the same input.
 * Subject, file names and MIME types pass through the encoders or checkedMimeType before they are
 * joined to a header.
 */
#include "platform/mail/MailMessage.h"

#include "platform/log/Log.h"
#include "platform/mail/MimeEncoding.h"

#include <random>
#include <string_view>

namespace klt::mail {

namespace {

std::string randomHex(std::size_t digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;
  // Two draws of the device fill the upper and lower half of the seed, and the clock is mixed in;
  // each digit then uses four bits of the generator.
  std::mt19937_64 gen((static_cast<std::uint64_t>(device()) << 32) ^ device() ^
                      static_cast<std::uint64_t>(std::time(nullptr)));
  std::string out;
  for (std::size_t i = 0; i < digits; ++i)
    out += kHex[gen() & 15];
  return out;
}

bool isTokenChar(char ch) {
  auto c = static_cast<unsigned char>(ch);
  if (c <= 0x20 || c >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(ch) == std::string_view::npos;
}

void appendPart(std::string& out, const MailAttachment& a) {
  std::string type = checkedMimeType(a.mimeType);
  out += "Content-Type: " + type;
  if (type.rfind("text/", 0) == 0) out += "; charset=UTF-8";
  out += "\r\n";
  // encodeParameter starts its result with the semicolon, so none is written here.
  out += "Content-Disposition: attachment" + encodeParameter("filename", a.fileName) + "\r\n";
  out += "Content-Transfer-Encoding: base64\r\n\r\n";
  out += encodeBase64Lines(a.data);
}

} // namespace

MessageEnvelope makeEnvelope() {
  MessageEnvelope e;
  e.date = std::time(nullptr);
  e.boundary = "=_klt_" + randomHex(24);
  e.messageId = randomHex(32) + "@kltandem.invalid";
  return e;
}

std::string rfc5322Date(std::time_t time) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  // The time is broken down in UTC, which is why the offset below is a fixed +0000.
  gmtime_r(&time, &tm);
  return log::format("%s, %d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday], tm.tm_mday, kMonths[tm.tm_mon],
                     tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string checkedMimeType(const std::string& mimeType) {
  auto slash = mimeType.find('/');
  // Both sides of the first slash must be non-empty. A second slash is not a token character, so
  // a/b/c is refused, and so is "text/plain; charset=x" for its semicolon and space.
  bool ok = slash != std::string::npos && slash > 0 && slash + 1 < mimeType.size();
  for (std::size_t i = 0; ok && i < mimeType.size(); ++i) {
    if (i != slash && !isTokenChar(mimeType[i])) ok = false;
  }
  return ok ? mimeType : "application/octet-stream";
}

std::string buildMessage(const MailMessage& message, const MessageEnvelope& envelope) {
  std::string out;
  out += "Date: " + rfc5322Date(envelope.date) + "\r\n";
  // 9 is the length of "Subject: ", which counts towards the first line.
  out += "Subject: " + encodeHeaderText(message.subject, 9) + "\r\n";
  out += "Message-ID: <" + envelope.messageId + ">\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "X-Unsent: 1\r\n";
  if (message.attachments.empty()) {
    out += "Content-Type: text/plain; charset=UTF-8\r\n\r\n";
    return out;
  }
  out += "Content-Type: multipart/mixed;\r\n boundary=\"" + envelope.boundary + "\"\r\n\r\n";
  for (const auto& a : message.attachments) {
    // The delimiter has to start a line; the part before it ends in CRLF even when its attachment
    // is empty.
    out += "--" + envelope.boundary + "\r\n";
    appendPart(out, a);
  }
  out += "--" + envelope.boundary + "--\r\n";
  return out;
}

} // namespace klt::mail
