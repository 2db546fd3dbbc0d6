#pragma once
// Splits the byte stream the device writes into framed commands ("{{VER1}}" or "{VER1}") and the
// unframed text between them. Bytes arrive in pieces of any size; a frame may span pieces. What
// only looks like the start of a frame (a brace followed by a line break, an over-long body, ...)
// is handed on as text, in order, so no byte is lost.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace klt::simulator {

enum class Framing { Double, Single }; // "{{...}}", "{...}"

class CommandParser {
public:
  class Listener {
  public:
    virtual ~Listener() = default;
    virtual void onText(std::span<const std::uint8_t> bytes) = 0;
    // body: the bytes between the braces; raw: the frame as it was on the wire.
    virtual void onFrame(std::string_view body, Framing framing, std::string_view raw) = 0;
  };

  // Longest body taken for a command; file names fit well within it.
  static constexpr std::size_t kMaxBody = 255;

  void feed(std::span<const std::uint8_t> bytes, Listener& listener);
  // Bytes held back because they may begin a frame.
  std::string_view pending() const { return raw_; }
  void reset();

private:
  enum class State { Text, Open1, Open2, Body, Close1 };
  void flushPending(Listener& listener);
  void step(std::uint8_t c, Listener& listener);

  State state_ = State::Text;
  bool double_ = false;
  std::string raw_;
};

} // namespace klt::simulator
