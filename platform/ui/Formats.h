#pragma once
// Numbers, sizes, dates and times as the process's locale writes them (locale::current()).

#include <cstdint>
#include <string>

namespace klt::ui {

// "1,234" in English, "1 234" in French, "١٬٢٣٤" in Arabic.
std::string formatNumber(std::int64_t n);
// A size as people read it: "512 B", "4.7 KB", "5.0 MB", "1.2 GB" (1 KB is 1024 bytes), with the
// locale's decimal sign and the catalogue's unit ("4,7 Ko" in French). The same text serves the
// screen reader.
std::string byteSizeText(std::uint64_t bytes);
// A moment (seconds since 1970) in local time, the locale's short date and time.
std::string dateTimeText(double secondsSince1970);

} // namespace klt::ui
