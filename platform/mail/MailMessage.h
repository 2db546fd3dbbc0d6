#pragma once
// An e-mail message as the composer builds it, and its RFC 5322 form: CRLF lines, MIME multipart
// with each attachment in base64. The message is a draft: the user's mail client adds sender and
// recipients ("X-Unsent: 1" makes clients open a saved .eml for editing).

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace klt::mail {

struct MailAttachment {
  std::vector<std::uint8_t> data;
  std::string mimeType; // "text/plain"; text types are declared UTF-8
  std::string fileName;
};

struct MailMessage {
  std::string subject;
  std::vector<MailAttachment> attachments;
};

// What differs between two builds of the same message.
struct MessageEnvelope {
  std::time_t date = 0;
  std::string boundary;  // must not occur in the content; base64 never holds "=_"
  std::string messageId; // without the angle brackets
};

// A fresh envelope: now, a random boundary and message id.
MessageEnvelope makeEnvelope();

// The message in RFC 5322 form.
std::string buildMessage(const MailMessage& message, const MessageEnvelope& envelope);

// "Fri, 18 Dec 2026 10:33:21 +0000"
std::string rfc5322Date(std::time_t time);

// A MIME type made of token characters ("type/subtype"), or application/octet-stream; the caller's
// text never reaches a header unchecked.
std::string checkedMimeType(const std::string& mimeType);

} // namespace klt::mail
