#pragma once
// "folder.dat": a data folder's display name on one line, ended by "\n".

#include "platform/files/Document.h"

#include <optional>
#include <string>

namespace klt {

class TandemDataFolderDocument : public files::Document {
public:
  explicit TandemDataFolderDocument(files::Path fileURL);
  ~TandemDataFolderDocument() override;

  const std::optional<std::string>& name() const { return name_; }
  // Stores the name without saving (a new folder's name before its first save).
  void setNameDirectly(std::string name) { name_ = std::move(name); }
  // When the name differs, stores it, rewrites "folder.dat" and closes the document.
  void setName(const std::string& name);

  std::optional<files::Bytes> contentsForType(const std::string& typeName) override;
  bool loadFromContents(const files::Bytes& contents, const std::string& typeName) override;
  std::size_t maximumReadSize() const override;

  // The name "folder.dat" bytes give: the first line, cut to the longest name kept.
  static std::optional<std::string> parseName(const files::Bytes& contents, bool truncated);
  static std::string parseName(const std::string& text);

private:
  std::optional<std::string> name_;
};

} // namespace klt
