/*
 * Checks the braille code against three references: fixed cells, the lou_translate command, and
 * direct calls to liblouis. Most tests build a translator from a table list, pass print or ASCII
 * braille through it and compare cells or text, while others take the paragraph splitter, the cell
 * conversions or the engine by themselves. A result arrives as an optional or carries an error
 * text, so the tests check that it holds a value before reading it. The comparisons with
 * lou_translate need that program on the PATH, and the translations need the named liblouis tables
 * to be installed.
 */
#include "braille/BraillePageLayout.h"
#include "braille/BrailleTranslator.h"
#include "braille/LouisEngine.h"
#include "tests/braille/BrailleTestSupport.h"

#include <gtest/gtest.h>
#include <liblouis.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

using namespace klt::braille;
using namespace klt::braille::testing;

namespace {

// The tests vary the table list alone; the other fields of the choice stay at these values, so a
// difference in the braille comes from the table or the text.
BrailleTranslator translator(const char* tables) {
  return BrailleTranslator(BrailleTableChoice{tables, 0, false, ""});
}

// What the command-line translator prints for one line of text with the given table list.
std::string louTranslate(const std::string& tables, const std::string& text) {
  // The process id keeps test processes that run side by side from overwriting each other's input.
  // Within one process the same path is reused, so calls must follow one another.
  auto path = std::filesystem::temp_directory_path() / ("klt-lou-" + std::to_string(::getpid()) + ".txt");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the command opens it.
  std::ofstream(path) << text << "\n";
  // Error messages are thrown away so that they cannot mix with the braille. If the program cannot
  // run, the result is an empty string and the caller's comparison fails.
  std::string cmd = "lou_translate '" + tables + "' < '" + path.string() + "' 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    // Reads until nothing is left, since output longer than the buffer arrives in several pieces.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
      out.append(buf, n);
    ::pclose(p);
  }
  // With an error code, a failed removal does not throw and so cannot fail a translation test.
  std::error_code ec;
  std::filesystem::remove(path, ec);
  // The line feed added to the input comes back at the end of the output. The cells are made from
  // text without it, so it has to go before comparing.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

// One row of print with its table list. The braille stays empty in rows whose expected cells come
// from lou_translate.
struct Known {
  const char* tables;
  std::string print;
  std::string braille; // Unicode braille
};
// The rows cover whole-word contractions, capitals and numbers: "The" is the capital sign ⠠ before
// the cell for "the", and "123" is the number sign ⠼ before the cells of a, b and c.
const std::vector<Known> kKnown = {
    {"en-ueb-g2.ctb", "the", "⠮"},
    {"en-ueb-g2.ctb", "and", "⠯"},
    {"en-ueb-g2.ctb", "for", "⠿"},
    {"en-ueb-g2.ctb", "of", "⠷"},
    {"en-ueb-g2.ctb", "with", "⠾"},
    {"en-ueb-g2.ctb", "The", "⠠⠮"},
    {"en-ueb-g2.ctb", "123", "⠼⠁⠃⠉"},
    {"en-ueb-g1.ctb", "abc", "⠁⠃⠉"},
    {"en-ueb-g2.ctb", "the and for of with", "⠮⠀⠯⠀⠿⠀⠷⠀⠾"},
};

} // namespace

TEST(BrailleTranslation, KnownTranslations) {
  for (const auto& k : kKnown) {
    auto cells = translator(k.tables).cells(klt::text::decodeUtf8(k.print));
    // An ASSERT leaves the whole test, so the rows after a failed translation are not tried; a
    // wrong result, checked by the EXPECT below, lets them go on.
    ASSERT_TRUE(cells) << k.print;
    EXPECT_EQ(utf8(*cells), k.braille) << k.tables << ": " << k.print;
  }
}

TEST(BrailleTranslation, SameCellsAsTheCommandLineTranslator) {
  // Works on a copy because the added rows have no braille of their own and would fail in the test
  // above.
  std::vector<Known> rows = kKnown;
  rows.push_back({"en-us-g2.ctb", "The cat and the dog, with 42 friends.", ""});
  rows.push_back({"de-g0.utb", "Grüße aus München", ""});
  rows.push_back({"fr-bfu-comp6.utb", "Élève à l'école", ""});
  for (const auto& k : rows) {
    auto cells = translator(k.tables).cells(klt::text::decodeUtf8(k.print));
    ASSERT_TRUE(cells);
    // Naming unicode.dis first makes lou_translate print Unicode braille patterns, the same form
    // utf8() gives. Without it the output would use the characters of the table's own display.
    EXPECT_EQ(utf8(*cells), louTranslate(std::string("unicode.dis,") + k.tables, k.print)) << k.print;
  }
}

TEST(BrailleTranslation, AsciiBrailleAgreesWithTheBrfDisplayTable) {
  const std::string text = "\"Well,\" she said; (it's 9:30) - 100% sure? [Yes]! a/b & c*d #5 @home.";
  auto cells = translator("en-ueb-g2.ctb").cells(klt::text::decodeUtf8(text));
  ASSERT_TRUE(cells);
  std::string expected = louTranslate("en-us-brf.dis,en-ueb-g2.ctb", text);
  // Letter case makes no difference in ASCII braille and brfFromCells writes capitals, so the
  // command's output is raised to match. The cast is needed because toupper is undefined for
  // negative char values.
  for (char& c : expected)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(brfFromCells(*cells), expected);
}

TEST(BrailleTranslation, AsciiBrailleCoversEverySixDotCell) {
  std::string seen;
  // Dots 1 to 6 are the low six bits, so 0 to 63 runs through every pattern, the blank cell
  // included.
  for (int dots = 0; dots < 64; ++dots) {
    char c = brfFromCell(cellFromDots(static_cast<std::uint8_t>(dots)));
    // A character seen before would mean that two cells are written alike and could not be told
    // apart on reading.
    EXPECT_EQ(seen.find(c), std::string::npos) << "two cells share " << c;
    seen += c;
    EXPECT_EQ(cellFromBrf(c), cellFromDots(static_cast<std::uint8_t>(dots)));
    // Files may hold braille letters in lower case, so both cases have to read as the same cell.
    if (std::isupper(static_cast<unsigned char>(c))) {
      EXPECT_EQ(cellFromBrf(static_cast<char>(std::tolower(static_cast<unsigned char>(c)))), cellFromBrf(c));
    }
  }
  // 0x41 is dots 1 and 7; without bit 0x40 it leaves 0x01, the cell written as A.
  EXPECT_EQ(brfFromCell(cellFromDots(0x41)), 'A'); // dot 7 has no place in ASCII braille
  EXPECT_EQ(cellFromBrf('\t'), std::nullopt);
  // Where char is signed this value is negative, so the check covers an index below the table as
  // well as one above ASCII.
  EXPECT_EQ(cellFromBrf('\x80'), std::nullopt);
}

TEST(BrailleTranslation, BackTranslation) {
  auto t = translator("en-ueb-g2.ctb");
  EXPECT_EQ(t.print(cellsOfUnicode("⠮")), "the");
  EXPECT_EQ(t.print(cellsOfUnicode("⠠⠮⠀⠼⠁⠃⠉")), "The 123");
  // In ASCII braille "!" is the cell for "the", "," the capital sign and "#" the number sign. CR
  // LF turns into one line feed, and the last line end leaves no empty line behind.
  EXPECT_EQ(t.printFromBrf("!\r\n,! #ABC\r\n"), "the\nThe 123");
  // A form feed ends the line before it and stays in the text, at the start of the next line.
  EXPECT_EQ(t.printFromBrf("!\f!"), "the\n\fthe");
  EXPECT_EQ(t.printFromBrf("!\x01"), std::nullopt); // not ASCII braille
}

TEST(BrailleTranslation, StoredBrfReadsBackAsThePrint) {
  auto t = translator("en-ueb-g2.ctb");
  const std::string print = "The cat and the dog.\nWith 123 friends.\n\nOf course!";
  auto brf = t.brfText(print);
  ASSERT_TRUE(brf);
  // Read by cells, "4" is the full stop, "6" the exclamation mark, ")" is "with", "(" is "of" and
  // "\" is the "ou" in "course". Every paragraph ends in CR LF, the last one too, and the empty
  // paragraph is a bare CR LF.
  EXPECT_EQ(*brf, ",! CAT & ! DOG4\r\n,) #ABC FRS4\r\n\r\n,( C\\RSE6\r\n");
  // The CR LF after the last paragraph is not read back as a further line, so the print returns
  // unchanged.
  EXPECT_EQ(t.printFromBrf(*brf), "The cat and the dog.\nWith 123 friends.\n\nOf course!");
}

TEST(BrailleTranslation, TextThatIsNotUtf8IsAClearError) {
  // C3 opens a two-byte sequence, and "(" cannot be its second byte. The whole text is refused, so
  // not even "caf" comes back as a paragraph.
  auto print = splitPrint("caf\xC3(\n");
  EXPECT_FALSE(print.ok());
  EXPECT_TRUE(print.paragraphs.empty());
  EXPECT_FALSE(translator("en-ueb-g2.ctb").brfText("\xFF\xFE"));
}

TEST(BrailleTranslation, ATableThatDoesNotCompileIsAFailureNotEmptyBraille) {
  auto t = translator("no-such-table.ctb");
  // An empty result would look like a text without braille, so a failure has to be nullopt here
  // and in the two calls below.
  EXPECT_EQ(t.cells(U"abc"), std::nullopt);
  EXPECT_EQ(t.brfText("abc"), std::nullopt);
  EXPECT_EQ(t.printFromBrf("ABC"), std::nullopt);
  // The layout has no optional to return: it passes the reason on in its error, with the table's
  // name, and leaves the pages empty.
  auto doc = layOutBraille(t, "abc\ndef", PageSettings{});
  EXPECT_EQ(doc.error,
            "The braille translation failed: the braille table no-such-table.ctb could not be loaded.");
  EXPECT_TRUE(doc.pages.empty());
}

TEST(BrailleTranslation, CharactersNoTableKnowsKeepTheTextAroundThem) {
  auto cells = translator("en-ueb-g1.ctb").cells(U"a\u4E2D\u0F00b");
  ASSERT_TRUE(cells);
  // Two cells belong to a and b, so more than four in all shows that the unknown characters are
  // written out in several cells and not dropped.
  ASSERT_GT(cells->size(), 4u);
  EXPECT_EQ(cells->front(), cellFromDots(0x01));
  EXPECT_EQ(cells->back(), cellFromDots(0x03));
}

TEST(BrailleTranslation, LongOutputIsRetriedWhole) {
  // Each unknown character becomes several cells, far beyond the first output buffer.
  auto t = translator("en-ueb-g1.ctb");
  // Measures what one unknown character costs, so the test does not depend on how liblouis writes
  // it.
  auto one = t.cells(U"\u4E2D");
  ASSERT_TRUE(one);
  std::u32string many(3000, U'\u4E2D');
  auto all = t.cells(many);
  ASSERT_TRUE(all);
  // Output cut off at the first buffer's size would be shorter than 3000 times the single result.
  EXPECT_EQ(all->size(), one->size() * many.size());
}

TEST(BrailleTranslation, AByteOrderMarkAndControlCharactersNeverReachTheBraille) {
  auto t = translator("en-ueb-g2.ctb");
  const auto plain = t.brfText("The cat.");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, ",! CAT4\r\n");
  const std::vector<std::string> dirty = {
      "\xEF\xBB\xBFThe cat.",       // a byte order mark, as files and pastes bring it
      std::string("The\0 cat.", 9), // a NUL, where liblouis would stop
      "The\x01\x1B"
      " cat.\x7F",
      "The \xC2\x85"
      "cat.", // C0, DEL and C1 controls
  };
  for (const auto& text : dirty) {
    // plain is known to hold a value, so a failed translation cannot pass as equal.
    EXPECT_EQ(t.brfText(text), plain) << ::testing::PrintToString(text);
    auto doc = layOutBraille(t, text, PageSettings{});
    EXPECT_TRUE(doc.ok()) << doc.error;
  }
  // Tabs, line ends and form feeds stay: they are the document's structure.
  EXPECT_EQ(cleanPrint(U"a\tb\nc\fd\r\ne"), U"a\tb\nc\fd\r\ne");
}

TEST(BrailleTranslation, AFailureStoppingShortIsNamedAndNotRetried) {
  // Straight to the engine: liblouis ends a text at a NUL, which is not a buffer too small.
  std::string why;
  // The length 5 is given because a string built from the bare literal would end at the NUL. Two
  // characters, a and b, come before it, which is the position named in the message.
  auto cells = LouisEngine::shared().translate("en-ueb-g2.ctb", std::u32string(U"ab\0cd", 5), &why);
  EXPECT_EQ(cells, std::nullopt);
  EXPECT_EQ(why, "liblouis stopped at character 2 of 5");
}

TEST(BrailleTranslation, LongParagraphsAreLiblouisOwnTranslationOfTheWhole) {
  // Sentences with a capitals passage and contractions, so any cut inside changes the braille.
  const std::u32string sentence = U"Then ON THE MAT AND THE DOG for the children, with 12 friends. ";
  // The reference result: one direct liblouis call over the whole text, with an output buffer
  // meant to be large enough at the first try.
  auto liblouis = [](const std::u32string& text) {
    std::vector<widechar> in(text.begin(), text.end()), out(text.size() * 4 + 64);
    // Both lengths go in as buffer sizes and come back as the characters read and the cells
    // written.
    int inLength = static_cast<int>(in.size()), outLength = static_cast<int>(out.size());
    EXPECT_TRUE(lou_translateString("en-ueb-g2.ctb", in.data(), &inLength, out.data(), &outLength, nullptr,
                                    nullptr, dotsIO));
    // If liblouis had stopped early, the expected braille would itself be cut and the comparison
    // would prove nothing.
    EXPECT_EQ(inLength, static_cast<int>(in.size()));
    Cells cells;
    // With dotsIO the output holds dot patterns, not display characters; the low eight bits are
    // dots 1 to 8.
    for (int i = 0; i < outLength; ++i)
      cells.push_back(cellFromDots(static_cast<std::uint8_t>(out[static_cast<std::size_t>(i)] & 0xFF)));
    return cells;
  };
  auto t = translator("en-ueb-g2.ctb");
  for (std::size_t size : {40000u, 60000u}) {
    std::u32string text;
    while (text.size() < size)
      text += sentence;
    // Cuts to the exact size, which may fall inside a sentence or a word: 635 sentences of 63
    // characters make 40005, so the shorter text ends in "frie".
    text.resize(size);
    auto cells = t.translate({PrintParagraph{text}}, 0, 1);
    ASSERT_EQ(cells.size(), 1u);
    const Cells expected = liblouis(text);
    ASSERT_FALSE(expected.empty());
    // Compared inside EXPECT_TRUE so that a mismatch does not print tens of thousands of cells.
    EXPECT_TRUE(cells[0].cells == expected) << size << " characters";
  }
}

TEST(BrailleTranslation, ParagraphsSplitAtEveryLineEnd) {
  // CR LF counts as one line end and a lone CR as one too. The doubled line feed gives an empty
  // paragraph, the form feed ends "four" and marks "five" as starting a page, and the final line
  // feed adds nothing.
  auto print = splitPrint("one\r\ntwo\rthree\n\nfour\ffive\n");
  ASSERT_TRUE(print.ok());
  std::vector<std::pair<std::u32string, bool>> got;
  for (const auto& p : print.paragraphs)
    got.emplace_back(p.text, p.newPage);
  EXPECT_EQ(got, (std::vector<std::pair<std::u32string, bool>>{{U"one", false},
                                                               {U"two", false},
                                                               {U"three", false},
                                                               {U"", false},
                                                               {U"four", false},
                                                               {U"five", true}}));
}

TEST(BrailleTranslation, CallsFromSeveralThreadsAreSerialised) {
  auto t = translator("en-ueb-g2.ctb");
  const std::u32string text = U"The quick brown fox jumps over the lazy dog with 12 friends.";
  auto expected = t.cells(text);
  ASSERT_TRUE(expected);
  std::vector<std::thread> threads;
  // One counter for each thread, so none writes where another does and no lock is needed; they are
  // read after the joins.
  std::vector<int> wrong(4, 0);
  for (int k = 0; k < 4; ++k) {
    // k is captured by value because the loop changes it while the threads run; the shared
    // translator and text are captured by reference and outlive them.
    threads.emplace_back([&, k] {
      for (int i = 0; i < 50; ++i)
        if (t.cells(text) != expected) ++wrong[k];
    });
  }
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(BrailleTranslation, TheStructureOfAPlainTextIsRead) {
  // The defaulted comparison lets whole vectors of rows be compared at once.
  struct Line {
    BlockKind kind;
    int level;
    bool continues;
    std::u32string content;
    bool operator==(const Line&) const = default;
  };
  auto read = [](const std::string& text) {
    std::vector<Line> out;
    for (const auto& p : splitPrint(text).paragraphs)
      out.push_back({p.kind, p.level, p.continues, std::u32string(p.content())});
    return out;
  };
  using K = BlockKind;
  // "#Not" lacks the space a heading needs. Two spaces of indent make one list level, so "two" is
  // level 1 and "three" level 2. Bullets are taken off while "1." and "a)" stay in the content,
  // and "A. Smith" reads as a continued line, not as a new item.
  EXPECT_EQ(read("# Title\n\n## Part\n### Small\n#Not\n\nSome text\ngoes on.\n\n- one\n  * two\n    • three\n"
                 "and more\n1. first\na) second\nA. Smith\n\nName\tAge\tClass"),
            (std::vector<Line>{{K::Heading, 1, false, U"Title"},
                               {K::Blank, 0, false, U""},
                               {K::Heading, 2, false, U"Part"},
                               {K::Heading, 3, false, U"Small"},
                               {K::Paragraph, 0, false, U"#Not"},
                               {K::Blank, 0, false, U""},
                               {K::Paragraph, 0, false, U"Some text"},
                               {K::Paragraph, 0, true, U"goes on."},
                               {K::Blank, 0, false, U""},
                               {K::ListItem, 0, false, U"one"},
                               {K::ListItem, 1, false, U"two"},
                               {K::ListItem, 2, false, U"three"},
                               {K::ListItem, 2, true, U"and more"},
                               {K::ListItem, 0, false, U"1. first"},
                               {K::ListItem, 0, false, U"a) second"},
                               {K::ListItem, 0, true, U"A. Smith"},
                               {K::Blank, 0, false, U""},
                               {K::TableRow, 0, false, U"Name\tAge\tClass"}}));
  // Without blank lines, as texts were written before, every line is a paragraph of its own.
  EXPECT_EQ(read("one\ntwo"),
            (std::vector<Line>{{K::Paragraph, 0, false, U"one"}, {K::Paragraph, 0, false, U"two"}}));
}

TEST(BrailleTranslation, AWorksheetLaysOutWithItsHeadingsListsAndPageNumbers) {
  PageSettings page;
  page.fields = {20, 6, 1, 20, 1, 0};
  auto doc =
      layOutBraille(translator("en-ueb-g2.ctb"), "# Spelling\n\nWrite the words.\n\n- cat\n- dog\n", page);
  ASSERT_TRUE(doc.ok()) << doc.error;
  std::vector<std::string> lines;
  for (const auto& l : doc.pages.at(0).lines)
    lines.push_back(brfFromCells(l));
  // ",SPELL+" takes 7 of 20 cells; half of the 13 left, rounded down, gives the 6 blanks before
  // it. The paragraph starts two cells in, the blank line before the list is dropped, and the page
  // number fills the last two cells of the last line.
  EXPECT_EQ(lines, (std::vector<std::string>{"      ,SPELL+", "", "  ,WRITE ! ^WS4", "CAT", "DOG",
                                             "                  #A"}));
}
