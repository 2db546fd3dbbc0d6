/*
 * Checks how a byte stream is split into plain text and commands framed in single or double
 * braces. A recorder turns the parser's callbacks into strings, so a table of inputs can be
 * compared with the events expected. The same table is fed whole and in pieces, and both must give
 * the same events. The last test looks at what the parser holds between two feeds.
 */
#include "simulator/CommandParser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using klt::simulator::CommandParser;
using klt::simulator::Framing;

namespace {

// Events as one-line strings: "T:text" (consecutive text merged), "2:body" / "1:body" for frames.
class Recorder : public CommandParser::Listener {
public:
  // How many calls a run of text takes depends on how the input was cut, so neighbouring pieces
  // are joined; a frame between them still keeps them apart.
  void onText(std::span<const std::uint8_t> bytes) override {
    std::string s(bytes.begin(), bytes.end());
    if (!events.empty() && events.back().starts_with("T:"))
      events.back() += s;
    else
      events.push_back("T:" + s);
  }
  void onFrame(std::string_view body, Framing framing, std::string_view raw) override {
    events.push_back((framing == Framing::Double ? "2:" : "1:") + std::string(body));
    raws.emplace_back(raw);
  }
  std::vector<std::string> events;
  std::vector<std::string> raws;
};

// The cuts are rising offsets into the input, and the last feed brings the rest. Bytes the parser
// still holds at the end show up in no event.
std::vector<std::string> parse(const std::string& input, const std::vector<std::size_t>& cuts = {}) {
  CommandParser parser;
  Recorder r;
  std::size_t at = 0;
  auto feed = [&](std::size_t end) {
    parser.feed({reinterpret_cast<const std::uint8_t*>(input.data()) + at, end - at}, r);
    at = end;
  };
  for (auto cut : cuts)
    feed(cut);
  feed(input.size());
  return r.events;
}

struct Case {
  std::string input;
  std::vector<std::string> events;
};

const std::vector<Case> kCases = {
    {"{{VER1}}", {"2:VER1"}},
    {"{PCR}", {"1:PCR"}},
    {"{{PC S2 ON}}{PCR}", {"2:PC S2 ON", "1:PCR"}},
    {"Dear Sam{{END}}{{S1 OFF}}", {"T:Dear Sam", "2:END", "2:S1 OFF"}},
    {"a{{{END}}b", {"T:a{", "2:END", "T:b"}}, // a brace of the text just before a frame
    {"x{y\r\nz}", {"T:x{y\r\nz}"}},           // line break: not a frame
    {"{{X}y{{END}}", {"T:{{X}y", "2:END"}},   // opened double, closed single
    {"{}{{}}", {"T:{}{{}}"}},                 // empty bodies are text
    {"{A{B}", {"T:{A", "1:B"}},               // a new brace restarts the frame
    {"{{A}}}", {"2:A", "T:}"}},
    {"{" + std::string(300, 'n') + "}", {"T:{" + std::string(300, 'n') + "}"}}, // over-long body
};

} // namespace

TEST(CommandParser, FramesAndTextInOrder) {
  for (const auto& c : kCases)
    EXPECT_EQ(parse(c.input), c.events) << c.input;
}

TEST(CommandParser, AnySplitIntoPiecesGivesTheSameEvents) {
  // The fixed seed makes a failing cut come back on the next run.
  std::mt19937 rng(7);
  for (const auto& c : kCases) {
    // Every single-byte split, and random pieces of at most 20 bytes.
    std::vector<std::size_t> all;
    for (std::size_t i = 1; i < c.input.size(); ++i)
      all.push_back(i);
    EXPECT_EQ(parse(c.input, all), c.events) << c.input;
    for (int round = 0; round < 20; ++round) {
      std::vector<std::size_t> cuts;
      for (std::size_t at = 0;;) {
        at += 1 + rng() % 20;
        // A cut at or past the end is left out, since parse feeds the remainder itself.
        if (at >= c.input.size()) break;
        cuts.push_back(at);
      }
      EXPECT_EQ(parse(c.input, cuts), c.events) << c.input;
    }
  }
}

TEST(CommandParser, KeepsAnUnfinishedFrameAndTheRawFraming) {
  CommandParser parser;
  Recorder r;
  std::string a = "ab{{PC S2", b = " ON}}";
  parser.feed({reinterpret_cast<const std::uint8_t*>(a.data()), a.size()}, r);
  // Text is reported at once, while the opened frame is held back until it closes.
  EXPECT_EQ(r.events, std::vector<std::string>{"T:ab"});
  EXPECT_EQ(parser.pending(), "{{PC S2");
  parser.feed({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}, r);
  EXPECT_EQ(r.events, (std::vector<std::string>{"T:ab", "2:PC S2 ON"}));
  EXPECT_EQ(r.raws, std::vector<std::string>{"{{PC S2 ON}}"});
  EXPECT_EQ(parser.pending(), "");
}
