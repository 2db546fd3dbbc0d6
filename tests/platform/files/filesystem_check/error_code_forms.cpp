// Fixture of the filesystem check: the std::error_code forms of the same calls, and the overloads
// that never touch the file system; the check must accept all of them.
#include <filesystem>

namespace fs = std::filesystem;

bool fixtureExists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && fs::is_directory(fs::status(p, ec));
}
std::uintmax_t fixtureFileSize(const fs::path& p) {
  std::error_code ec;
  return fs::file_size(p, ec);
}
fs::path fixtureAbsolute(const fs::path& p) {
  std::error_code ec;
  return (fs::absolute(p, ec) / "x").lexically_normal();
}
fs::path fixtureTemporary() {
  std::error_code ec;
  return fs::temp_directory_path(ec);
}
void fixtureCreate(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
}
void fixtureRename(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  fs::rename(a, b, ec);
}
std::uintmax_t fixtureRemoveAll(const fs::path& p) {
  std::error_code ec;
  return fs::remove_all(p, ec);
}
int fixtureList(const fs::path& p) {
  std::error_code ec;
  int n = 0;
  for (fs::recursive_directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
    n += it->is_regular_file(ec);
  return n;
}
