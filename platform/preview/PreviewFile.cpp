/*
 * Derives a bounded .txt name from the document's path, encodes the text behind a byte order mark
 * and writes both out as one file.
 */
#include "platform/preview/PreviewFile.h"

#include "platform/util/SafeFileName.h"
#include "platform/util/Utf8Bytes.h"

namespace klt::preview {

files::Bytes previewBytes(std::string_view text) {
  files::Bytes bytes{0xEF, 0xBB, 0xBF};
  auto utf8 = utf8BytesDroppingInvalid(text);
  bytes.insert(bytes.end(), utf8.begin(), utf8.end());
  return bytes;
}

std::string previewFileName(const files::Path& documentFileURL) {
  // 196 bytes at most, so ".txt" keeps the name within the safe length.
  std::string stem = safeFileNameComponent(documentFileURL.filename().stem().string(), "document");
  if (stem.size() > 196) {
    std::size_t cut = 196;
    // Step back over UTF-8 continuation bytes so no character is split: with a three-byte
    // character at 195 to 197, stem[196] is a continuation, so cut becomes 195 and the whole
    // character goes.
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
      --cut;
    stem.resize(cut);
  }
  return stem + ".txt";
}

files::FileResult writePreviewFile(const files::Path& folder, const files::Path& documentFileURL,
                                   std::string_view text, files::Path& out) {
  files::Path dir = folder;
  if (dir.empty()) {
    std::error_code ec;
    dir = std::filesystem::temp_directory_path(ec);
    if (ec) return files::makeFileError(ec, "temp_directory_path", {});
  }
  files::Path path = dir / previewFileName(documentFileURL);
  if (auto err = files::FileManager::defaultManager()->writeFileAtomically(path, previewBytes(text)))
    return err;
  // Set only after the write succeeded; on any error out keeps its old value.
  out = path;
  return std::nullopt;
}

} // namespace klt::preview
