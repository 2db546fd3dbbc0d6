#pragma once
// The chat's conversations, one per brailler: the chat screen of a brailler shows and extends that
// brailler's bubbles, so its conversation is still there when its chat is opened again and never
// mixes with another student's. A conversation also gathers what its brailler sends into lines;
// while its chat is not on screen its collector keeps doing that, so nothing the student typed is
// lost.

#include "device/KLDeviceDelegates.h"
#include "platform/ui/BubbleList.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace klt {

class KLBTDevice;

class TChatHistory : public std::enable_shared_from_this<TChatHistory> {
public:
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

  // The data delegate that stands in for the brailler's chat screen once it went away: received
  // lines still join this conversation.
  std::shared_ptr<KLDataDelegate> collector(std::weak_ptr<KLBTDevice> device);

  void clear();

private:
  std::vector<ui::Bubble> bubbles_;
  std::string inputText_;
};

// Every brailler's conversation, made on first use; a brailler's goes with its device object.
class TChatHistories {
public:
  std::shared_ptr<TChatHistory> historyFor(const std::shared_ptr<KLBTDevice>& device);
  // Empties every conversation (the objects stay with the screens that hold them).
  void clear();

private:
  std::vector<std::pair<std::weak_ptr<KLBTDevice>, std::shared_ptr<TChatHistory>>> histories_;
  std::shared_ptr<TChatHistory> withoutBrailler_; // a chat opened with no device object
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
