/*
 * Reads a whole file within the import limit and decodes it by the language given.
 */
#include "app/ImportedText.h"

#include "convert/PlainText.h"

namespace klt {

text::CodePage fallbackCodePageForLanguage(std::string_view language) {
  return convert::fallbackCodePageForLanguage(language);
}

files::FileResult readImportedBytes(const files::Path& path, files::Bytes& out) {
  return files::FileManager::defaultManager()->readRegularFile(path, kImportLimit, out);
}

std::optional<std::string> readImportedText(const files::Path& path, std::string_view language) {
  files::Bytes bytes;
  // A result that tests true is an error; an empty file is not one and goes on to the decoder.
  if (readImportedBytes(path, bytes)) return std::nullopt;
  return convert::decodeText(bytes, language);
}

} // namespace klt
