/*
 * Opens a zip held in memory and answers from its entries. Format detection looks for a marker
 * entry and then reads a short type string, while the summary adds up sizes without unpacking
 * anything. Each public call opens an archive of its own and drops it on return, so calls share no
 * state.
 */
#include "convert/ZipContents.h"

#include <zip.h>

#include <memory>
#include <string>
#include <string_view>

namespace klt::convert {

namespace {
struct ZipCloser {
  // Frees the archive without writing changes, and the source it owns along with it.
  void operator()(zip_t* z) const { zip_discard(z); }
};

std::unique_ptr<zip_t, ZipCloser> openZip(std::span<const std::uint8_t> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The source borrows the bytes (freep 0); the archive is opened read-only and never written.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_error_fini(&error);
  if (!source) return nullptr;
  zip_error_init(&error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!archive) {
    // A failed open leaves the source with the caller. After success the archive owns it, and
    // freeing it here would release it twice.
    zip_source_free(source);
    return nullptr;
  }
  return std::unique_ptr<zip_t, ZipCloser>(archive);
}

// The declared mimetype part of an OpenDocument or EPUB container (small by definition).
std::string mimetypeOf(zip_t* archive) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(archive, "mimetype", 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > 200) return {};
  zip_file_t* file = zip_fopen(archive, "mimetype", 0);
  if (!file) return {};
  char buffer[201] = {};
  const zip_int64_t n = zip_fread(file, buffer, 200);
  zip_fclose(file);
  if (n <= 0) return {};
  // Trailing line ends and spaces go because zipKind compares whole strings:
  // "application/epub+zip\n" would otherwise count as other.
  std::string out(buffer, static_cast<std::size_t>(n));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
    out.pop_back();
  return out;
}
} // namespace

ZipKind zipKind(std::span<const std::uint8_t> bytes) {
  auto archive = openZip(bytes);
  if (!archive) return ZipKind::unreadable;
  // Index 0 is a valid position and -1 means absent, hence >= 0.
  if (zip_name_locate(archive.get(), "word/document.xml", 0) >= 0) return ZipKind::docx;
  const std::string mime = mimetypeOf(archive.get());
  if (mime == "application/vnd.oasis.opendocument.text") return ZipKind::odt;
  if (mime == "application/epub+zip") return ZipKind::epub;
  return ZipKind::other;
}

ZipSummary summarizeZip(std::span<const std::uint8_t> bytes) {
  ZipSummary summary;
  auto archive = openZip(bytes);
  if (!archive) return summary;
  summary.readable = true;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  summary.entries = count > 0 ? static_cast<std::uint64_t>(count) : 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // An entry without a known size still counts in entries but adds nothing to the total.
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) == 0 &&
        (st.valid & ZIP_STAT_SIZE))
      summary.unpackedBytes += st.size;
  }
  return summary;
}

} // namespace klt::convert
