/*
 * Recognises frames with a state machine whose state outlasts each call to feed. Bytes from a
 * possible opening brace on are held in raw_ until they prove to be a frame or plain text. When a
 * byte spoils the attempt, the held bytes go out as text and that byte is stepped again from the
 * Text state, where it may open a new frame.
 */
#include "simulator/CommandParser.h"

namespace klt::simulator {
namespace {

bool endsFrameAttempt(std::uint8_t c) { return c == '\r' || c == '\n' || c == 0; }

std::span<const std::uint8_t> asBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

} // namespace

// Held bytes are discarded here, while flushPending hands them on as text.
void CommandParser::reset() {
  state_ = State::Text;
  double_ = false;
  raw_.clear();
}

void CommandParser::flushPending(Listener& listener) {
  if (!raw_.empty()) listener.onText(asBytes(raw_));
  raw_.clear();
  state_ = State::Text;
}

void CommandParser::feed(std::span<const std::uint8_t> bytes, Listener& listener) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (state_ == State::Text) {
      // Hand runs of plain text on in one call.
      std::size_t start = i;
      while (i < bytes.size() && bytes[i] != '{')
        ++i;
      if (i > start) listener.onText(bytes.subspan(start, i - start));
      if (i == bytes.size()) break;
    }
    step(bytes[i], listener);
    ++i;
  }
}

void CommandParser::step(std::uint8_t c, Listener& listener) {
  switch (state_) {
  case State::Text:
    if (c == '{') {
      raw_ = "{";
      state_ = State::Open1;
    } else {
      listener.onText({&c, 1});
    }
    return;
  case State::Open1:
    if (c == '{') {
      raw_ += '{';
      state_ = State::Open2;
    } else if (c == '}' || endsFrameAttempt(c)) {
      flushPending(listener);
      step(c, listener);
    } else {
      raw_ += static_cast<char>(c);
      double_ = false;
      state_ = State::Body;
    }
    return;
  case State::Open2:
    // raw_ stays "{{" and now stands for the last two braces, so "{{{PC}}" gives the text "{" and
    // then a double frame.
    if (c == '{') {
      // "{{{": the first brace was text.
      listener.onText(asBytes(std::string_view(raw_).substr(0, 1)));
    } else if (c == '}' || endsFrameAttempt(c)) {
      flushPending(listener);
      step(c, listener);
    } else {
      raw_ += static_cast<char>(c);
      double_ = true;
      state_ = State::Body;
    }
    return;
  case State::Body: {
    std::size_t open = double_ ? 2 : 1;
    if (c == '}') {
      raw_ += '}';
      if (double_) {
        state_ = State::Close1;
        return;
      }
      // The parser is back in its Text state with raw_ empty before the listener runs. The views
      // passed on point into this local string, so they hold only during the call.
      std::string raw;
      raw.swap(raw_);
      state_ = State::Text;
      listener.onFrame(std::string_view(raw).substr(1, raw.size() - 2), Framing::Single, raw);
    } else if (c == '{' || endsFrameAttempt(c) || raw_.size() - open >= kMaxBody) {
      flushPending(listener);
      step(c, listener);
    } else {
      raw_ += static_cast<char>(c);
    }
    return;
  }
  case State::Close1:
    if (c == '}') {
      raw_ += '}';
      std::string raw;
      raw.swap(raw_);
      state_ = State::Text;
      listener.onFrame(std::string_view(raw).substr(2, raw.size() - 4), Framing::Double, raw);
    } else {
      // "{{X}" followed by something else is not a command.
      flushPending(listener);
      step(c, listener);
    }
    return;
  }
}

} // namespace klt::simulator
