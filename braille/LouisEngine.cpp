/*
 * Hands every liblouis call to one worker thread and blocks the caller until the result is there.
 * The public methods wrap their work in run(), which queues it for loop(); queued tasks run one at
 * a time, in order. Inside a task, withGrowingBuffer makes the call and repeats it with more room
 * when the output did not fit.
 */
#include "braille/LouisEngine.h"

#include "platform/log/Log.h"

#include <liblouis.h>

#include <future>

namespace klt::braille {
namespace {

// Text is copied one element to one widechar in both directions; a 16-bit widechar would silently
// cut characters above U+FFFF.
static_assert(sizeof(widechar) == sizeof(char32_t), "liblouis must be built with 32-bit widechar");

// Longer texts are refused, so lengths stay far from INT_MAX.
constexpr std::size_t kMaxChars = std::size_t{1} << 24;

void logFromLouis(logLevels level, const char* message) {
  if (level >= LOU_LOG_WARN) log::debug(log::format("liblouis: %s", message ? message : ""));
}

// The first cause stays: translateHere names a table that does not load, and the general message
// that follows from withGrowingBuffer is then ignored.
void say(std::string* why, std::string text) {
  if (why && why->empty()) *why = std::move(text);
}

// Runs one liblouis call with output room that doubles until the whole input was taken: a too small
// buffer gives success with a partial result, which would cut the text silently. Input that stops
// short with room to spare is a failure of its own (liblouis ends at a NUL, for one), not retried.
template <typename Call>
std::optional<std::u32string> withGrowingBuffer(std::u32string_view in, std::size_t firstSize,
                                                std::string* why, Call call) {
  if (in.empty()) return std::u32string{};
  if (in.size() > kMaxChars) {
    say(why, "the text is longer than 16 million characters");
    return std::nullopt;
  }
  std::vector<widechar> input(in.begin(), in.end());
  std::size_t room = firstSize;
  // liblouis can expand a character into a dozen cells ("\x4e2d/"), seldom more.
  const std::size_t limit = in.size() * 64 + 1024;
  // With 10 print characters translateHere starts at 36 and the limit is 1664, so 36, 72, 144,
  // 288, 576 and 1152 are tried and 2304 is not.
  while (room <= limit) {
    std::vector<widechar> output(room);
    int inLength = static_cast<int>(input.size());
    int outLength = static_cast<int>(output.size());
    if (!call(input.data(), &inLength, output.data(), &outLength)) {
      say(why, "liblouis could not translate the text with its table");
      return std::nullopt;
    }
    const bool allTaken = inLength >= static_cast<int>(input.size());
    // An exactly filled buffer cannot be told from a cut result, so it is tried again even when
    // all input was taken.
    const bool full = outLength >= static_cast<int>(output.size());
    if (allTaken && !full) return std::u32string(output.begin(), output.begin() + outLength);
    if (!allTaken && !full) {
      say(why, log::format("liblouis stopped at character %d of %zu", inLength, input.size()));
      return std::nullopt;
    }
    room *= 2;
  }
  say(why, "the braille of the text would be too long");
  return std::nullopt;
}

} // namespace

LouisEngine& LouisEngine::shared() {
  static LouisEngine engine;
  return engine;
}

// thread_ is declared last in the class, so the mutex, queue and flag exist before loop() first
// touches them.
LouisEngine::LouisEngine() : thread_([this] { loop(); }) {}

LouisEngine::~LouisEngine() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void LouisEngine::loop() {
  lou_registerLogCallback(logFromLouis);
  lou_setLogLevel(LOU_LOG_WARN);
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // Leaves on an empty queue, not on stopping_ alone: tasks still queued at shutdown are run,
      // which releases the callers waiting in run().
      if (tasks_.empty()) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
  lou_free();
}

void LouisEngine::run(const std::function<void()>& task) {
  // A task that calls run() again is already on the engine thread; queued, it would wait for
  // itself for ever.
  if (std::this_thread::get_id() == thread_.get_id()) {
    task();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  {
    std::lock_guard lock(mutex_);
    // The lambda refers to task and done in this stack frame, so the function must not return
    // before the task has finished.
    tasks_.emplace_back([&] {
      task();
      done.set_value();
    });
  }
  wake_.notify_one();
  finished.wait();
}

std::optional<Cells> LouisEngine::translateHere(const std::string& tables, std::u32string_view print,
                                                std::string* why) {
  auto dots = withGrowingBuffer(
      print, print.size() * 2 + 16, why, [&](widechar* in, int* inLen, widechar* out, int* outLen) {
        if (lou_translateString(tables.c_str(), in, inLen, out, outLen, nullptr, nullptr, dotsIO))
          return true;
        // Named before the general message of a failed call.
        if (!lou_getTable(tables.c_str()))
          say(why, log::format("the braille table %s could not be loaded", tables.c_str()));
        return false;
      });
  if (!dots) return std::nullopt;
  // Dots 1, 2 and 5 arrive as 0x8013; the mask drops the LOU_DOTS flag and leaves 0x13, one bit
  // per dot.
  for (char32_t& c : *dots)
    c = cellFromDots(static_cast<std::uint8_t>(c & 0xFF));
  return dots;
}

std::optional<Cells> LouisEngine::translate(const std::string& tables, std::u32string_view print,
                                            std::string* why) {
  std::optional<Cells> out;
  run([&] { out = translateHere(tables, print, why); });
  return out;
}

std::vector<std::optional<Cells>> LouisEngine::translateAll(const std::string& tables,
                                                            std::span<const std::u32string_view> prints,
                                                            std::string* why) {
  std::vector<std::optional<Cells>> out;
  out.reserve(prints.size());
  run([&] {
    // A failed text leaves an empty entry and the loop goes on, so out[i] belongs to prints[i].
    for (auto p : prints)
      out.push_back(translateHere(tables, p, why));
  });
  return out;
}

std::optional<std::u32string> LouisEngine::backTranslate(const std::string& tables,
                                                         std::u32string_view cells) {
  std::u32string dots;
  dots.reserve(cells.size());
  // The flag keeps a blank cell from becoming 0, where liblouis would stop; a character that is no
  // cell is passed as a blank.
  for (char32_t c : cells)
    dots.push_back(LOU_DOTS | (isCell(c) ? dotsOf(c) : 0));
  std::optional<std::u32string> out;
  run([&] {
    // Back translation expands contractions: "⠮" is three letters.
    out = withGrowingBuffer(
        dots, dots.size() * 4 + 16, nullptr, [&](widechar* in, int* inLen, widechar* o, int* outLen) {
          return lou_backTranslateString(tables.c_str(), in, inLen, o, outLen, nullptr, nullptr, dotsIO) != 0;
        });
  });
  return out;
}

bool LouisEngine::checkTable(const std::string& tables) {
  bool ok = false;
  run([&] { ok = lou_checkTable(tables.c_str()) != 0; });
  return ok;
}

std::string LouisEngine::version() {
  std::string v;
  run([&] { v = lou_version(); });
  return v;
}

} // namespace klt::braille
