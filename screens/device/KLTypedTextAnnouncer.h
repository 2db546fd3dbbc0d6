#pragma once
// Says what a brailler's user writes, so that a teacher with a screen reader hears it without
// moving into the page: each finished line at once, finished words after a short pause in the
// typing, a word left unfinished after a longer one; never the radio's pieces of a few bytes.
// Main loop only.

#include <cstddef>
#include <string>

namespace klt {

class KLTypedTextAnnouncer {
public:
  static constexpr double kWordPause = 1.0; // seconds without typing before finished words are said
  static constexpr double kRestPause = 3.0; // and before an unfinished word is

  // prefix goes before each announcement ("Anna Berg: " on a classroom pane).
  explicit KLTypedTextAnnouncer(std::string prefix = {});
  ~KLTypedTextAnnouncer();
  KLTypedTextAnnouncer(const KLTypedTextAnnouncer&) = delete;
  KLTypedTextAnnouncer& operator=(const KLTypedTextAnnouncer&) = delete;

  void setPrefix(std::string prefix) { prefix_ = std::move(prefix); }
  // Text as shown (line ends as "\n").
  void received(const std::string& text);
  // A muted announcer drops what it holds and says nothing until unmuted.
  void setMuted(bool muted);

  // The teacher's setting, for every announcer of the process (on unless switched off).
  static bool enabled();
  static void setEnabled(bool on);

private:
  void say(std::string text);
  void pause(bool rest);
  void schedule();

  std::string prefix_;
  std::string pending_; // received, not said yet: no line end in it
  bool muted_ = false;
};

} // namespace klt
