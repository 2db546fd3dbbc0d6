#pragma once
// An image by name ("user.png"). Names the application registers come from files; the few the
// screens use ("user.png", "doc.png", "folder.png", "kl.png") have drawn stand-ins.

#include <string>

namespace klt::ui {

class Image {
public:
  Image() = default;
  static Image named(const std::string& name) { return Image(name); }
  // Makes name draw the picture in the file at path.
  static void registerFile(const std::string& name, const std::string& path);

  const std::string& name() const { return name_; }
  bool empty() const { return name_.empty(); }

private:
  explicit Image(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

} // namespace klt::ui
