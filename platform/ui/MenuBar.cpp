#include "platform/ui/MenuBar.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/Strings.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/UiStyle.h"
#include "platform/ui/Window.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QShortcut>

#include <iterator>
#include <vector>

namespace klt::ui {

namespace {

bool isMenuWidget(const QWidget* w) {
  return qobject_cast<const QMenu*>(w) || qobject_cast<const QMenuBar*>(w);
}

// While a menu has the keyboard, the focus that counts is where the user was before it.
QPointer<QWidget>& lastFocusOutsideMenus() {
  static QPointer<QWidget> last;
  return last;
}

void trackFocus() {
  static bool connected = false;
  if (connected || !qApp) return;
  connected = true;
  QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
    if (!now || !isMenuWidget(now)) lastFocusOutsideMenus() = now;
  });
}

QWidget* focusOutsideMenus() {
  QWidget* f = QApplication::focusWidget();
  return f && isMenuWidget(f) ? lastFocusOutsideMenus().data() : f;
}

// The arrow keys stop on disabled entries too, so a screen reader says that they exist and
// that they do not apply here, instead of the menu seeming to hold less.
class MenuStyle : public QProxyStyle {
public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_Menu_AllowActiveAndDisabled) return 1;
    // Alt alone does not enter the bar, as in the desktop's other applications: F10 does. A lone
    // Alt release otherwise takes the keyboard away from where Alt+Left or Alt+Return left it.
    if (hint == SH_MenuBar_AltKeyNavigation) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

QStyle* menuStyle() {
  static QPointer<QStyle> style;
  if (!style) {
    style = new MenuStyle;
    style->setParent(qApp);
  }
  return style;
}

std::string withoutMnemonic(const QString& text) {
  QString s = text;
  s.remove(QRegularExpression(QStringLiteral("&(?!&)")));
  return detail::ss(s.replace(QStringLiteral("&&"), QStringLiteral("&")));
}

} // namespace

class MenuBar::Impl : public QObject {
public:
  struct Menu {
    QPointer<QMenu> menu;
    std::string name;
    std::function<MenuActions()> entries;
    MenuActions shown;
    std::vector<QPointer<QAction>> actions;
  };

  QPointer<QWidget> host;
  QPointer<QMenuBar> bar;
  std::vector<std::unique_ptr<Menu>> menus;
  std::function<void()> onScreenChange;
  bool screenChangePending = false;

  void refreshMenu(Menu& m) {
    if (!m.menu) return;
    MenuActions fresh = m.entries ? m.entries() : MenuActions{};
    if (!sameShape(m.shown, fresh)) rebuild(m, fresh);
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      QAction* a = m.actions[i];
      if (!a || fresh[i].style == MenuAction::Style::separator) continue;
      a->setText(detail::qs(fresh[i].title));
      const bool on = fresh[i].enabled && bool(fresh[i].handler);
      a->setEnabled(on);
      const QString why = on ? QString() : detail::qs(fresh[i].disabledReason);
      // Shown as the entry's tip (and in the status line) only while it says why it is off.
      a->setToolTip(why);
      a->setStatusTip(why);
      a->setCheckable(fresh[i].checked.has_value());
      a->setChecked(fresh[i].checked.value_or(false));
    }
    m.shown = std::move(fresh);
  }

  // Entries are updated in place while the menu keeps its shape, so shortcuts stay registered.
  static bool sameShape(const MenuActions& a, const MenuActions& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].style != b[i].style || a[i].shortcut != b[i].shortcut ||
          a[i].shortcutShownOnly != b[i].shortcutShownOnly)
        return false;
    return true;
  }

  void rebuild(Menu& m, const MenuActions& fresh) {
    // An entry may be rebuilt from inside its own handler: the old actions go later.
    for (auto& a : m.actions)
      if (a) {
        m.menu->removeAction(a);
        a->deleteLater();
      }
    m.actions.clear();
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      const MenuAction& entry = fresh[i];
      if (entry.style == MenuAction::Style::separator) {
        m.actions.push_back(m.menu->addSeparator());
        continue;
      }
      auto* a = new QAction(detail::qs(entry.title), m.menu);
      if (!entry.shortcut.empty()) {
        a->setShortcut(QKeySequence::fromString(detail::qs(entry.shortcut), QKeySequence::PortableText));
        // Shown only: live while the menu itself has the keyboard, never in the window.
        a->setShortcutContext(entry.shortcutShownOnly ? Qt::WidgetShortcut : Qt::WindowShortcut);
      }
      Menu* menu = &m;
      QObject::connect(a, &QAction::triggered, this, [menu, i] {
        if (i >= menu->shown.size()) return;
        // A copy: the handler may change the menu it came from.
        auto handler = menu->shown[i].handler;
        if (handler && menu->shown[i].enabled) handler();
      });
      m.menu->addAction(a);
      m.actions.push_back(a);
    }
  }

  void refreshAll() {
    for (auto& m : menus)
      refreshMenu(*m);
  }

  void scheduleScreenChange() {
    if (screenChangePending) return;
    screenChangePending = true;
    detail::later(this, [this] {
      screenChangePending = false;
      refreshAll();
      if (onScreenChange) onScreenChange();
    });
  }

  bool inWindow(QObject* o) const {
    auto* w = qobject_cast<QWidget*>(o);
    return w && host && w->window() == host;
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
      // Before the key is matched: the entries must say what applies now. A modifier alone matches
      // nothing, and leaving its press alone keeps the bar's own Alt handling undisturbed.
      const int key = static_cast<QKeyEvent*>(event)->key();
      const bool modifier = key == Qt::Key_Alt || key == Qt::Key_Control || key == Qt::Key_Shift ||
                            key == Qt::Key_Meta || key == Qt::Key_AltGr;
      if (!modifier && inWindow(watched) && !isMenuWidget(static_cast<QWidget*>(watched))) refreshAll();
      break;
    }
    case QEvent::Show:
    case QEvent::Hide:
      if (watched != bar && inWindow(watched)) scheduleScreenChange();
      break;
    case QEvent::WindowActivate:
      if (watched == host) scheduleScreenChange();
      break;
    default: break;
    }
    return false;
  }
};

MenuBar::MenuBar(Window& window) : impl_(std::make_unique<Impl>()) {
  trackFocus();
  impl_->host = window.widget();
  impl_->bar = new QMenuBar;
  impl_->bar->setObjectName("menuBar");
  impl_->bar->setAccessibleName(detail::qs(localized("Menu")));
  impl_->bar->setStyle(menuStyle());
  window.setMenuBar(impl_->bar);
  // F10 opens the first menu, as the desktop's other applications do.
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), impl_->host);
  f10->setContext(Qt::WindowShortcut);
  QObject::connect(f10, &QShortcut::activated, impl_->bar, [bar = impl_->bar] {
    if (bar && !bar->actions().isEmpty()) bar->setActiveAction(bar->actions().front());
  });
  qApp->installEventFilter(impl_.get());
}

MenuBar::~MenuBar() {
  qApp->removeEventFilter(impl_.get());
  // The window may outlive its bar.
  delete impl_->bar.data();
}

void MenuBar::addMenu(const std::string& title, const std::string& name,
                      std::function<MenuActions()> entries) {
  auto m = std::make_unique<Impl::Menu>();
  m->menu = impl_->bar->addMenu(detail::qs(title));
  m->menu->setObjectName(detail::qs(name));
  m->menu->setStyle(menuStyle());
  m->menu->setToolTipsVisible(true);
  m->name = name;
  m->entries = std::move(entries);
  Impl::Menu* raw = m.get();
  QObject::connect(m->menu, &QMenu::aboutToShow, impl_.get(), [this, raw] { impl_->refreshMenu(*raw); });
  impl_->menus.push_back(std::move(m));
  impl_->refreshMenu(*raw);
}

void MenuBar::setOnScreenChange(std::function<void()> handler) { impl_->onScreenChange = std::move(handler); }

void MenuBar::refresh() { impl_->refreshAll(); }

MenuActions MenuBar::entries(const std::string& name) const {
  for (auto& m : impl_->menus) {
    if (m->name != name) continue;
    MenuActions out = m->shown;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (QAction* a = m->actions[i]; a && out[i].style != MenuAction::Style::separator) {
        out[i].title = withoutMnemonic(a->text());
        out[i].enabled = a->isEnabled();
      }
    }
    return out;
  }
  return {};
}

bool MenuBar::trigger(const std::string& name, const std::string& title) {
  for (auto& m : impl_->menus) {
    if (m->name != name) continue;
    impl_->refreshMenu(*m);
    for (auto& a : m->actions)
      if (a && !a->isSeparator() && withoutMnemonic(a->text()) == title) {
        if (!a->isEnabled()) return false;
        a->trigger();
        return true;
      }
  }
  return false;
}

QMenuBar* MenuBar::widget() const { return impl_->bar; }

// ---------------------------------------------------------------- what the bar follows

ViewController* frontScreen(ViewController& root) {
  ViewController* vc = &root;
  for (;;) {
    if (auto* tabs = dynamic_cast<TabBarController*>(vc)) {
      auto selected = tabs->selectedViewController();
      if (!selected) return vc;
      vc = selected.get();
    } else if (auto* nav = dynamic_cast<NavigationController*>(vc)) {
      auto top = nav->topViewController();
      if (!top) return vc;
      vc = top.get();
    } else {
      return vc;
    }
  }
}

std::string windowTitleFor(ViewController& root, const std::string& appName) {
  std::vector<std::string> parts;
  ViewController* vc = &root;
  std::string tabTitle;
  if (auto* tabs = dynamic_cast<TabBarController*>(vc)) {
    tabTitle = tabs->tabTitle(tabs->selectedIndex());
    if (auto selected = tabs->selectedViewController()) vc = selected.get();
  }
  if (auto* nav = dynamic_cast<NavigationController*>(vc); nav && nav->viewControllers().size() > 1) {
    const auto& stack = nav->viewControllers();
    for (auto it = stack.rbegin(); it != std::prev(stack.rend()); ++it) {
      const auto& item = (*it)->navigationItem();
      std::string t = item.title().empty() ? (*it)->title() : item.title();
      if (!t.empty()) parts.push_back(std::move(t));
    }
  } else if (!tabTitle.empty()) {
    parts.push_back(tabTitle);
  } else if (ViewController* front = frontScreen(*vc); front && !front->title().empty()) {
    parts.push_back(front->title());
  }
  parts.push_back(appName);
  std::string title;
  for (const auto& p : parts)
    title += (title.empty() ? "" : " - ") + p;
  return title;
}

std::optional<IndexPath> rowForMenus(TableView& table) {
  // The list's current item while the keyboard is in the table; else the selected row.
  QWidget* focus = focusOutsideMenus();
  QWidget* tableWidget = table.widget();
  if (focus && tableWidget && (tableWidget == focus || tableWidget->isAncestorOf(focus))) {
    if (auto row = table.currentRow()) return row;
  }
  return table.indexPathForSelectedRow();
}

} // namespace klt::ui
