#pragma once
// The preview file of a document: "<document file name without its extension>.txt" in the temporary
// folder, holding the UTF-8 byte order mark and then the text, so viewers that guess encodings read
// it as UTF-8. A later preview of a document with the same name overwrites it.

#include "platform/files/FileManager.h"

#include <string>
#include <string_view>

namespace klt::preview {

// EF BB BF, then the text as UTF-8 (sequences that are not UTF-8 are dropped).
files::Bytes previewBytes(std::string_view text);

// The file name for the document at documentFileURL; always one plain name inside the folder.
std::string previewFileName(const files::Path& documentFileURL);

// Writes the preview file atomically into folder (the system's temporary folder when empty) and
// answers its path in out.
files::FileResult writePreviewFile(const files::Path& folder, const files::Path& documentFileURL,
                                   std::string_view text, files::Path& out);

} // namespace klt::preview
