#pragma once
// The second layer: how commands are framed on the brailler's channel ("{{...}}" until the
// handshake says "{...}"), how an answer ends (the quiet time, or the file terminator), the
// bounded buffer an answer gathers in, and what a text or a name must not hold so that it cannot
// break the framing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace klt {

class KLDeviceFraming {
public:
  // The framing of the current command format, e.g. "{{VER1}}".
  std::string framed(std::string_view command) const;
  const std::string& format() const { return format_; }
  void setFormat(std::string format) { format_ = std::move(format); }
  void useDoubleBraces();
  void useSingleBraces(bool single);
  bool singleBraces() const;

  // First "{PC" (else "{pc") in the bytes up to the first zero byte; the index just after it.
  static std::optional<std::size_t> findHandshakeMark(std::span<const std::uint8_t> bytes);
  // The answer to a file read ends with "{PC", FD, "}".
  static bool endsWithFileTerminator(std::span<const std::uint8_t> bytes);
  static void stripFileTerminator(std::vector<std::uint8_t>& bytes);

  // A name usable inside a file command: not empty, no braces, no control characters.
  static bool isSafeFileName(std::string_view name);
  // A stored file's text that holds a closing command ("{END}", "{FM END}", in either framing), or
  // that would break the real one under this framing: the brailler would run the rest as commands.
  bool breaksClosingCommand(std::span<const std::uint8_t> bytes) const;
  // Unframed text that the brailler would read as a command, or that ends inside one.
  static bool holdsCommand(std::span<const std::uint8_t> bytes);

private:
  std::string format_{"{{%@}}"};
};

// The answer of the pending command as it arrives, within a limit: the brailler's own store is
// small, so an answer beyond it is not one it would send.
class KLAnswerBuffer {
public:
  KLAnswerBuffer() { bytes_.reserve(20); }
  // False when the answer has grown beyond `limit` (the bytes are kept: the caller fails it).
  bool append(std::span<const std::uint8_t> bytes, std::size_t limit);
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  bool empty() const { return bytes_.empty(); }
  std::size_t size() const { return bytes_.size(); }
  void reserve(std::size_t n) { bytes_.reserve(n); }
  void clear() { bytes_.clear(); }
  // Empties it; a long file read's large buffer is given back (commands' answers are short).
  void release();
  // The whole answer, leaving a small empty buffer behind.
  std::vector<std::uint8_t> take();

private:
  std::vector<std::uint8_t> bytes_;
};

} // namespace klt
