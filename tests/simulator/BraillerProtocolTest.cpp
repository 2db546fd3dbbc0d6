/*
 * Feeds command strings to a simulated brailler and checks the bytes it answers, the switches and
 * files it is left with, and the wire log of what it accepted or refused. Harness cuts the input
 * into pieces, passes them to receive and collects the answers as pairs of command word and text.
 * Handshake, switches and modes live on in one brailler, so the order of commands within a test
 * matters, and table rows start from a new Harness. Identity, language and stored files come from
 * the settings it is built with.
 */
#include "simulator/BraillerProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace klt::simulator;

namespace {

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A brailler fed from strings, its answers collected as (command word, text).
struct Harness {
  // The callback holds a pointer to this Harness, so the Harness has to stay where it was built
  // for as long as the brailler may answer.
  explicit Harness(BraillerSettings s = {}) : brailler(std::move(s)) {
    brailler.setOutput([this](const std::string& c, Bytes b) { out.emplace_back(c, str(b)); });
  }
  // Small pieces make frames arrive split, as they may on a real link. With 20 bytes, "{{PC S2
  // ON}}{{PCR}}{{VER1}}" breaks after the first brace of VER1, and the brailler must join the
  // halves.
  Harness& send(const std::string& s, std::size_t piece = 20) {
    for (std::size_t i = 0; i < s.size(); i += piece) {
      std::string p = s.substr(i, piece);
      brailler.receive({reinterpret_cast<const std::uint8_t*>(p.data()), p.size()});
    }
    return *this;
  }
  // Also gives "" when nothing was sent at all; where that difference matters, the tests look at
  // the size of out.
  std::string last() const { return out.empty() ? "" : out.back().second; }
  BraillerProtocol brailler;
  std::vector<std::pair<std::string, std::string>> out;
};

} // namespace

TEST(BraillerProtocol, DefaultIdentityAnswersAsAnEnglishScribe) {
  Harness h;
  h.send("{{PC S2 ON}}{{PCR}}{{VER1}}{{NW}}{{DIR}}");
  ASSERT_EQ(h.out.size(), 3u); // an empty listing sends nothing
  // The length 5 is spelled out because the handshake answer contains a zero byte, at which a
  // plain literal would end.
  EXPECT_EQ(h.out[0], (std::pair<std::string, std::string>{"PC", std::string("{PC\0}", 5)}));
  EXPECT_EQ(h.out[1].first, "PCR");
  EXPECT_EQ(h.out[1].second,
            "2, 40, 1, 10, 11, 25, 40, 1, 2, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 2, 2, 2, 2, 0, 1");
  // firmware (set letter A at index 3), serial, model letter W, dip switch 1.
  EXPECT_EQ(h.out[2], (std::pair<std::string, std::string>{"VER1", "V2.A.15A1B2C3D4W1"}));
  // Being accepted and being answered are separate: NW and DIR are listed here though neither sent
  // anything.
  EXPECT_EQ(h.brailler.commands(), (std::vector<std::string>{"PC S2 ON", "PCR", "VER1", "NW", "DIR"}));
  EXPECT_TRUE(h.brailler.switches().pcConnected);
  EXPECT_TRUE(h.brailler.switches().nwOn);
}

TEST(BraillerProtocol, IdentityFromSettings) {
  struct Row {
    std::uint8_t typeByte;
    char model;
    int dip;
    char set;
    std::string handshake, ver1, ver;
  };
  // In the kType1 rows VER gives eight characters: the first seven of VER1 and one digit, 0 for
  // dip switch 1 and 3 for dip switch 3. In the other rows it is VER1 without the dip switch digit
  // at its end.
  const std::vector<Row> rows = {
      {handshake::kType1, 'W', 1, 'A', std::string("{PC\0}", 5), "V2.A.15A1B2C3D4W1", "V2.A.150"},
      {handshake::kType3, 'P', 0, 'B', "{PC\"}", "V2.B.15A1B2C3D4P0", "V2.B.15A1B2C3D4P"},
      {handshake::kType4, 'F', 8, 'C', "{PC#}", "V2.C.15A1B2C3D4F8", "V2.C.15A1B2C3D4F"},
      {handshake::kType1, 'L', 3, 'G', std::string("{PC\0}", 5), "V2.G.15A1B2C3D4L3", "V2.G.153"},
      {handshake::kType2, 'W', 4, 'D', "{PC.}", "V2.D.15A1B2C3D4W4", "V2.D.15A1B2C3D4W"},
  };
  for (const auto& r : rows) {
    BraillerSettings s;
    s.strictFraming = false; // asked in either framing, whatever the handshake said
    s.handshakeTypeByte = r.typeByte;
    s.modelLetter = r.model;
    s.dipSwitch = r.dip;
    s.setSetLetter(r.set);
    Harness h(s);
    h.send("{{PC S2 ON}}");
    EXPECT_EQ(h.last(), r.handshake);
    h.send("{VER1}");
    EXPECT_EQ(h.last(), r.ver1);
    h.send("{VER}");
    EXPECT_EQ(h.last(), r.ver);
  }
}

TEST(BraillerProtocol, StateRecordCarriesKeyboardLanguageAndSwitches) {
  BraillerSettings s;
  ASSERT_TRUE(s.setKeyboardLanguage(17));
  Harness h(s);
  // Against the default record, counting from 0, five fields change: 8 becomes 17 for the
  // language, 21 drops to 0 with EM OFF, 23 rises to 1 with FE, 26 drops to 1 with FGR 1, and 28
  // rises to 1 with ADV.
  h.send("{{ADV}}{{FE}}{{EM OFF}}{{FGR 1}}{{PCR}}");
  EXPECT_EQ(h.last(),
            "2, 40, 1, 10, 11, 25, 40, 1, 17, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2, 2, 1, 2, 1, 1");
}

TEST(BraillerProtocol, SwitchCommands) {
  struct Row {
    std::string commands;
    bool BraillerSwitches::*flag;
    bool expected;
  };
  // BS2 and ADV have no OFF form here: sending them again switches them back. A second copy sent
  // by mistake therefore undoes the first, while repeating an ON or OFF command would not.
  const std::vector<Row> rows = {
      {"{{EM OFF}}", &BraillerSwitches::embosserOn, false},
      {"{{EM OFF}}{{EM ON}}", &BraillerSwitches::embosserOn, true},
      {"{{S1 OFF}}", &BraillerSwitches::s1On, false},
      {"{{S2 OFF}}{{S2 ON}}", &BraillerSwitches::s2On, true},
      {"{{BS2}}", &BraillerSwitches::s2BackwardTranslation, true},
      {"{{BS2}}{{BS2}}", &BraillerSwitches::s2BackwardTranslation, false},
      {"{{ADV}}", &BraillerSwitches::advancedMode, true},
      {"{{ADV}}{{ADV}}", &BraillerSwitches::advancedMode, false},
      {"{{FE}}", &BraillerSwitches::embosserForwardTranslation, true},
      {"{{PC S2 ON}}{{PC S2 OFF}}", &BraillerSwitches::pcConnected, false},
      {"{{NW}}{{NW OFF}}", &BraillerSwitches::nwOn, false},
  };
  for (const auto& r : rows) {
    Harness h;
    h.send(r.commands);
    EXPECT_EQ(h.brailler.switches().*(r.flag), r.expected) << r.commands;
  }
  Harness h;
  h.send("{{FGR 1}}{{BGR 1}}{{DFLN OZ}}");
  EXPECT_EQ(h.brailler.switches().forwardGrade, 1);
  EXPECT_EQ(h.brailler.switches().backwardGrade, 1);
  EXPECT_EQ(h.brailler.switches().dfln, "OZ");
  // A grade that is not a number is refused and leaves the earlier grade of 1 in place; the
  // refusal shows only in the wire log.
  h.send("{{DFLN USA}}{{FGR two}}");
  EXPECT_EQ(h.brailler.switches().dfln, "USA");
  EXPECT_EQ(h.brailler.switches().forwardGrade, 1);
  EXPECT_FALSE(h.brailler.wireLog().back().accepted);
}

TEST(BraillerProtocol, ListingWithDigitsOrBrailleNumbers) {
  BraillerSettings s;
  s.files = {{"LETTER", Bytes(1200, 'x')}, {"NOTES", Bytes(12, 'y')}, {"EMPTY", {}}};
  Harness digits(s);
  digits.send("{{DIR}}");
  EXPECT_EQ(digits.last(), "LETTER 1200\r\nNOTES 12\r\nEMPTY 0\r\n");

  s.listingSizes = ListingSizes::BrailleNumbers;
  Harness braille(s);
  braille.send("{{DIR}}");
  EXPECT_EQ(braille.last(), "LETTER #ABJJ\r\nNOTES #AB\r\nEMPTY #J\r\n");

  ASSERT_TRUE(s.setKeyboardLanguage(4)); // French number sign and digits
  Harness french(s);
  french.send("{{DIR}}");
  // Here the comma is the number sign and *, < and # stand for 1, 2 and 0, so 1200 becomes ,*<##
  // and 0 becomes ,#.
  EXPECT_EQ(french.last(), "LETTER ,*<##\r\nNOTES ,*<\r\nEMPTY ,#\r\n");
}

TEST(BraillerProtocol, ListingNamesInTheListingCodePage) {
  BraillerSettings s;
  s.files = {{"CAFÉ", Bytes(3, 'x')}};
  Harness h(s);
  h.send("{{DIR}}");
  EXPECT_EQ(h.last(), "CAF\xC9 3\r\n"); // Windows-1252, not the brailler's own set
}

TEST(BraillerProtocol, ReadsAFileWithItsTerminator) {
  BraillerSettings s;
  // The literal is split before the 5 because a hex escape takes in every hex digit that follows
  // it.
  s.addTextFile("LETTER", "Caf\xC3\xA9 \xC2\xA3"
                          "5"); // "Café £5": é is 82, £ is 9C in the brailler's set
  Harness h(s);
  h.send("{{PR LETTER}}");
  EXPECT_EQ(h.out.back().first, "PR");
  EXPECT_EQ(h.last(), "Caf\x82 \x9C"
                      "5{PC\xFD}");
  // A missing file is answered with the terminator alone, so a reader waiting for the end still
  // gets one.
  h.send("{{PR MISSING}}");
  EXPECT_EQ(h.last(), "{PC\xFD}");
}

TEST(BraillerProtocol, StoresTextBetweenBeginAndEnd) {
  Harness h;
  // Content with braces and a frame that is not the closing command stays content.
  h.send("{{EM OFF}}{{S1 OFF}}{{BEGIN LETTER}}Dear {Sam}, {{S1 OFF}} caf\x82{{END}}{{S1 OFF}}{{EM ON}}", 7);
  EXPECT_EQ(h.brailler.commands(),
            (std::vector<std::string>{"EM OFF", "S1 OFF", "BEGIN LETTER", "END", "S1 OFF", "EM ON"}));
  ASSERT_NE(h.brailler.file("LETTER"), nullptr);
  EXPECT_EQ(str(h.brailler.file("LETTER")->bytes), "Dear {Sam}, {{S1 OFF}} caf\x82");
  EXPECT_EQ(h.brailler.fileText("LETTER"), "Dear {Sam}, {{S1 OFF}} caf\xC3\xA9");
  const auto& log = h.brailler.wireLog();
  // Six commands and one text entry. The content is logged as a single entry between BEGIN and
  // END, however many pieces it came in.
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[3].kind, WireEntry::Kind::Text);
  EXPECT_EQ(str(log[3].bytes), "Dear {Sam}, {{S1 OFF}} caf\x82");
  EXPECT_EQ(log[2].raw, "{{BEGIN LETTER}}");
}

TEST(BraillerProtocol, StoresWithTranslationUntilFmEndOnly) {
  BraillerSettings s;
  s.handshakeTypeByte = handshake::kType4; // single braces from the handshake on
  Harness h(s);
  // A text opened with FM ends only at FM END, so the {END} in the middle is stored with it. A
  // text opened with BEGIN, as further down, does end at {END}.
  h.send("{{PC S2 ON}}{ADV}{FM NOTES}one{END}two{FM END}{ADV}");
  ASSERT_NE(h.brailler.file("NOTES"), nullptr);
  EXPECT_EQ(str(h.brailler.file("NOTES")->bytes), "one{END}two");
  EXPECT_EQ(h.brailler.commands(),
            (std::vector<std::string>{"PC S2 ON", "ADV", "FM NOTES", "FM END", "ADV"}));
  // Storing an existing name replaces it in place.
  h.send("{BEGIN NOTES}new{END}");
  ASSERT_EQ(h.brailler.files().size(), 1u);
  EXPECT_EQ(str(h.brailler.files()[0].bytes), "new");
}

TEST(BraillerProtocol, DeletesByExactName) {
  BraillerSettings s;
  s.files = {{"A", {}}, {"B", {}}};
  Harness h(s);
  // Upper and lower case count as different names: "DEL a" matches nothing, and only the second
  // command removes a file.
  h.send("{{DEL a}}{{DEL A}}");
  ASSERT_EQ(h.brailler.files().size(), 1u);
  EXPECT_EQ(h.brailler.files()[0].name, "B");
}

TEST(BraillerProtocol, TypesOnlyInBoardAndChatModes) {
  Harness h;
  EXPECT_FALSE(h.brailler.type("no"));
  h.send("{{BOARD}}");
  EXPECT_EQ(h.brailler.mode(), BraillerMode::Board);
  EXPECT_TRUE(h.brailler.type("h\xC3\xA9"));
  // The é goes out as the one byte 82 of the brailler's character set, not as its two UTF-8 bytes.
  EXPECT_EQ(h.out.back(), (std::pair<std::string, std::string>{"TYPE", "h\x82"}));
  h.send("{{BOARD}}"); // sent again when the screen leaves
  EXPECT_EQ(h.brailler.mode(), BraillerMode::Normal);
  EXPECT_FALSE(h.brailler.type("no"));
  h.send("{{CHAT}}hello there");
  EXPECT_EQ(h.brailler.mode(), BraillerMode::Chat);
  EXPECT_EQ(h.brailler.printedText(), "hello there");
  EXPECT_TRUE(h.brailler.type("hi"));
}

TEST(BraillerProtocol, StrictFramingFollowsTheHandshake) {
  struct Row {
    std::uint8_t typeByte;
    std::string after; // the framing the device must switch to
    std::string wrong;
  };
  for (const auto& r : std::vector<Row>{{handshake::kType1, "{{PCR}}", "{PCR}"},
                                        {handshake::kType4, "{PCR}", "{{PCR}}"},
                                        {handshake::kType2, "{{PCR}}", "{PCR}"}}) {
    BraillerSettings s; // strict unless asked otherwise, as a real brailler
    s.handshakeTypeByte = r.typeByte;
    Harness h(s);
    h.send("{PCR}"); // before the handshake only "{{...}}" counts
    EXPECT_TRUE(h.out.empty());
    // The handshake is the only thing answered here, which makes one answer; the frame in the
    // wrong style adds none. The right style then brings the second.
    h.send("{{PC S2 ON}}" + r.wrong);
    EXPECT_EQ(h.out.size(), 1u);
    h.send(r.after);
    EXPECT_EQ(h.out.size(), 2u);
    EXPECT_EQ(h.brailler.commands(), (std::vector<std::string>{"PC S2 ON", "PCR"}));
    EXPECT_EQ(h.brailler.wireLog().size(), 4u); // the refused ones are logged as such

    s.strictFraming = false; // the lenient brailler answers the wrong framing too
    Harness lenient(s);
    lenient.send("{PCR}{{PC S2 ON}}" + r.wrong);
    // All three are answered: the early {PCR}, the handshake and the frame in the wrong style.
    EXPECT_EQ(lenient.out.size(), 3u);
  }
}

TEST(BraillerProtocol, UnknownCommandsAreLoggedButNotAccepted) {
  Harness h;
  // A known command word without the name it needs is refused just like an unknown word, and
  // neither gets an answer.
  h.send("{{XYZZY}}{{PR}}");
  ASSERT_EQ(h.brailler.wireLog().size(), 2u);
  EXPECT_FALSE(h.brailler.wireLog()[0].accepted);
  EXPECT_FALSE(h.brailler.wireLog()[1].accepted);
  EXPECT_TRUE(h.brailler.commands().empty());
  EXPECT_TRUE(h.out.empty());
}

TEST(BraillerProtocol, SoundUploadAsksForTheDataAfterTheHeader) {
  Harness h;
  h.send("{{FLASH}}");
  // Nine bytes do not complete the header. Five more make 14, and only then does the brailler ask
  // for the sound with the byte 02. The header stays at the front of the stored sound bytes.
  h.send(std::string(9, 'h'));
  EXPECT_TRUE(h.out.empty());
  h.send(std::string(5, 'h'));
  ASSERT_EQ(h.out.size(), 1u);
  EXPECT_EQ(h.out[0], (std::pair<std::string, std::string>{"FLASH", "\x02"}));
  h.send("sound");
  EXPECT_EQ(str(h.brailler.soundBytes()), std::string(14, 'h') + "sound");
  h.send("{{CHAT}}hello"); // the next command ends the sound data
  EXPECT_EQ(str(h.brailler.soundBytes()), std::string(14, 'h') + "sound");
  EXPECT_EQ(h.brailler.printedText(), "hello");
}

TEST(BraillerProtocol, LinkLossForgetsHandshakeModeAndUnfinishedFile) {
  Harness h;
  // The link drops in the middle of the closing frame. The "D}}" that comes afterwards must not
  // complete it, or half a file would be stored as X.
  h.send("{{PC S2 ON}}{{BOARD}}{{BEGIN X}}part{{EN");
  h.brailler.connectionEnded();
  EXPECT_FALSE(h.brailler.switches().pcConnected);
  EXPECT_EQ(h.brailler.mode(), BraillerMode::Normal);
  h.send("D}}{{DIR}}");
  EXPECT_EQ(h.brailler.file("X"), nullptr);
  EXPECT_EQ(h.brailler.commands().back(), "DIR");
}

// The keyboard language is what the set letter and the dip switch make it: the state record's
// field 8 and the character set of files and typing follow them.
TEST(BraillerProtocol, KeyboardLanguageFollowsSetLetterAndDipSwitch) {
  struct Row {
    char set;
    int dip;
    int language;
  };
  const Row rows[] = {{'A', 1, 2},  {'B', 0, 1},  {'A', 3, 4},  {'B', 7, 17},
                      {'G', 4, 23}, {'C', 7, 14}, {'D', 4, 13}, {'A', 6, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(1, r.set) + std::to_string(r.dip));
    BraillerSettings s;
    s.setSetLetter(r.set);
    s.dipSwitch = r.dip;
    EXPECT_EQ(s.keyboardLanguage(), r.language);
    Harness h(s);
    h.send("{{PCR}}");
    EXPECT_EQ(h.brailler.stateRecord()[field::kKeyboardLanguage], r.language);
    // The way back is checked too: setKeyboardLanguage must choose a set letter and dip switch
    // that yield the language, though not necessarily this row's pair. Language 0 is left out of
    // that check.
    if (r.language == 0) continue;
    BraillerSettings chosen;
    ASSERT_TRUE(chosen.setKeyboardLanguage(r.language));
    EXPECT_EQ(chosen.keyboardLanguage(), r.language);
  }
  BraillerSettings french;
  ASSERT_TRUE(french.setKeyboardLanguage(4));
  french.addTextFile("F", "\xC5\x92uvre \xC5\x93uf"); // "Œuvre œuf"
  EXPECT_EQ(BraillerProtocol(french).fileText("F"), "\xC5\x92uvre \xC5\x93uf");
  EXPECT_FALSE(french.setKeyboardLanguage(99));
}
