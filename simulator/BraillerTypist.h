#pragma once
// A student at a virtual brailler: types a text on it at a steady pace, one character at a time, on
// the main run loop. A character typed while the brailler is in neither the board nor the chat mode
// goes nowhere on a real brailler's link, so the typist waits and tries it again at the next beat.
//
//   BraillerTypist typist(brailler);
//   typist.start("The cat sat.\r", 0.25); // four characters a second

#include "platform/runloop/RunLoop.h"
#include "simulator/VirtualBrailler.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace klt::simulator {

class BraillerTypist {
public:
  explicit BraillerTypist(std::weak_ptr<VirtualBrailler> brailler);
  ~BraillerTypist();
  BraillerTypist(const BraillerTypist&) = delete;
  BraillerTypist& operator=(const BraillerTypist&) = delete;

  // Types `utf8` with `secondsPerCharacter` between characters (at least 1 ms), after what is still
  // waiting to be typed; with `repeat` it starts again from the beginning when done.
  void start(std::string_view utf8, double secondsPerCharacter, bool repeat = false);
  void stop();
  bool typing() const { return next_ < characters_.size(); }
  // Characters that reached the link so far.
  std::size_t typed() const { return typed_; }

private:
  void beat();

  std::weak_ptr<VirtualBrailler> brailler_;
  std::shared_ptr<RunLoop> loop_;
  std::vector<std::string> characters_; // UTF-8, one code point each
  std::size_t next_ = 0;
  std::size_t typed_ = 0;
  double pace_ = 0.25;
  bool repeat_ = false;
};

} // namespace klt::simulator
