/*
 * Turns counts, byte sizes and moments into display text, building a QLocale from
 * locale::current() for each value, so a changed locale shows in the next text formatted.
 */
#include "platform/ui/Formats.h"

#include "platform/locale/Locale.h"
#include "platform/ui/Strings.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace klt::ui {

namespace {
QLocale currentLocale() { return QLocale(QString::fromStdString(locale::current())); }
} // namespace

std::string formatNumber(std::int64_t n) {
  return currentLocale().toString(static_cast<qlonglong>(n)).toStdString();
}

std::string byteSizeText(std::uint64_t bytes) {
  if (bytes < 1024) return localizedFormat("size.bytes", {formatNumber(static_cast<std::int64_t>(bytes))});
  static const char* units[] = {"size.kilobytes", "size.megabytes", "size.gigabytes", "size.terabytes"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // Rounded to a tenth first, so 1023.96 KB reads "1.0 MB", never "1024.0 KB".
  while (std::round(value * 10.0) / 10.0 >= 1024.0 && unit + 1 < std::size(units)) {
    // 5,000,000 bytes start as 4882.8 KB and become "4.8 MB" after one division. Terabytes are the
    // last unit, so larger values stay there with a growing number.
    value /= 1024.0;
    ++unit;
  }
  const std::string number = currentLocale().toString(value, 'f', 1).toStdString();
  return localizedFormat(units[unit], {number});
}

std::string dateTimeText(double secondsSince1970) {
  // Rounds down also before 1970: -0.0005 s becomes -1 ms, where a plain cast would give 0.
  const auto ms = static_cast<qint64>(std::floor(secondsSince1970 * 1000.0));
  return currentLocale().toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat).toStdString();
}

} // namespace klt::ui
