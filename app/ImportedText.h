#pragma once
// Reading a file another application opened in this one: UTF-8 first, else the Windows code page
// that the user's first preferred language suggests.

#include "convert/DocumentImport.h"
#include "platform/files/FileManager.h"
#include "platform/text/CodePages.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace klt {

// By the first two letters of a language tag ("pl-PL", "cs_CZ", "en"): Windows-1250 for "pl" and
// "cs", Windows-1253 for "el", Windows-1256 for "ar", Windows-1252 for any other.
text::CodePage fallbackCodePageForLanguage(std::string_view language);

// The largest file imported (its text may hold no more than convert::kTextLimit).
inline constexpr std::size_t kImportLimit = convert::kInputLimit;

// The bytes of a file to import: a regular file of at most kImportLimit, read without waiting on
// a pipe or device; an error otherwise.
files::FileResult readImportedBytes(const files::Path& path, files::Bytes& out);

// The text, or nothing when the file cannot be read (see readImportedBytes) or is text in neither
// encoding (a byte the code page leaves undefined).
std::optional<std::string> readImportedText(const files::Path& path, std::string_view language);

} // namespace klt
