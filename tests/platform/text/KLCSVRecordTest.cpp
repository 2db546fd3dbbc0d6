#include "platform/text/KLCSVRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using klt::KLCSVRecord;
using Fields = std::vector<std::string>;

TEST(KLCSVRecord, SplitsFields) {
  const std::pair<std::string_view, Fields> cases[] = {
      {"", {""}},
      {"12345,AirName", {"12345", "AirName"}},
      {"12345,", {"12345", ""}},
      {"a,,b", {"a", "", "b"}},
      {",,,", {"", "", "", ""}},
      {" a , b ", {" a ", " b "}},
      {"1,2,3,4,5", {"1", "2", "3", "4", "5"}},
      // Commas inside a field that starts with a quote stay in it; the comma after its closing quote
      // separates.
      {"\"Smith, J\",x", {"Smith, J", "x"}},
      {"\"\",x", {"", "x"}},
      {"x,\"a,b\",\"c\"", {"x", "a,b", "c"}},
      {"\"say \"\"hi\"\", then go\",next", {"say \"hi\", then go", "next"}},
      // A quote that does not open the field quotes nothing.
      {"a\"b,c", {"a\"b", "c"}},
      {" \"a,b\"", {" \"a", "b\""}},
      // A quoted field that never closes runs to the end.
      {"\"a,b", {"a,b"}},
      // Text beyond ASCII, including characters of two UTF-16 units, comes through whole.
      {"N\u00b0 7,Br\u00e4iller \u4e2d\U0001F600", {"N\u00b0 7", "Br\u00e4iller \u4e2d\U0001F600"}},
  };
  for (const auto& [line, expected] : cases) {
    EXPECT_EQ(KLCSVRecord::makeFieldsArrayFromString(line), expected) << line;
    EXPECT_EQ(KLCSVRecord::recordFromString(line)->fields(), expected) << line;
  }
}

TEST(KLCSVRecord, UnquoteString) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\"abc\"", "abc"},
      {"\"\"abc\"\"", "abc"},
      {"\"a\"\"b\"", "a\"b"},
      {"\"a\"\"\"\"b\"", "a\"\"b"},
      {"\"", ""},
      {"\"\"\"", ""},
      {"abc\"", "abc\""},
      {" \"a\" ", " \"a\" "},
      {"\" spaced \"", " spaced "},
      {"plain", "plain"},
  };
  for (const auto& [field, expected] : cases)
    EXPECT_EQ(KLCSVRecord::unquoteString(field), expected) << field;
}
