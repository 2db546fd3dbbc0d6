#pragma once
// One text document: a "NAME.tandem" file holding the text as UTF-8, nothing added.

#include "platform/files/Document.h"

#include <optional>
#include <string>

namespace klt {

class TandemDocument : public files::Document {
public:
  explicit TandemDocument(files::Path fileURL);
  static std::shared_ptr<TandemDocument> initWithFileURL(files::Path fileURL);

  // Absent until opened, and when the file is not valid UTF-8.
  const std::optional<std::string>& text() const { return text_; }
  // Records one change when the text is present and differs; an absent text is ignored.
  void setText(const std::optional<std::string>& text);
  // The file name, extension included.
  std::string name() const;

  std::optional<files::Bytes> contentsForType(const std::string& typeName) override;
  bool loadFromContents(const files::Bytes& contents, const std::string& typeName) override;

private:
  std::optional<std::string> text_;
};

} // namespace klt
