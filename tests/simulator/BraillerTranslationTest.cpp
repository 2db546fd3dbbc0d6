/*
 * Checks the simulated brailler's translation at two levels. The first tests feed command strings
 * straight into the protocol and compare stored bytes, replies and embossed pages with braille
 * written out by hand. The later ones drive a device object over a simulated link and compare the
 * brailler's pages with a preview laid out from the settings the device reports. Translation and
 * UEB are modes the brailler keeps between commands, so the order of commands within a test
 * decides what comes out.
 */
#include "simulator/BraillerTranslation.h"

#include "braille/BraillePageLayout.h"
#include "braille/BrailleTranslator.h"
#include "platform/log/Log.h"
#include "simulator/BraillerProtocol.h"
#include "tests/device/FakeLink.h"
#include "tests/device/SimLink.h"

#include <gtest/gtest.h>

using namespace klt;
using namespace klt::simulator;

namespace {

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

BraillerSettings translating() {
  BraillerSettings s;
  s.translates = true;
  return s;
}

// Talks to the protocol with no device or link between, and records each output as a pair of
// strings. The output callback holds this, so a Wire has to stay where it was constructed.
struct Wire {
  explicit Wire(BraillerSettings s = translating()) : brailler(std::move(s)) {
    brailler.setOutput([this](const std::string& c, Bytes b) { out.emplace_back(c, str(b)); });
  }
  Wire& send(const std::string& s) {
    brailler.receive({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
    return *this;
  }
  BraillerProtocol brailler;
  std::vector<std::pair<std::string, std::string>> out;
};

// What the preview shows for a document on the connected brailler: its braille code, forward grade
// and language, the UEB setting last sent, and the page of its state record.
braille::BrailleDocument preview(const KLBTDevice& device, bool ueb, std::string_view text) {
  braille::BrailleCodeSettings code{device.klBrailleCode(), ueb, device.forwardGrade(),
                                    KLBTDevice::languageHasGrades(device.klLanguage()), device.klLanguage()};
  auto page = braille::PageSettings::choose(
      {braille::PageFields::fromStateRecord(device.klDeviceStateData().fields), {}});
  return braille::layOutBraille(braille::BrailleTranslator(braille::chooseBrailleTable(code)), text, page);
}

// Keeps only the lines of each page, so that two sets of pages compare by their cells and page
// breaks.
std::vector<std::vector<braille::Cells>> linesOf(const std::vector<braille::BraillePage>& pages) {
  std::vector<std::vector<braille::Cells>> out;
  for (const auto& p : pages)
    out.push_back(p.lines);
  return out;
}

} // namespace

TEST(BraillerTranslation, StoreWithTranslationKeepsAsciiBraille) {
  Wire w; // English UK code, grade 2, UEB off until "DFLN OZ"
  // With UEB off "and the" is joined as "&!"; after DFLN OZ the same words become "& !". OLD
  // arrives without a line end and gets one, while SHOP brings its own and gets no second.
  w.send("{{FM OLD}}The milk and the bread.{{FM END}}");
  w.send("{{DFLN OZ}}{{FM SHOP}}The milk and the bread.\r\n{{FM END}}");
  // Text between BEGIN and END is stored as it came, with neither translation nor an added line
  // end.
  w.send("{{BEGIN PLAIN}}The milk.{{END}}");
  EXPECT_EQ(str(w.brailler.file("OLD")->bytes), ",! MILK &! BR1D4\r\n");
  EXPECT_EQ(str(w.brailler.file("SHOP")->bytes), ",! MILK & ! BR1D4\r\n");
  EXPECT_EQ(str(w.brailler.file("PLAIN")->bytes), "The milk.");

  // A brailler that does not translate keeps what came.
  Wire plain{BraillerSettings{}};
  plain.send("{{FM SHOP}}The milk.{{FM END}}");
  EXPECT_EQ(str(plain.brailler.file("SHOP")->bytes), "The milk.");
}

TEST(BraillerTranslation, ReadWithBackwardTranslationSendsPrint) {
  BraillerSettings s = translating();
  s.files.push_back({"SHOP", Bytes{',', '!', ' ', 'M', 'I', 'L', 'K', '\r', '\n', '#', 'B', '\r', '\n'}});
  s.files.push_back({"TEXT", Bytes{'h', 'i', '\t', '\r', '\n'}}); // not ASCII braille: sent as it is
  Wire w(s);
  // BS2 switches backward translation on, and sent again switches it off. The first and last reads
  // give the stored braille and the second gives print, where "#B" becomes "2". TEXT is read while
  // the mode is on and still comes back unchanged.
  w.send("{{DFLN OZ}}{{PR SHOP}}{{BS2}}{{PR SHOP}}{{PR TEXT}}{{BS2}}{{PR SHOP}}");
  ASSERT_EQ(w.out.size(), 4u);
  const std::string end = "{PC\xFD}";
  EXPECT_EQ(w.out[0].second, ",! MILK\r\n#B\r\n" + end);
  EXPECT_EQ(w.out[1].second, "The milk\r\n2\r\n" + end);
  EXPECT_EQ(w.out[2].second, "hi\t\r\n" + end);
  EXPECT_EQ(w.out[3].second, w.out[0].second);
}

TEST(BraillerTranslation, EmbossWithForwardTranslationPrintsPagesInTheBraillersLayout) {
  BraillerSettings s = translating();
  s.state[6] = 12; // line length
  s.state[1] = 12; // right margin
  s.state[5] = 2;  // page length
  Wire w(s);
  w.send("plain, not translated{{FE}}The cat and the dog.\r\nWith friends.{{FE}}");
  // Each input line starts a paragraph indented by two cells. The page number ends the last line
  // of a page and may share it with text: "DOG4", six blanks and "#A" fill the 12 cells. Two lines
  // fill a page, so "With friends." goes to the second, after the form feed.
  EXPECT_EQ(w.brailler.translation().embossedBrf(),
            "  ,! CAT &!\r\nDOG4      #A\r\n\f  ,) FRS4\r\n          #B\r\n");
  // The printed text holds what came both before and inside the FE pair, untranslated and without
  // the commands.
  EXPECT_EQ(w.brailler.printedText(), "plain, not translatedThe cat and the dog.\r\nWith friends.");
}

TEST(BraillerTranslation, AnEmbossEndsAtTheNextCommandOrWhenTheLinkEnds) {
  BraillerSettings s = translating();
  s.state[23] = 1; // forward translation already on: the device sends the text alone
  Wire w(s);
  w.send("The cat.");
  EXPECT_TRUE(w.brailler.translation().embossedPages().empty()); // more text may follow
  // Each emboss is pages of its own, numbered from 1.
  auto firstLines = [&] {
    std::vector<std::string> out;
    for (const auto& page : w.brailler.translation().embossedPages())
      out.push_back(braille::brfFromCells(page.lines.front()) + "|" +
                    braille::brfFromCells(page.lines.back()));
    return out;
  };
  // The last line of a page is 38 blanks and "#A", 40 cells in all.
  const std::string one = "|" + std::string(38, ' ') + "#A";
  w.send(" And the dog.{{PCR}}With friends.");
  // The two sends form one paragraph, since no command came between them. PCR closes that emboss,
  // but "With friends." is still open and not listed yet.
  EXPECT_EQ(firstLines(), std::vector<std::string>{"  ,! CAT4 ,&! DOG4" + one});
  w.brailler.connectionEnded();
  EXPECT_EQ(firstLines(), (std::vector<std::string>{"  ,! CAT4 ,&! DOG4" + one, "  ,) FRS4" + one}));
}

TEST(BraillerTranslation, MarginsWithoutRoomEmbossNothing) {
  BraillerSettings s = translating();
  s.state[2] = 30; // left margin past the right one
  s.state[1] = 20;
  Wire w(s);
  // The capture must be in place before the text is sent, or the message would be missed.
  log::ScopedCapture capture;
  w.send("{{FE}}The cat.{{FE}}");
  EXPECT_TRUE(w.brailler.translation().embossedPages().empty());
  EXPECT_TRUE(capture.sink().contains("nothing embossed"));
}

// Through the device object: what it previews at the brailler's settings is what the brailler embosses
// with forward translation, page for page; a text stored with translation reads back as its print.
struct DeviceTranslation : ::testing::Test {
  log::ScopedCapture quiet;
  std::shared_ptr<klt::testing::RecordingDelegates> rec =
      std::make_shared<klt::testing::RecordingDelegates>();

  std::unique_ptr<klt::testing::SimLink> identified(BraillerSettings s) {
    auto link = std::make_unique<klt::testing::SimLink>(std::move(s));
    // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a link.
    EXPECT_TRUE(link->ready());
    // The recorder is attached before the handshake, so that the first state report reaches it.
    link->device->setKlStateDelegate(rec);
    link->device->setKlUploadDelegate(rec);
    link->device->setKlDownloadDelegate(rec);
    link->device->startHandshake();
    EXPECT_TRUE(link->runUntil([&] { return !rec->states.empty(); }));
    link->drain();
    return link;
  }
};

TEST_F(DeviceTranslation, PreviewEqualsWhatTheBraillerEmbosses) {
  struct Row {
    const char* what;
    char set;
    int dip;
    int bcCode;
    int grade;
    bool ueb;
    std::string text;
  };
  const std::string english =
      "Dear Sam,\nthe class trip is on Friday, the 12th of June. Bring a packed lunch and "
      "something to drink; we will walk for about three hours.\n\nWith best wishes from "
      "all of us at school, and see you there!";
  const std::vector<Row> rows = {
      {"English UK, grade 2", 'A', 1, 2, 2, false, english},
      {"UEB grade 1", 'A', 1, 2, 1, true, english},
      {"American UEB grade 2", 'A', 2, 2, 2, true, english},
      {"German", 'B', 6, 4, 2, false,
       "Liebe Grüße aus München.\nDie Klasse fährt am Freitag ins Grüne, und alle Kinder bringen "
       "etwas zu essen und zu trinken mit."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    BraillerSettings s = translating();
    s.setSetLetter(r.set);
    s.dipSwitch = r.dip;
    s.state[0] = r.bcCode;
    s.state[26] = r.grade;
    s.state[6] = 28; // line length
    s.state[1] = 26; // right margin
    s.state[2] = 3;  // left margin
    s.state[5] = 5;  // page length
    s.state[7] = 2;  // top margin
    auto link = identified(s);
    // The brailler learns of UEB by this command, and the same flag goes to preview() below; the
    // two must match or the cells differ.
    if (r.ueb) link->device->sendCommand("DFLN OZ");
    ASSERT_TRUE(link->device->embossString(r.text, 2));
    link->drain();

    auto expected = preview(*link->device, r.ueb, r.text);
    ASSERT_TRUE(expected.ok()) << expected.error;
    // At least two pages are needed for page breaks to be compared too.
    ASSERT_GE(expected.pages.size(), 2u);
    EXPECT_EQ(expected.pages.front().lines.size(), 4u);
    EXPECT_EQ(linesOf(link->brailler->protocol().translation().embossedPages()), linesOf(expected.pages));
  }
}

TEST_F(DeviceTranslation, StoredTranslatedFileReadsBackAsPrint) {
  auto link = identified(translating());
  link->device->sendCommand("DFLN OZ");
  const std::string text = "The class trip is on Friday.\nBring a packed lunch and something to drink.";
  ASSERT_TRUE(link->device->sendFileWithName("TRIP", text, 2));
  link->drain();
  ASSERT_NE(link->brailler->protocol().file("TRIP"), nullptr);
  EXPECT_EQ(str(link->brailler->protocol().file("TRIP")->bytes),
            ",! CLASS TRIP IS ON ,FRI\"D4\r\n,BR+ A PACK$ LUN* & \"S?+ TO DR9K4\r\n");
  // This only starts the download; the text arrives through the delegate while the link runs.
  ASSERT_TRUE(link->device->getFile("TRIP", 1));
  ASSERT_TRUE(link->runUntil([&] { return !rec->downloaded.empty(); }));
  // The words survive the round trip, but each "\n" comes back as "\r\n", and the last line gains
  // one.
  EXPECT_EQ(rec->downloaded.front(),
            "The class trip is on Friday.\r\nBring a packed lunch and something to drink.\r\n");
}

TEST_F(DeviceTranslation, PagesSentAsShownAreThePreviewsOnATranslatingBrailler) {
  // A brailler that translates embossed text when asked: the pages go as braille, without that.
  BraillerSettings s = translating();
  s.state[6] = 32; // line length
  s.state[1] = 32; // right margin
  s.state[5] = 20; // page length
  auto link = identified(s);
  std::string text = "# Spelling List\n\nWrite each word twice, then use it in a sentence of your own.\n\n";
  // Thirty items cannot fit on one page of 20 lines, so the text is sure to break across pages.
  for (int i = 1; i <= 30; ++i)
    text += "- word number " + std::to_string(i) + " of the list\n";
  // The preview uses UEB though this brailler is never sent DFLN OZ. That does no harm, as pages
  // sent as braille do not pass through the brailler's own translation.
  auto shown = preview(*link->device, true, text);
  ASSERT_TRUE(shown.ok()) << shown.error;
  ASSERT_GE(shown.pages.size(), 2u);
  ASSERT_TRUE(link->device->emboss(braille::brfFromPages(shown.pages), Translation::None));
  link->device->sendCommand("PCR"); // the emboss ends at the next command
  link->drain();
  const auto& translation = link->brailler->protocol().translation();
  EXPECT_TRUE(translation.embossedPages().empty()) << "the brailler translated the braille again";
  // The brailler has to split the received braille back into the same pages, blank cells and page
  // numbers included.
  EXPECT_EQ(linesOf(translation.plainPages()), linesOf(shown.pages));

  // Stored as shown: the file holds those pages byte for byte.
  const std::string brf = braille::brfFromPages(shown.pages);
  ASSERT_TRUE(link->device->store("LIST", brf, Translation::None));
  link->drain();
  ASSERT_NE(link->brailler->protocol().file("LIST"), nullptr);
  EXPECT_EQ(str(link->brailler->protocol().file("LIST")->bytes), brf);
}
