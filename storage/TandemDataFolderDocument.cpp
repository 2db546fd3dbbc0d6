#include "storage/TandemDataFolderDocument.h"

#include "platform/log/Log.h"
#include "platform/text/Utf8.h"

namespace klt {

TandemDataFolderDocument::TandemDataFolderDocument(files::Path fileURL)
    : files::Document(std::move(fileURL)) {}

TandemDataFolderDocument::~TandemDataFolderDocument() { log::info("TandemDataFolderDocument::dealloc"); }

void TandemDataFolderDocument::setName(const std::string& name) {
  if (name_ && *name_ == name) return;
  name_ = name;
  auto self = shared_from_this();
  saveTo(fileURL(), SaveOperation::ForOverwriting, [self](bool) { self->close(); });
}

std::optional<files::Bytes> TandemDataFolderDocument::contentsForType(const std::string&) {
  std::string line = name_.value_or("");
  line += '\n';
  return files::Bytes(line.begin(), line.end());
}

bool TandemDataFolderDocument::loadFromContents(const files::Bytes& contents, const std::string&) {
  auto text = text::utf8FromBytes(contents);
  if (!text) {
    name_.reset();
    return true;
  }
  auto end = text->find('\n');
  name_ = end == std::string::npos ? *text : text->substr(0, end);
  return true;
}

} // namespace klt
