#pragma once
// Inside the layer only: the drawn picture of an image.

#include "platform/ui/Image.h"

#include <QPixmap>

namespace klt::ui::detail {

QPixmap pixmap(const Image& image, int size);

} // namespace klt::ui::detail
