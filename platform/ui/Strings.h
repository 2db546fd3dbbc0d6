#pragma once
// The localised strings table: keys exactly as the screens use them ("4.7", "Cancel"), texts
// from strings/<language>.strings compiled into the program. A key without a text is shown as is.

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace klt::ui {

class Strings {
public:
  // The table for the process: English, overlaid by the locale's language when a file exists.
  static Strings& shared();

  // Parses the "key" = "text"; format (// and /* */ comments, \" \\ \n \t escapes).
  // Returns false and keeps what was read before the first malformed entry.
  bool load(std::string_view source);
  // Reads a strings file from the compiled-in resources (":/klt/strings/en.strings") or disk.
  bool loadFile(const std::string& path);

  std::string text(std::string_view key) const;
  bool contains(std::string_view key) const { return table_.count(std::string(key)) != 0; }
  std::size_t size() const { return table_.size(); }
  void set(std::string key, std::string text) { table_[std::move(key)] = std::move(text); }

private:
  std::map<std::string, std::string, std::less<>> table_;
};

// The text for key, or the key itself.
std::string localized(std::string_view key);

// The text for key with each "%s" (or "%@", as the original formats read) replaced by the next
// argument, in order; "%%" gives "%". Arguments are never read as formats themselves.
std::string localizedFormat(std::string_view key, std::initializer_list<std::string_view> args);
std::string formatWith(std::string_view format, std::initializer_list<std::string_view> args);

} // namespace klt::ui
