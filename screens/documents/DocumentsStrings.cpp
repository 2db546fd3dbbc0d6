/*
 * A function static loads the texts once; a failed load is not retried.
 */
#include "screens/documents/DocumentsStrings.h"

#include "platform/ui/Strings.h"

namespace klt {

void registerDocumentsStrings() {
  static const bool loaded = ui::Strings::shared().loadFile(":/klt/documents/en.strings");
  (void)loaded;
}

} // namespace klt
