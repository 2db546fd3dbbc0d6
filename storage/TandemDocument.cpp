/*
 * Loads and saves a file as plain UTF-8 text and marks the document changed when an edit alters
 * that text.
 */
#include "storage/TandemDocument.h"

#include "platform/text/Utf8.h"

namespace klt {

TandemDocument::TandemDocument(files::Path fileURL) : files::Document(std::move(fileURL)) {}

std::shared_ptr<TandemDocument> TandemDocument::initWithFileURL(files::Path fileURL) {
  return std::make_shared<TandemDocument>(std::move(fileURL));
}

// An empty text set where none was present counts as a change, since absent and empty differ.
void TandemDocument::setText(const std::optional<std::string>& text) {
  if (!text) return;
  if (text_ && *text_ == *text) return;
  text_ = text;
  updateChangeCount(ChangeKind::Done);
}

std::string TandemDocument::name() const { return fileURL().filename().string(); }

std::optional<files::Bytes> TandemDocument::contentsForType(const std::string&) {
  const std::string& t = text_ ? *text_ : std::string();
  return files::Bytes(t.begin(), t.end());
}

// Succeeds even for invalid UTF-8, leaving the text absent.
bool TandemDocument::loadFromContents(const files::Bytes& contents, const std::string&) {
  text_ = text::utf8FromBytes(contents);
  return true;
}

} // namespace klt
