#pragma once
// The application's main window, showing one root screen.

#include "platform/ui/ViewController.h"

#include <memory>
#include <string>

class QMenuBar;
class QWidget;

namespace klt::ui {

class Window {
public:
  explicit Window(const std::string& title = {});
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void setRootViewController(std::shared_ptr<ViewController> root);
  std::shared_ptr<ViewController> rootViewController() const { return root_; }
  // Shows the window and brings its root screen on (viewWillAppear, viewDidAppear).
  void makeKeyAndVisible();
  void close();
  void setTitle(const std::string& title);
  void resize(int width, int height);
  void setBackgroundColor(Color color);
  bool isVisible() const;

  // Becoming active and inactive (another window took the keyboard) reach the application here.
  void setOnActiveChange(std::function<void(bool active)> f);
  // Asked when the user closes the window (its close button, Alt+F4); false keeps it open.
  void setMayClose(std::function<bool()> f);
  // The bar at the top of the window (see MenuBar); the window takes it as its child.
  void setMenuBar(QMenuBar* bar);

  QWidget* widget() const;

private:
  class Host;
  Host* host_;
  std::shared_ptr<ViewController> root_;
};

} // namespace klt::ui
