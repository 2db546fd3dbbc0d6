/*
 * Turns an image name into a pixmap of the asked size. A file registered under the name is tried
 * first; when there is none or it cannot be loaded, a few known names are painted in code and
 * other names give a null pixmap. The registrations sit in one process-wide map that registerFile
 * writes and pixmap reads.
 */
#include "platform/ui/Image.h"

#include "platform/ui/ImagePixmap.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <map>

namespace klt::ui {

namespace {

std::map<std::string, std::string>& files() {
  static std::map<std::string, std::string> m;
  return m;
}

QPixmap drawn(const std::string& name, int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // Coordinates are fractions of the side, so one drawing serves every size: at 32, the circle of
  // 0.36 is 11.52 across.
  const double s = size;
  if (name == "user.png") {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0a, 0x5c, 0xc2));
    p.drawEllipse(QRectF(s * 0.32, s * 0.08, s * 0.36, s * 0.36));
    QPainterPath body;
    body.addRoundedRect(QRectF(s * 0.14, s * 0.52, s * 0.72, s * 0.42), s * 0.2, s * 0.2);
    p.drawPath(body);
  } else if (name == "doc.png") {
    QPainterPath page;
    page.moveTo(s * 0.2, s * 0.06);
    page.lineTo(s * 0.62, s * 0.06);
    page.lineTo(s * 0.82, s * 0.26);
    page.lineTo(s * 0.82, s * 0.94);
    page.lineTo(s * 0.2, s * 0.94);
    page.closeSubpath();
    p.setPen(QPen(QColor(0x63, 0x63, 0x66), s / 16.0));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.setPen(QPen(QColor(0x0a, 0x5c, 0xc2), s / 16.0));
    for (int i = 0; i < 3; ++i)
      p.drawLine(QPointF(s * 0.32, s * (0.45 + 0.14 * i)), QPointF(s * 0.7, s * (0.45 + 0.14 * i)));
  } else if (name == "folder.png") {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4a, 0x90, 0xd9));
    p.drawRoundedRect(QRectF(s * 0.06, s * 0.18, s * 0.4, s * 0.2), s * 0.06, s * 0.06);
    p.setBrush(QColor(0x2f, 0x7b, 0xd0));
    p.drawRoundedRect(QRectF(s * 0.06, s * 0.28, s * 0.88, s * 0.6), s * 0.08, s * 0.08);
  } else if (name == "kl.png") {
    // Six braille dots.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1c, 0x1c, 0x1e));
    for (int c = 0; c < 2; ++c)
      for (int r = 0; r < 3; ++r)
        p.drawEllipse(QRectF(s * (0.24 + 0.34 * c), s * (0.1 + 0.3 * r), s * 0.2, s * 0.2));
  } else {
    // A null pixmap, unlike the transparent one made above, lets a caller tell an unknown name
    // from a picture.
    return {};
  }
  return pm;
}

} // namespace

void Image::registerFile(const std::string& name, const std::string& path) { files()[name] = path; }

namespace detail {

QPixmap pixmap(const Image& image, int size) {
  if (image.empty()) return {};
  auto it = files().find(image.name());
  if (it != files().end()) {
    QPixmap pm(QString::fromStdString(it->second));
    // Keeps the proportions, so the result can be smaller than the square: 200 by 100 at size 32
    // becomes 32 by 16.
    if (!pm.isNull()) return pm.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return drawn(image.name(), size);
}

} // namespace detail

} // namespace klt::ui
