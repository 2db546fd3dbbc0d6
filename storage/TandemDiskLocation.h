#pragma once
// Anything with a folder: the users lists and every container. A container's parent is one.

#include "platform/files/FileManager.h"

#include <memory>

namespace klt {

class TandemDiskLocation : public std::enable_shared_from_this<TandemDiskLocation> {
public:
  virtual ~TandemDiskLocation() = default;
  virtual files::Path url() const = 0;

protected:
  template <class T> std::shared_ptr<T> sharedAs() { return std::static_pointer_cast<T>(shared_from_this()); }
  template <class T> std::weak_ptr<T> weakAs() { return sharedAs<T>(); }
};

} // namespace klt
