/*
 * Turns a file into one plain text, or into a problem with an empty document. importDocument
 * settles the format from extension and content, returns text and BRF directly, and passes the
 * other formats through stdin to pdftotext or pandoc under limits. pandoc's JSON tree is read once
 * the program has ended, while PDF output goes through PdfPages as it arrives. Both send their
 * text on through a Coalescer, so the request's sink can show the beginning before the result is
 * returned.
 */
#include "convert/DocumentImport.h"

#include "convert/PlainText.h"
#include "convert/ZipContents.h"
#include "platform/log/Log.h"
#include "platform/util/ExternalCommand.h"

#include <algorithm>

namespace klt::convert {

namespace {

constexpr std::size_t kTreeLimit = 192u << 20; // the converter's JSON tree for kTextLimit of text
constexpr std::size_t kConverterMemory = 2ull << 30;
constexpr std::size_t kPieceSize = 64u << 10;

// Null for a format that pandoc does not get here. importDocument must have dealt with text, BRF
// and PDF before the name goes into argv, as a std::string cannot be made from null.
const char* pandocReader(Format format) {
  switch (format) {
  case Format::markdown: return "markdown";
  case Format::html: return "html";
  case Format::docx: return "docx";
  case Format::odt: return "odt";
  case Format::epub: return "epub";
  case Format::rtf: return "rtf";
  default: return nullptr;
  }
}

// The first piece goes out at once, the rest in pieces of kPieceSize, so a long text does not
// cost one post to the main loop per paragraph.
class Coalescer {
public:
  explicit Coalescer(const TextSink& sink) : sink_(sink) {}
  TextSink sink() {
    if (!sink_) return {};
    return [this](std::string_view piece) {
      pending_ += piece;
      // A first paragraph of 100 bytes goes out at once; those after it gather until 65536 bytes
      // are pending, and flush() at the end sends the rest.
      if (!sentFirst_ || pending_.size() >= kPieceSize) flush();
    };
  }
  void flush() {
    if (!sink_ || pending_.empty()) return;
    sentFirst_ = true;
    sink_(pending_);
    pending_.clear();
  }

private:
  const TextSink& sink_;
  std::string pending_;
  bool sentFirst_ = false;
};

// Whole pages of the extractor's output as they come; the text as textFromPdfText reads all of it.
class PdfPages {
public:
  explicit PdfPages(TextSink sink) : sink_(std::move(sink)) {}
  void add(std::string_view chunk) {
    pending_ += chunk;
    // With "ab" pending, the chunk "c\fde" gives "abc\f" to read() and leaves "de". Cutting at a
    // form feed, a single byte in UTF-8, also means that a character split between two chunks is
    // whole again before it is read.
    const auto end = pending_.rfind('\f');
    if (end == std::string::npos) return;
    read(std::string_view(pending_).substr(0, end + 1));
    pending_.erase(0, end + 1);
  }
  DocumentText finish() {
    // What follows the last form feed. text_ is moved out below, so finish() is called once, after
    // the last chunk.
    read(pending_);
    pending_.clear();
    return std::move(text_);
  }

private:
  void read(std::string_view pages) {
    // After a cut nothing more is added, so the text ends at the limit instead of going on with
    // later pages.
    if (text_.losses.cut) return;
    const std::string lead = text_.text.empty() ? "" : "\n\n\f\n\n";
    // std::min keeps the subtraction from wrapping below zero: with 3 bytes left and a lead of 5
    // the room is 0.
    const std::size_t room = kTextLimit - std::min(kTextLimit, text_.text.size() + lead.size());
    DocumentText more = textFromPdfText(pages, room);
    text_.losses.cut = more.losses.cut;
    if (more.text.empty()) return;
    const std::string piece = lead + more.text;
    text_.text += piece;
    if (sink_) sink_(piece);
  }
  TextSink sink_;
  std::string pending_;
  DocumentText text_;
};

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

Problem problemOfRun(const BoundedResult& run) {
  switch (run.end) {
  case BoundedResult::End::timedOut: return Problem::timedOut;
  case BoundedResult::End::cancelled: return Problem::cancelled;
  case BoundedResult::End::outputTooLarge: return Problem::textTooLong;
  case BoundedResult::End::notStarted: return Problem::converterMissing;
  case BoundedResult::End::signalled: return Problem::unpacksTooLarge; // killed: the memory limit
  case BoundedResult::End::exited: break;
  }
  if (run.status == 0) return Problem::none;
  // pandoc reports its own heap limit (-M1g) as "Heap exhausted" and exits, so this memory failure
  // shows in the error text and not as a signal.
  if (contains(run.errors, "Heap exhausted") || contains(run.errors, "out of memory") ||
      contains(run.errors, "memory allocation failed"))
    return Problem::unpacksTooLarge;
  // "ncrypt" fits both "Encrypted" and "encrypted".
  if (contains(run.errors, "password") || contains(run.errors, "ncrypt")) return Problem::encrypted;
  return Problem::damaged;
}

// Format, found content and package stay for the caller's message; the document is emptied, so no
// partial text is returned with a problem.
ImportResult fail(ImportResult result, Problem problem) {
  result.problem = problem;
  result.document = {};
  return result;
}

ImportResult finishText(ImportResult result, std::string text, const ImportRequest& request) {
  if (text.size() > kTextLimit) return fail(std::move(result), Problem::textTooLong);
  if (request.sink && !text.empty()) request.sink(text);
  result.document.text = std::move(text);
  return result;
}

} // namespace

Format importFormatOf(const files::Path& path) {
  return formatForExtension(path.extension().string()).value_or(Format::text);
}

bool needsConverter(Format format) { return format != Format::text && format != Format::brf; }

ImportResult importDocument(const ImportRequest& request) {
  ImportResult result;
  const auto named = formatForExtension(request.path.extension().string());
  result.format = named.value_or(Format::text);
  files::Bytes bytes;
  if (auto error = files::FileManager::defaultManager()->readRegularFile(request.path, kInputLimit, bytes))
    return fail(std::move(result),
                error->code == std::errc::file_too_large ? Problem::tooLarge : Problem::unreadable);

  result.found = sniffContent(bytes);
  if (!named) {
    // An extension of no known format: the content decides.
    if (auto format = formatForContent(result.found))
      result.format = *format;
    else
      return fail(std::move(result),
                  result.found == Content::oldOffice ? Problem::encrypted : Problem::notText);
  } else if (result.found != expectedContent(result.format)) {
    // A password-protected Word or OpenDocument file is an OLE container, not a zip.
    const Content expected = expectedContent(result.format);
    const bool zipExpected =
        expected == Content::docx || expected == Content::odt || expected == Content::epub;
    if (result.found == Content::oldOffice && (result.format == Format::docx || result.format == Format::odt))
      return fail(std::move(result), Problem::encrypted);
    if (result.found == Content::damagedZip && zipExpected) return fail(std::move(result), Problem::damaged);
    if (expectedContent(result.format) == Content::text && result.found == Content::unknownBinary)
      return fail(std::move(result), Problem::notText);
    // What is left are mismatches such as a Word document named ".odt".
    return fail(std::move(result), Problem::misnamed);
  }

  if (result.format == Format::brf) {
    // Braille keeps its bytes: the brailler is handed them as they are.
    std::string braille(bytes.begin(), bytes.end());
    if (!isAsciiBraille(braille)) return fail(std::move(result), Problem::notText);
    return finishText(std::move(result), std::move(braille), request);
  }
  if (result.format == Format::text) {
    auto text = decodeText(bytes, request.language);
    if (!text) return fail(std::move(result), Problem::notText);
    return finishText(std::move(result), std::move(*text), request);
  }

  // Counted before a converter starts, so a container over the limits is not handed to it.
  if (result.found == Content::docx || result.found == Content::odt || result.found == Content::epub) {
    const ZipSummary zip = summarizeZip(bytes);
    if (!zip.readable) return fail(std::move(result), Problem::damaged);
    if (zip.entries > kPartLimit) return fail(std::move(result), Problem::tooManyParts);
    if (zip.unpackedBytes > kUnpackLimit) return fail(std::move(result), Problem::unpacksTooLarge);
  }

  const bool pdf = result.format == Format::pdf;
  result.package = pdf ? "poppler-utils" : "pandoc";
  const std::string program = pdf ? "pdftotext" : "pandoc";
  if (findProgram(program).empty()) return fail(std::move(result), Problem::converterMissing);

  // Both programs work on pipes: the two "-" are pdftotext's input and output, and pandoc reads
  // stdin when no file is named. --sandbox keeps pandoc's reader from fetching other files or
  // network resources.
  std::vector<std::string> argv;
  if (pdf)
    argv = {program, "-q", "-enc", "UTF-8", "-eol", "unix", "-", "-"};
  else
    argv = {program, "+RTS", "-M1g", "-RTS", "--sandbox", "-f", pandocReader(result.format), "-t", "json"};
  BoundedRun run;
  if (result.format == Format::markdown || result.format == Format::html) {
    // The converter reads UTF-8 only: a page in a code page is handed over decoded.
    auto text = decodeText(bytes, request.language);
    if (!text) return fail(std::move(result), Problem::notText);
    run.stdinData = std::move(*text);
  } else {
    run.stdinData = std::string(bytes.begin(), bytes.end());
  }
  // Swapping with an empty object gives the memory back, which clear() need not do; up to 64 MiB
  // are not held while the converter runs.
  files::Bytes().swap(bytes);
  run.timeout = request.timeout;
  run.outputLimit = pdf ? kTextLimit * 2 : kTreeLimit;
  run.memoryLimit = kConverterMemory;
  run.cancel = request.cancel;
  // Declared before pages, whose sink points into it, and so destroyed after it.
  Coalescer pieces(request.sink);
  // A PDF's text comes a page at a time: each run of whole pages is read as it arrives, so the
  // first page shows while the extractor is still on the rest.
  PdfPages pages(pieces.sink());
  if (pdf) run.onOutput = [&pages](std::string_view chunk) { pages.add(chunk); };
  const BoundedResult ran = runBounded(argv, run);
  if (const Problem problem = problemOfRun(ran); problem != Problem::none) {
    log::error(log::format("%s ended (%d): %s", program.c_str(), ran.status, ran.errors.c_str()));
    return fail(std::move(result), problem);
  }

  if (pdf) {
    result.document = pages.finish();
  } else {
    auto tree = textFromDocumentTree(ran.output, kTextLimit, pieces.sink());
    if (!tree) return fail(std::move(result), Problem::damaged);
    result.document = std::move(*tree);
  }
  // Sends what is still pending; pieces may thus have reached the sink even when one of the checks
  // below returns a problem.
  pieces.flush();
  if (result.document.losses.cut) return fail(std::move(result), Problem::textTooLong);
  // The form feed is in the set because page breaks alone are not text.
  if (result.document.text.find_first_not_of(" \n\t\f") == std::string::npos)
    return fail(std::move(result), Problem::noText);
  return result;
}

} // namespace klt::convert
