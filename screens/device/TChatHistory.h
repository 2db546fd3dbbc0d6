#pragma once
// The chat's conversation, one per process: every chat screen shows and extends the same bubbles,
// so the conversation is still there when the chat is opened again. It also gathers what the
// brailler sends into lines; while no chat screen is on screen its collector keeps doing that,
// so nothing the student typed is lost.

#include "device/KLDeviceDelegates.h"
#include "platform/ui/BubbleList.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace klt {

class KLBTDevice;

class TChatHistory {
public:
  // The process's history, made on first use.
  static TChatHistory& shared();
  // Tests start each case from an empty conversation and a clock of their own.
  static void resetForTesting();
  // Seconds since the epoch; the system clock unless a test sets one (nothing restores it).
  static void setClockForTesting(std::function<double()> clock);
  static double now();

  const std::vector<ui::Bubble>& bubbles() const { return bubbles_; }
  void add(std::string text, int side);
  // Received text that does not yet end in CR LF.
  const std::string& inputText() const { return inputText_; }

  // Appends received text and takes out every complete line, converted from the brailler's
  // pinyin when `chinese`; each becomes a received bubble. Returns the lines taken.
  std::vector<std::string> receive(const std::string& text, bool chinese);

  // The data delegate that stands in for a chat screen that went away: received lines still join
  // the conversation.
  static std::shared_ptr<KLDataDelegate> collector(std::weak_ptr<KLBTDevice> device);

private:
  std::vector<ui::Bubble> bubbles_;
  std::string inputText_;
};

// The chat's line conversions for a Chinese brailler.
// The typed line as tone-marked pinyin: Han characters by their reading, a space before each
// but the first character, other characters with their punctuation folded.
std::u32string chatPinyinLine(const std::string& typed);
// What goes to the brailler for that pinyin line: tone markers in place of the marks.
std::string chatToneMarkerLine(const std::u32string& pinyin);
// A received line with tone markers, shown with tone marks.
std::string chatToneMarkedLine(const std::string& received);

} // namespace klt
