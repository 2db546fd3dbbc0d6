/*
 * Holds a data folder's name and converts it to and from the bytes of "folder.dat".
 */
#include "storage/TandemDataFolderDocument.h"

#include "platform/log/Log.h"
#include "platform/text/Utf8.h"
#include "storage/TandemNameFiles.h"

namespace klt {

TandemDataFolderDocument::TandemDataFolderDocument(files::Path fileURL)
    : files::Document(std::move(fileURL)) {}

TandemDataFolderDocument::~TandemDataFolderDocument() { log::info("TandemDataFolderDocument::dealloc"); }

void TandemDataFolderDocument::setName(const std::string& name) {
  if (name_ && *name_ == name) return;
  name_ = name;
  // Keeps the document alive until the save has ended, even when its folder is dropped meanwhile.
  auto self = shared_from_this();
  saveTo(fileURL(), SaveOperation::ForOverwriting, [self](bool) { self->close(); });
}

std::optional<files::Bytes> TandemDataFolderDocument::contentsForType(const std::string&) {
  std::string line = name_.value_or("");
  line += '\n';
  return files::Bytes(line.begin(), line.end());
}

std::size_t TandemDataFolderDocument::maximumReadSize() const { return kTandemNameFileMaxBytes; }

// Bytes that are not valid UTF-8 still count as loaded and leave the name absent.
bool TandemDataFolderDocument::loadFromContents(const files::Bytes& contents, const std::string&) {
  name_ = parseName(contents, wasTruncated());
  return true;
}

std::optional<std::string> TandemDataFolderDocument::parseName(const files::Bytes& contents, bool truncated) {
  files::Bytes bytes = contents;
  // The size limit can fall inside a multi-byte character, and the stray bytes would make the
  // whole text invalid and lose the name.
  if (truncated) tandemDropCutCharacter(bytes);
  auto text = text::utf8FromBytes(bytes);
  if (!text) return std::nullopt;
  return parseName(*text);
}

// "Maths\nold" gives "Maths"; text without a line end is taken whole, up to the name limit.
std::string TandemDataFolderDocument::parseName(const std::string& text) {
  auto end = text.find('\n');
  return tandemLimitName(end == std::string::npos ? text : text.substr(0, end));
}

} // namespace klt
