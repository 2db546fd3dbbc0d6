/*
 * Gives a window file drops through an event filter, so its class needs no drag handlers of its
 * own. The drag and the drop ask the same localFiles, and so agree on what is accepted.
 */
#include "app/FileDrop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QObject>
#include <QUrl>
#include <QWidget>

namespace klt {

namespace {

// Local files only: a link to a web address is never fetched.
std::vector<std::string> localFiles(const QMimeData* data) {
  std::vector<std::string> paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    // One address that is not local refuses the whole drag, even among local files.
    if (!url.isLocalFile()) return {};
    paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}

class DropFilter : public QObject {
public:
  DropFilter(QObject* parent, std::function<void(const std::vector<std::string>&)> open)
      : QObject(parent), open_(std::move(open)) {}

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so this cast serves both events.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (localFiles(drag->mimeData()).empty()) return false;
      drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      auto paths = localFiles(drop->mimeData());
      if (paths.empty()) return false;
      drop->acceptProposedAction();
      if (open_) open_(paths);
      // True ends the handling here; the window itself does not see the drop.
      return true;
    }
    default: return QObject::eventFilter(watched, event);
    }
  }

private:
  std::function<void(const std::vector<std::string>&)> open_;
};

} // namespace

void acceptFileDrops(QWidget* window, std::function<void(const std::vector<std::string>& paths)> open) {
  if (!window) return;
  window->setAcceptDrops(true);
  // The window is the filter's parent and deletes it. Each call adds another filter, so call once
  // per window.
  window->installEventFilter(new DropFilter(window, std::move(open)));
}

} // namespace klt
