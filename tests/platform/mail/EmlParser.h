/*
 * Turns the text of a message into a ParsedMessage for tests to compare. parseEml first checks
 * line endings and lengths, then splits headers from body at the first blank line and, for
 * multipart/mixed, walks the body from delimiter to delimiter. parseHeaderBlock serves both the
 * message and its parts, and parseParams takes the structured values apart. Bad line endings,
 * missing delimiters and bad base64 are added to problems instead of thrown, so a test should look
 * at that list before it relies on the parts.
 */
#pragma once
// Reads back what the message builder writes, the way a mail program would: unfolded headers,
// RFC 2047 words, RFC 2231 parameters (with continuations), multipart bodies and base64.

#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace klt::testing {

struct ParsedPart {
  std::map<std::string, std::string> headers; // names in lower case, values unfolded
  std::string type;                           // "text/plain", lower case
  std::map<std::string, std::string> typeParams;
  std::map<std::string, std::string> dispositionParams;
  std::string disposition;
  std::vector<std::uint8_t> body; // decoded
};

struct ParsedMessage {
  std::map<std::string, std::string> headers;
  // Stays empty unless the content type is multipart/mixed; the body of any other message is not
  // kept.
  std::vector<ParsedPart> parts;
  std::string subject;               // decoded
  std::vector<std::string> problems; // every rule the text broke (line endings, lengths, ...)
};

inline std::string lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes of UTF-8 text have where char is signed.
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Collects six bits per character in acc and emits a byte once eight are there. For "YWJj", Y is
// 24 and W is 22, so acc is 24 * 64 + 22 = 1558 with 12 bits, and 1558 >> 4 gives 97, the letter
// a. Line breaks are skipped, a character outside the alphabet other than the padding sign gives
// nullopt, and empty text gives an empty vector.
inline std::optional<std::vector<std::uint8_t>> decodeBase64(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<std::uint8_t> out;
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t pad = 0;
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++pad;
      continue;
    }
    // Once padding has begun, only line breaks and more padding may follow.
    if (pad) return std::nullopt;
    int v = value(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

inline std::string percentDecode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// "=?UTF-8?B?...?=" words separated by folding white space.
inline std::string decodeHeaderWords(const std::string& value) {
  // Plain text that merely contains an encoded word further on is left alone.
  if (value.rfind("=?", 0) != 0) return value;
  std::string out;
  std::size_t pos = 0;
  while ((pos = value.find("=?UTF-8?B?", pos)) != std::string::npos) {
    std::size_t end = value.find("?=", pos + 10);
    auto bytes = decodeBase64(value.substr(pos + 10, end - pos - 10));
    if (bytes) out.append(bytes->begin(), bytes->end());
    pos = end + 2;
  }
  return out;
}

// "value; a=b; c*=UTF-8''x; d*0="y"; d*1*=z" → main value and decoded parameters.
inline std::string parseParams(const std::string& header, std::map<std::string, std::string>& params) {
  std::vector<std::string> items;
  std::string cur;
  bool quoted = false;
  for (char c : header) {
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      items.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  items.push_back(cur);
  auto trim = [](std::string s) {
    auto a = s.find_first_not_of(" \t");
    auto b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  };
  // Sections are keyed by number, so they join in numeric order whatever their order in the
  // header, with 10 after 9.
  std::map<std::string, std::map<int, std::string>> pieces;
  for (std::size_t i = 1; i < items.size(); ++i) {
    std::string item = trim(items[i]);
    auto eq = item.find('=');
    if (eq == std::string::npos) continue;
    std::string name = lower(item.substr(0, eq));
    std::string val = item.substr(eq + 1);
    // For d*1* the final star marks percent encoding and is removed first; the star left in d*1
    // then gives index 1 and name d.
    bool extended = !name.empty() && name.back() == '*';
    if (extended) name.pop_back();
    int index = 0;
    if (auto star = name.find('*'); star != std::string::npos) {
      index = std::stoi(name.substr(star + 1));
      name = name.substr(0, star);
    }
    if (!val.empty() && val.front() == '"') {
      std::string unq;
      for (std::size_t k = 1; k + 1 < val.size(); ++k) {
        // A backslash yields the character after it, unless that character is the closing quote.
        if (val[k] == '\\' && k + 2 < val.size()) ++k;
        unq += val[k];
      }
      val = unq;
    } else if (extended) {
      // Only section 0 carries the charset prefix, so later sections are decoded from their first
      // character.
      if (index == 0) {
        auto q = val.find("''");
        if (q != std::string::npos) val = val.substr(q + 2);
      }
      val = percentDecode(val);
    }
    pieces[name][index] = val;
  }
  for (auto& [name, parts] : pieces) {
    std::string joined;
    for (auto& [i, v] : parts)
      joined += v;
    params[name] = joined;
  }
  return lower(trim(items[0]));
}

inline std::map<std::string, std::string> parseHeaderBlock(const std::string& block) {
  std::map<std::string, std::string> headers;
  std::string last;
  std::size_t pos = 0;
  while (pos < block.size()) {
    std::size_t end = block.find("\r\n", pos);
    if (end == std::string::npos) end = block.size();
    std::string line = block.substr(pos, end - pos);
    pos = end + 2;
    if (line.empty()) continue;
    if ((line[0] == ' ' || line[0] == '\t') && !last.empty()) {
      headers[last] += line; // unfold: drop the CRLF, keep the white space
      continue;
    }
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    last = lower(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    auto first = value.find_first_not_of(' ');
    headers[last] = first == std::string::npos ? std::string() : value.substr(first);
  }
  return headers;
}

inline ParsedMessage parseEml(const std::string& text) {
  ParsedMessage m;
  // Every line ends in CRLF and stays within 78 characters.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) {
      m.problems.push_back("last line without CRLF");
      break;
    }
    if (nl == 0 || text[nl - 1] != '\r') m.problems.push_back("bare LF at " + std::to_string(nl));
    // The length leaves out the line ending: for ab followed by CRLF at pos 0, nl is 3 and len is
    // 2.
    std::size_t len = nl - pos - (nl > pos && text[nl - 1] == '\r' ? 1 : 0);
    if (len > 78) m.problems.push_back("line longer than 78 at " + std::to_string(pos));
    pos = nl + 1;
  }
  std::size_t split = text.find("\r\n\r\n");
  if (split == std::string::npos) {
    m.problems.push_back("no blank line after the headers");
    return m;
  }
  m.headers = parseHeaderBlock(text.substr(0, split + 2));
  // Reading through operator[] adds an empty entry for an absent header, so a later count of that
  // name gives 1.
  m.subject = decodeHeaderWords(m.headers["subject"]);
  std::map<std::string, std::string> params;
  std::string type = parseParams(m.headers["content-type"], params);
  std::string body = text.substr(split + 4);
  if (type != "multipart/mixed") return m;
  std::string delimiter = "--" + params["boundary"];
  std::size_t at = body.find(delimiter + "\r\n");
  while (at != std::string::npos) {
    std::size_t start = at + delimiter.size() + 2;
    // The search starts at the CRLF that ends the delimiter line, so a part with nothing in it is
    // found as well.
    std::size_t next = body.find("\r\n" + delimiter, start - 2);
    if (next == std::string::npos || next < start - 2) {
      m.problems.push_back("part without closing delimiter");
      break;
    }
    // next + 2 takes in the CRLF before the next delimiter; a part whose body is empty needs it to
    // complete its blank line.
    std::string partText = body.substr(start, next + 2 - start);
    ParsedPart part;
    std::size_t hs = partText.find("\r\n\r\n");
    part.headers = parseHeaderBlock(partText.substr(0, hs + 2));
    part.type = parseParams(part.headers["content-type"], part.typeParams);
    part.disposition = parseParams(part.headers["content-disposition"], part.dispositionParams);
    std::string encoded = hs + 4 <= partText.size() ? partText.substr(hs + 4) : std::string();
    if (lower(part.headers["content-transfer-encoding"]) == "base64") {
      auto bytes = decodeBase64(encoded);
      if (!bytes)
        m.problems.push_back("bad base64");
      else
        part.body = *bytes;
    } else {
      part.body.assign(encoded.begin(), encoded.end());
    }
    m.parts.push_back(part);
    std::size_t after = next + 2 + delimiter.size();
    // Two hyphens right after the delimiter mark the closing one; otherwise at moves on to the
    // delimiter just found, which opens the next part.
    if (body.compare(after, 2, "--") == 0) break;
    at = next + 2;
  }
  return m;
}

} // namespace klt::testing
