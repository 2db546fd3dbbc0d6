#pragma once
// One line of comma-separated text split into fields; the scanner reads a brailler's serial number
// and air name with it.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace klt {

class KLCSVRecord {
public:
  static std::shared_ptr<KLCSVRecord> recordFromString(std::string_view string);

  explicit KLCSVRecord(std::string_view string);

  // The fields in line order; never empty. Fixed at construction, so safe to read from any thread.
  const std::vector<std::string>& fields() const { return fields_; }

  // Splits at every comma outside a field that starts with a double quote. A quoted field ends at a
  // double quote that is not doubled; a comma right after it separates fields.
  static std::vector<std::string> makeFieldsArrayFromString(std::string_view string);

  // A field beginning with a double quote loses every double quote at its start and end, and each
  // doubled double quote becomes one. Other fields, and spaces, stay as they are.
  static std::string unquoteString(std::string_view string);

private:
  const std::vector<std::string> fields_;
};

} // namespace klt
