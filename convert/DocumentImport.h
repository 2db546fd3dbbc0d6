#pragma once
// Importing a file another application opened in this one: its format checked against its
// content, converted by a bounded child process where it is not text (no network, no file access
// beyond the input, limits in time, memory and output), and turned into a document's one plain text.

#include "convert/DocumentText.h"
#include "convert/ImportFormat.h"
#include "platform/files/FileManager.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace klt::convert {

inline constexpr std::size_t kInputLimit = 64u << 20;
inline constexpr std::size_t kTextLimit = 16u << 20;
// A container whose parts would unpack to more than this, or that has more parts, is refused unread.
inline constexpr std::uint64_t kUnpackLimit = 512ull << 20;
inline constexpr std::uint64_t kPartLimit = 2000;

enum class Problem {
  none,
  unreadable,      // not a regular file that can be read
  tooLarge,        // over kInputLimit
  notText,         // text in neither encoding, or a BRF that is not ASCII braille
  misnamed,        // the extension names a format the content is not
  damaged,         // the converter could not read it
  encrypted,       // protected by a password
  noText,          // nothing to read (a PDF without a text layer: a scan)
  tooManyParts,    // a container of thousands of parts
  unpacksTooLarge, // a container whose parts unpack to gigabytes, or a converter out of memory
  textTooLong,     // more than kTextLimit of text, or nested beyond reason
  timedOut,
  cancelled,
  converterMissing, // the program is not installed: package names it
};

struct ImportRequest {
  files::Path path;
  std::string language; // the user's first preferred language, for text in a code page
  std::chrono::milliseconds timeout{20000};
  const std::atomic<bool>* cancel = nullptr;
  TextSink sink; // pieces of the text as they are read, on the importing thread
};

struct ImportResult {
  Problem problem = Problem::none;
  Format format = Format::text;
  Content found = Content::text; // what the content showed (for misnamed)
  std::string package;           // the package to install (for converterMissing)
  DocumentText document;
  bool holdsBraille() const { return format == Format::brf; }
};

// The format a file is imported as, from its name alone.
Format importFormatOf(const files::Path& path);

// True when the format needs a converter program (work for a thread of its own).
bool needsConverter(Format format);

// Blocks for as long as the conversion runs (at most the timeout): never call it on the main thread
// for a format that needsConverter.
ImportResult importDocument(const ImportRequest& request);

} // namespace klt::convert
