#pragma once
// The texts these screens add to the shared strings table (keys beyond the numbered ones).

namespace klt {

// Loads strings/en.strings of this folder into the table once; later calls do nothing.
void registerDocumentsStrings();

} // namespace klt
