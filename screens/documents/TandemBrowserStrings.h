#pragma once
// The texts of the file browser's failure alerts and its in-app preview window (keys beyond the
// numbered ones of the shared table). A text already in the table (a translation) is kept.

namespace klt {

void registerBrowserStrings();

} // namespace klt
