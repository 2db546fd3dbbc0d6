// Fixture of the filesystem check: each function calls one throwing std::filesystem form, and the
// check must name every one of them.
#include <filesystem>

namespace fs = std::filesystem;

bool fixtureExists(const fs::path& p) { return fs::exists(p); }
std::uintmax_t fixtureFileSize(const fs::path& p) { return fs::file_size(p); }
fs::path fixtureAbsolute(const fs::path& p) { return fs::absolute(p); }
fs::path fixtureTemporary() { return fs::temp_directory_path(); }
void fixtureCreate(const fs::path& p) { fs::create_directories(p); }
void fixtureRename(const fs::path& a, const fs::path& b) { fs::rename(a, b); }
std::uintmax_t fixtureRemoveAll(const fs::path& p) { return fs::remove_all(p); }
int fixtureList(const fs::path& p) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(p))
    n += e.is_regular_file();
  return n;
}
