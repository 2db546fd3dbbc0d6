#include "platform/ui/Accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPointer>

namespace klt::ui {
namespace {

std::vector<std::string>& said() {
  static std::vector<std::string> texts;
  return texts;
}

// Qt 6.4 has no announcement event: a status label outside the focus path changes its name, which
// screen readers speak as a live region.
QLabel* statusLabel() {
  static QPointer<QLabel> label;
  if (!label) {
    label = new QLabel;
    label->setObjectName("announcement");
    label->setAccessibleName(QString());
    label->setAttribute(Qt::WA_DontShowOnScreen);
  }
  return label;
}

} // namespace

void announce(const std::string& text) {
  if (text.empty())
    return;
  said().push_back(text);
  if (!qApp)
    return;
  QLabel* label = statusLabel();
  label->setText(QString::fromStdString(text));
  label->setAccessibleName(QString::fromStdString(text));
  QAccessibleEvent event(label, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

const std::vector<std::string>& announcementsForTesting() { return said(); }
void clearAnnouncementsForTesting() { said().clear(); }

} // namespace klt::ui
