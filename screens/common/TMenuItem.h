#pragma once
// One entry of a row's context menu, as the screens build them.

#include "platform/ui/Menu.h"

#include <functional>
#include <string>

namespace klt {

inline ui::MenuAction menuItem(std::string title, std::function<void()> handler,
                               ui::MenuAction::Style style = ui::MenuAction::Style::normal) {
  ui::MenuAction item;
  item.title = std::move(title);
  item.handler = std::move(handler);
  item.style = style;
  return item;
}

} // namespace klt
