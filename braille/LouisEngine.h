#pragma once
// The one door to liblouis. The library keeps global state (compiled tables, its log callback) and
// is not thread-safe, so every call runs on one thread that this object owns; callers on any thread
// wait for their turn. liblouis finds its table directory itself.

#include "braille/BrailleCells.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace klt::braille {

class LouisEngine {
public:
  // The process's engine, started on first use; the only one, as liblouis's state is global.
  static LouisEngine& shared();

  ~LouisEngine();
  LouisEngine(const LouisEngine&) = delete;
  LouisEngine& operator=(const LouisEngine&) = delete;

  // Print to cells with the table list; nothing when the tables do not compile or the translation
  // fails, and then `why` (when given) says which. Partial results (output buffer too small) are
  // retried with a larger buffer.
  std::optional<Cells> translate(const std::string& tables, std::u32string_view print,
                                 std::string* why = nullptr);
  // Several texts in one turn of the engine thread; one entry per text. `why`: the cause of the
  // first failure.
  std::vector<std::optional<Cells>> translateAll(const std::string& tables,
                                                 std::span<const std::u32string_view> prints,
                                                 std::string* why = nullptr);
  // Cells (Unicode braille) back to print.
  std::optional<std::u32string> backTranslate(const std::string& tables, std::u32string_view cells);
  bool checkTable(const std::string& tables);
  std::string version();

private:
  LouisEngine();
  void run(const std::function<void()>& task);
  void loop();
  std::optional<Cells> translateHere(const std::string& tables, std::u32string_view print, std::string* why);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

} // namespace klt::braille
