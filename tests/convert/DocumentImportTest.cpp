/*
 * Runs whole documents through the import and compares the text, the format, the losses and the
 * problem reported. Inputs are written into a temporary directory, converted there from one
 * markdown worksheet by pandoc, packed with libzip, or taken from the kept fixtures. Most tests go
 * through the fixture's import helper, while those that need a cancel flag or a sink fill in the
 * request themselves. The tests need pandoc and the PDF tools on the PATH, apart from the step
 * that hides them on purpose.
 */
#include "convert/DocumentImport.h"
#include "platform/util/ExternalCommand.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace klt::convert {
namespace {

namespace fs = std::filesystem;

// The directory comes from a macro that the build has to define.
const fs::path kFixtures = KLT_CONVERT_FIXTURES;

void writeFile(const fs::path& path, std::string_view bytes) {
  // Binary mode keeps CR LF and NUL bytes as given, and the length comes from the view, so data
  // may hold NULs. The unnamed stream closes at the end of the statement, so the file is complete
  // when the caller goes on.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One worksheet holding every structure a teacher's document has, written as the converter's own
// input and turned by it into each format (the converter writes these formats as well as it reads them).
constexpr std::string_view kWorksheet = R"(# Worksheet

## Part one

### Words

Café and 中文 in one line,
joined with the next.[^n]

- apple
- pear
  - small pear

1. first
2. second
   1. inner

| Name | Age |
|------|-----|
| Ana  | 9   |
| Ben  | 10  |

![a map of Europe](dot.png)

![](dot.png)

```{=html}
<div style="page-break-before: always"></div>
```

\newpage

Last *page*.

[^n]: A note.
)";

// A 1x1 PNG, so the documents embed a real picture.
constexpr std::string_view kDot{
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\r"
    "IDATx\x9c"
    "c\xf8\xff\xff?\0\x05\xfe\x02\xfe\xa7\x35\x81\x84\0\0\0\0IEND\xae"
    "B`\x82",
    67};

// Gives a test a directory of its own, filled as needed by worksheetAs and writeFile and removed
// with everything in it afterwards.
class DocumentImportTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id separates test processes running at the same time; tests in one process run
    // in turn and each removes the directory before the next makes it again.
    dir_ = fs::path(::testing::TempDir()) / ("klt-import-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The worksheet in a format the converter writes.
  fs::path worksheetAs(const std::string& extension) {
    // The picture has to be in the resource path when pandoc runs, or the documents would hold no
    // embedded image.
    writeFile(dir_ / "dot.png", kDot);
    writeFile(dir_ / "worksheet.md", kWorksheet);
    const fs::path out = dir_ / ("worksheet." + extension);
    // Markdown is the source itself, so it is handed back without a conversion.
    if (extension == "md") return dir_ / "worksheet.md";
    // Switching off implicit_figures keeps a picture that stands alone in its paragraph from
    // becoming a figure with a caption, which would change the expected text.
    std::vector<std::string> argv{"pandoc",
                                  "-f",
                                  "markdown-implicit_figures",
                                  "--resource-path",
                                  dir_.string(),
                                  (dir_ / "worksheet.md").string(),
                                  "-o",
                                  out.string()};
    // -s writes a whole page with a head instead of a fragment, and such a page needs a title.
    if (extension == "html") argv.insert(argv.end(), {"-s", "--metadata", "pagetitle=Worksheet"});
    // An EXPECT, because ASSERT macros cannot be used in a function that returns a value. After a
    // failure the path is still returned, and the import then reports its own problem.
    EXPECT_EQ(runCommand(argv), 0) << extension;
    return out;
  }

  // Runs one import to its end with a limit of 20 seconds unless the test gives another.
  ImportResult import(const fs::path& path, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    ImportRequest request;
    request.path = path;
    request.language = "en";
    request.timeout = timeout;
    return importDocument(request);
  }

  fs::path dir_;
};

// The structure every reader keeps; what each format's reader loses on the way is in its row.
const std::string kHead = "# Worksheet\n\n## Part one\n\n### Words\n\n";
// Items stand apart by an empty line, a nested list is indented by two spaces, and numbers are
// written out as text.
const std::string kLists = "- apple\n\n- pear\n\n  - small pear\n\n1. first\n\n2. second\n\n  1. inner\n\n";
// Tabs part the cells and line feeds the rows; there is no mark for the header row.
const std::string kTable = "Name\tAge\nAna\t9\nBen\t10\n\n";

TEST_F(DocumentImportTest, EachFormatReadsOutItsStructureAsPlainTextMarkers) {
  struct Case {
    std::string extension;
    Format format;
    std::string expected;
    Losses losses;
  };
  // The worksheet breaks this sentence over two lines, and a soft break reads as a space.
  const std::string line = "Café and 中文 in one line, joined with the next.";
  // The first two loss values follow the pictures: 1 and 1 where one description survives, 0 and 2
  // for OpenDocument, where both read as a bare [Picture]. The markdown source has two page-break
  // markers in a row but yields one form feed.
  const Case cases[] = {
      // Word: page breaks are not read by the converter.
      {"docx",
       Format::docx,
       kHead + line + "[1]\n\n" + kLists + kTable +
           "[Picture: a map of Europe]\n\n[Picture]\n\nLast page.\n\n[1] A note.",
       {1, 1, true, false, false}},
      // OpenDocument: the reader keeps neither the table's header row nor pictures' descriptions.
      {"odt",
       Format::odt,
       kHead + line + "[1]\n\n" + kLists +
           "Ana\t9\nBen\t10\n\n[Picture]\n\n[Picture]\n\nLast page.\n\n[1] A note.",
       {0, 2, true, false, false}},
      // Web page and e-book: notes are gathered at the end by the page itself.
      {"html",
       Format::html,
       kHead + line + "[1]\n\n" + kLists + kTable +
           "[Picture: a map of Europe]\n\n[Picture]\n\n\f\n\nLast page.\n\n[1] A note.",
       {1, 1, true, false, false}},
      {"epub",
       Format::epub,
       kHead + line + "\n\n" + kLists + kTable +
           "[Picture: a map of Europe]\n\n[Picture]\n\n\f\n\nLast page.\n\n[1] A note.",
       {1, 1, true, false, false}},
      {"md",
       Format::markdown,
       kHead + line + "[1]\n\n" + kLists + kTable +
           "[Picture: a map of Europe]\n\n[Picture]\n\n\f\n\nLast page.\n\n[1] A note.",
       {1, 1, true, false, false}},
  };
  for (const auto& c : cases) {
    // Names the format in every failure message below, since all rows share the same checks.
    SCOPED_TRACE(c.extension);
    auto result = import(worksheetAs(c.extension));
    // The text of a failed import would say nothing useful, so the test ends here, leaving out the
    // later formats as well.
    ASSERT_EQ(result.problem, Problem::none);
    EXPECT_EQ(result.format, c.format);
    EXPECT_EQ(result.document.text, c.expected);
    EXPECT_EQ(result.document.losses, c.losses);
  }
}

// Kept files written by hand: a word processor's RTF (a line break kept, bullets from its list
// table) and a PDF of two pages whose paragraphs run over several lines.
TEST_F(DocumentImportTest, KeptRtfAndPdfFixturesReadOutWhole) {
  auto rtf = import(kFixtures / "worksheet.rtf");
  ASSERT_EQ(rtf.problem, Problem::none);
  EXPECT_EQ(rtf.document.text,
            kHead + "Café and 中文, in one line,\njoined with the next.[1]\n\n" +
                "Name\tAge\nAna\t9\n\n- apple\n\n- pear\n\n  - small pear\n\nLast page.\n\n[1] A note.");
  EXPECT_TRUE(rtf.document.losses.emphasis);

  auto pdf = import(kFixtures / "two-pages.pdf");
  ASSERT_EQ(pdf.problem, Problem::none);
  EXPECT_EQ(pdf.format, Format::pdf);
  // Lines wrapped inside a paragraph are joined, and the page boundary becomes a form feed between
  // empty lines.
  EXPECT_EQ(
      pdf.document.text,
      "Worksheet\n\nThe quick brown fox jumps over the lazy dog.\n\nCafé au lait.\n\n\f\n\nSecond page.");
}

TEST(ImportFormatTest, ContentIsToldByItsOwnBytes) {
  struct Case {
    std::string bytes;
    Content content;
  };
  // Strings with a NUL are given their length, since the literal alone would end there: two bytes,
  // "junk" and "%PDF-1.4" make 14. A PDF header may follow some stray bytes, a zip signature
  // without a readable archive counts as damaged, and a NUL in otherwise plain text makes it
  // unknown binary.
  const Case cases[] = {
      {"%PDF-1.7\n", Content::pdf},
      {std::string("\0\x01junk%PDF-1.4", 14), Content::pdf},
      {"Notes: save it as %PDF-1.4 first.", Content::text}, // mentioned in a text, not a header
      {"{\\rtf1\\ansi hello}", Content::rtf},
      {"PK\x03\x04 cut short", Content::damagedZip},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), Content::oldOffice},
      {std::string("ab\0cd", 5), Content::unknownBinary},
      {"# Plain *markdown*", Content::text},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(sniffContent(bytes), c.content) << c.bytes;
  }
  // An extension is matched with or without its dot and in either case; "brl" is a second name for
  // brf, and an unknown one gives nullopt.
  EXPECT_EQ(formatForExtension(".DOCX"), Format::docx);
  EXPECT_EQ(formatForExtension("brl"), Format::brf);
  EXPECT_EQ(formatForExtension(".exe"), std::nullopt);
}

TEST_F(DocumentImportTest, BrfKeepsItsBytesAndIsKnownAsBraille) {
  // The CR LF pairs and the form feed are the layout of a finished braille file, so the text has
  // to come back byte for byte, with no paragraphs joined.
  const std::string braille = ",! CAT & ! DOG4\r\n,) FRS4\r\n\f,SECOND PAGE\r\n";
  writeFile(dir_ / "Story.BRF", braille);
  auto result = import(dir_ / "Story.BRF");
  ASSERT_EQ(result.problem, Problem::none);
  EXPECT_TRUE(result.holdsBraille());
  EXPECT_EQ(result.document.text, braille);

  // The two bytes of é lie outside ASCII braille, so the .brf name alone is not enough and the
  // file is refused.
  writeFile(dir_ / "print.brf", "Caf\xC3\xA9 is not braille");
  EXPECT_EQ(import(dir_ / "print.brf").problem, Problem::notText);
}

// Reads a file unchanged, in binary; one that cannot be opened gives an empty string.
std::string bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A zip written through libzip: parts by name, each a callback's worth of zeros or given bytes.
void writeZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& parts,
              std::uint64_t zerosPart = 0) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // A failed ASSERT returns from this helper alone. The calling test goes on and then fails on the
  // import's result.
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : parts) {
    // The last argument 0 leaves the memory with the caller. libzip reads it as late as zip_close,
    // so parts must stay alive and unchanged until then.
    zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE), 0);
  }
  struct Zeros {
    std::uint64_t left;
  };
  // libzip keeps a pointer to this counter until the archive is closed. Being static it also keeps
  // its value between calls, so it is set afresh on the next line.
  static Zeros zeros;
  zeros.left = zerosPart;
  if (zerosPart) {
    // Without captures the lambda converts to the plain function pointer libzip takes; its state
    // comes through the first argument instead.
    auto callback = [](void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) -> zip_int64_t {
      auto* z = static_cast<Zeros*>(state);
      switch (cmd) {
      case ZIP_SOURCE_OPEN: return 0;
      case ZIP_SOURCE_READ: {
        // Gives at most what is left. Once left reaches 0 the call returns 0, which libzip takes
        // as the end of the data, so the zeros are made piece by piece and the whole part is never
        // held in memory.
        const auto n = std::min<zip_uint64_t>(len, z->left);
        std::memset(data, 0, n);
        z->left -= n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE: return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        // Leaves every field marked as not known, the size included, so libzip learns the length
        // by reading to the end.
        zip_stat_init(st);
        return sizeof(*st);
      }
      case ZIP_SOURCE_FREE: return 0;
      case ZIP_SOURCE_SUPPORTS:
        // The list must end in -1. Seeking is not offered, so the source is read once from front
        // to back.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_FREE, -1);
      default: return -1;
      }
    };
    zip_source_t* s = zip_source_function(z, callback, &zeros);
    const auto index = zip_file_add(z, "word/document.xml", s, ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0);
    // Zeros deflate to a tiny fraction even at level 1, the fastest, so the file on disk stays
    // small while its unpacked size is huge.
    zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  }
  // The sources are read and the archive is written here, so a failing source shows up at this
  // point and not when it was added.
  ASSERT_EQ(zip_close(z), 0);
}

// Each hostile or broken file gives its own problem (and so its own alert) and no text.
TEST_F(DocumentImportTest, AByteOrderMarkIsNoPartOfAPlainText) {
  writeFile(dir_ / "marked.txt", "\xEF\xBB\xBFThe cat.");
  auto result = import(dir_ / "marked.txt");
  ASSERT_EQ(result.problem, Problem::none);
  EXPECT_EQ(result.document.text, "The cat.");
}

TEST_F(DocumentImportTest, BadInputGivesItsProblemAndNoText) {
  const fs::path docx = worksheetAs("docx");
  const std::string docxBytes = bytesOf(docx);
  // Three files whose names contradict their bytes: a PDF called docx, and a docx called pdf and
  // txt.
  writeFile(dir_ / "lies.docx", bytesOf(kFixtures / "two-pages.pdf"));
  writeFile(dir_ / "lies.pdf", docxBytes);
  writeFile(dir_ / "lies.txt", docxBytes);
  // A zip keeps its directory at the end, so the first half still begins like an archive but
  // cannot be opened as one.
  writeFile(dir_ / "cut.docx", docxBytes.substr(0, docxBytes.size() / 2));
  // 8 signature bytes and 504 zeros make 512. Office files with a password are stored in this
  // older container, so finding it under a .docx name is reported as encrypted and not as
  // misnamed.
  writeFile(dir_ / "locked.docx",
            std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'));
  // Opens groups that are not closed and announces far more binary data than the file holds.
  writeFile(dir_ / "garbage.rtf", "{\\rtf1 {{{{{{ \\bin999999999 ");
  // The archive itself is sound here; the XML inside it is what cannot be read.
  writeZip(dir_ / "broken.docx", {{"word/document.xml", "<w:document><not xml"}});
  // 600 << 20 is 629,145,600 bytes of zeros once unpacked.
  writeZip(dir_ / "bomb.docx", {{"[Content_Types].xml", "<Types/>"}}, 600ull << 20);
  std::vector<std::pair<std::string, std::string>> parts{{"mimetype", "application/epub+zip"}};
  // With the mimetype this makes 2501 parts, each only a few bytes long, so the count and not the
  // size has to stop the import.
  for (int i = 0; i < 2500; ++i)
    parts.push_back({"OEBPS/part" + std::to_string(i) + ".xhtml", "<p>x</p>"});
  writeZip(dir_ / "parts.epub", parts);
  writeFile(dir_ / "huge.docx", "");
  // One byte over the limit tests the boundary itself. Setting the size avoids writing the bytes,
  // and the result must be tooLarge although the content is no docx at all.
  fs::resize_file(dir_ / "huge.docx", kInputLimit + 1);

  struct Case {
    const char* file;
    Problem problem;
  };
  const Case cases[] = {
      {"lies.docx", Problem::misnamed},      {"lies.pdf", Problem::misnamed},
      {"lies.txt", Problem::misnamed},       {"cut.docx", Problem::damaged},
      {"locked.docx", Problem::encrypted},   {"garbage.rtf", Problem::damaged},
      {"broken.docx", Problem::damaged},     {"bomb.docx", Problem::unpacksTooLarge},
      {"parts.epub", Problem::tooManyParts}, {"huge.docx", Problem::tooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto result = import(dir_ / c.file);
    EXPECT_EQ(result.problem, c.problem);
    // A failure must not leave part of a text behind that could be taken for the whole document.
    EXPECT_TRUE(result.document.text.empty());
  }
  auto scan = import(kFixtures / "scan.pdf");
  // A PDF that opens properly but holds no text is told apart from a damaged one.
  EXPECT_EQ(scan.problem, Problem::noText);
  // The docx is good, so the limit is what ends this import: one millisecond is less than the
  // converter needs to start.
  EXPECT_EQ(import(docx, std::chrono::milliseconds(1)).problem, Problem::timedOut);
}

TEST_F(DocumentImportTest, CancelEndsTheConversionAndAMissingConverterNamesItsPackage) {
  const fs::path docx = worksheetAs("docx");
  // Set before the import begins, so the outcome does not depend on how fast the conversion runs.
  std::atomic<bool> cancel{true};
  ImportRequest request;
  request.path = docx;
  request.cancel = &cancel;
  EXPECT_EQ(importDocument(request).problem, Problem::cancelled);

  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", dir_.c_str(), 1);
  // The PATH now names the test's directory alone, which holds the worksheet files and no
  // programs. The docx had to be made earlier, while pandoc could still be found.
  auto word = import(docx);
  auto pdf = import(kFixtures / "two-pages.pdf");
  ::setenv("PATH", path.c_str(), 1);
  // The results are checked after the PATH is back, since other tests in this process need the
  // converters.
  EXPECT_EQ(word.problem, Problem::converterMissing);
  EXPECT_EQ(word.package, "pandoc");
  EXPECT_EQ(pdf.problem, Problem::converterMissing);
  EXPECT_EQ(pdf.package, "poppler-utils");
}

TEST_F(DocumentImportTest, TheTextArrivesInPiecesThatMakeTheWhole) {
  // Through the extractor: the first page is handed out as soon as it is read.
  std::vector<std::string> read;
  ImportRequest request;
  request.path = kFixtures / "two-pages.pdf";
  // The piece comes as a view, so it is copied into a string that can be read after the import has
  // returned.
  request.sink = [&](std::string_view p) { read.emplace_back(p); };
  const auto pdf = importDocument(request);
  ASSERT_EQ(pdf.problem, Problem::none);
  // front() on an empty vector is undefined, so the test stops here if no piece came.
  ASSERT_FALSE(read.empty());
  EXPECT_EQ(read.front().substr(0, 9), "Worksheet");
  std::string whole;
  for (const auto& p : read)
    whole += p;
  // The pieces carry the separators too, so joining them with nothing between gives exactly the
  // final text.
  EXPECT_EQ(whole, pdf.document.text);

  std::string paged;
  // Each page ends in a form feed, as the PDF text tool writes it, so the last one closes page 3
  // and must not open a fourth.
  for (int page = 1; page <= 3; ++page)
    paged += "Page " + std::to_string(page) + " first line\nsecond line\n\nnext paragraph\n\f";
  std::vector<std::string> pieces;
  auto text = textFromPdfText(paged, kTextLimit, [&](std::string_view p) { pieces.emplace_back(p); });
  EXPECT_EQ(pieces.size(), 3u);
  std::string joined;
  for (const auto& p : pieces)
    joined += p;
  EXPECT_EQ(joined, text.text);
  // 56 characters reach just past the first page break: 29 for the joined line, 2 line feeds, 14
  // for the next paragraph, 5 for the break and 6 for "Page 2".
  EXPECT_EQ(text.text.substr(0, 56), "Page 1 first line second line\n\nnext paragraph\n\n\f\n\nPage 2");
}

} // namespace
} // namespace klt::convert
