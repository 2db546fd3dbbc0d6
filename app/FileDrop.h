#pragma once
// Files dropped on the application's window open as files named on the command line do.

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace klt {

// The window takes drops of local files (anything else is refused) and hands their paths to open.
void acceptFileDrops(QWidget* window, std::function<void(const std::vector<std::string>& paths)> open);

} // namespace klt
