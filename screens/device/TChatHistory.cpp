/*
 * Keeps the chat conversations and cuts received text into lines. receive() takes the text, also
 * on behalf of a Collector acting as data delegate; finished lines become bubbles and the
 * unfinished tail waits in inputText_. TChatHistories hands out one shared conversation per device
 * object while holding the devices weakly. The functions at the end convert between typed text,
 * tone-marked pinyin and tone markers.
 */
#include "screens/device/TChatHistory.h"

#include "device/KLBTDevice.h"
#include "pinyin/PinyinConversion.h"
#include "pinyin/PinyinReadingTable.h"
#include "platform/text/Utf8.h"

#include <chrono>

namespace klt {

namespace {

std::function<double()>& clock() {
  static std::function<double()> c;
  return c;
}

class Collector : public KLDataDelegate {
public:
  Collector(std::weak_ptr<KLBTDevice> device, std::shared_ptr<TChatHistory> history)
      : device_(std::move(device)), history_(std::move(history)) {}
  void KL_newDataReceived(const std::string& text) override {
    // The language is asked anew for each arrival. Once the device object is gone, lines are still
    // gathered, but without the pinyin conversion.
    auto device = device_.lock();
    history_->receive(text, device && device->language() == Language::Chinese);
  }

private:
  std::weak_ptr<KLBTDevice> device_;
  std::shared_ptr<TChatHistory> history_;
};

} // namespace

void TChatHistory::clear() {
  bubbles_.clear();
  inputText_.clear();
}

std::shared_ptr<TChatHistory> TChatHistories::historyFor(const std::shared_ptr<KLBTDevice>& device) {
  if (!device) {
    if (!withoutBrailler_) withoutBrailler_ = std::make_shared<TChatHistory>();
    return withoutBrailler_;
  }
  // Entries whose device is gone are dropped on each lookup, so the list does not keep growing as
  // device objects come and go.
  std::erase_if(histories_, [](const auto& entry) { return entry.first.expired(); });
  for (const auto& [owner, history] : histories_)
    if (owner.lock() == device) return history;
  auto history = std::make_shared<TChatHistory>();
  histories_.emplace_back(device, history);
  return history;
}

void TChatHistories::clear() {
  for (const auto& entry : histories_)
    entry.second->clear();
  if (withoutBrailler_) withoutBrailler_->clear();
}

void TChatHistory::setClockForTesting(std::function<double()> c) { clock() = std::move(c); }

double TChatHistory::now() {
  if (clock()) return clock()();
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void TChatHistory::add(std::string text, int side) { bubbles_.push_back({std::move(text), now(), side}); }

std::vector<std::string> TChatHistory::receive(const std::string& text, bool chinese) {
  inputText_ += text;
  std::vector<std::string> lines;
  // With "ab\r\ncd\r\nef", start goes from 0 to 4 to 8: "ab" and "cd" are taken and "ef" stays. A
  // "\r" at the very end stays as well, until its "\n" arrives.
  std::size_t start = 0;
  // Every complete line at once: two lines in one notification are two bubbles now.
  for (std::size_t end; (end = inputText_.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = inputText_.substr(start, end - start);
    if (chinese) line = chatToneMarkedLine(line);
    add(line, ui::Bubble::received);
    lines.push_back(std::move(line));
  }
  inputText_.erase(0, start);
  return lines;
}

std::shared_ptr<KLDataDelegate> TChatHistory::collector(std::weak_ptr<KLBTDevice> device) {
  return std::make_shared<Collector>(std::move(device), shared_from_this());
}

std::u32string chatPinyinLine(const std::string& typed) {
  const std::u32string chars = text::decodeUtf8(typed);
  std::u32string line;
  line.reserve(chars.size() * 4);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (const char32_t* syllable = pinyinForCharacter(static_cast<std::int32_t>(chars[i]))) {
      // Only the position counts: a reading after a Latin letter gets a space too, while a letter
      // after a reading gets none.
      if (i > 0) line += U' ';
      line += syllable;
    } else {
      line += foldChinesePunctuation(chars[i]);
    }
  }
  return line;
}

std::string chatToneMarkerLine(const std::u32string& pinyin) {
  // The conversion never needs more than twice the input, and one unit for its terminator.
  std::u32string out(pinyin.size() * 2 + 1, U'\0');
  const std::int32_t n =
      pinyinMarksToToneMarkers(pinyin.data(), static_cast<std::int32_t>(pinyin.size()), out.data(),
                               static_cast<std::int32_t>(out.size()), pinyinToneMarkers);
  // The count is used less one to leave the terminator out of the text; a result of zero or below
  // gives an empty line.
  out.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
  return text::encodeUtf8(out);
}

std::string chatToneMarkedLine(const std::string& received) {
  const std::u32string in = text::decodeUtf8(received);
  // Markers are dropped, never added: the output is no longer than the input.
  std::u32string out(in.size() + 1, U'\0');
  // No input length is passed, so the input has to be null-terminated, which c_str() guarantees.
  const std::int32_t n = pinyinToneMarkersToMarks(in.c_str(), out.data(),
                                                  static_cast<std::int32_t>(out.size()), pinyinToneMarkers);
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text::encodeUtf8(out);
}

} // namespace klt
