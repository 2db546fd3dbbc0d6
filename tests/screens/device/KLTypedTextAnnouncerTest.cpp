/*
 * Feeds an announcer with received pieces while a hand-driven run loop supplies the pauses, then
 * compares everything a screen reader was told with an expected list. A table covers the timing, a
 * second test the muting and the switch, and the last sends text through a connected brailler to
 * the whiteboard. The main loop, the announcement record and the enabled switch are shared beyond
 * a single test, so the tests clear or restore them around their work.
 */
#include "screens/device/KLTypedTextAnnouncer.h"
#include "tests/screens/device/ChatScreensFixture.h"

#include "platform/runloop/ManualRunLoop.h"

namespace klt::testing {
namespace {

using Said = std::vector<std::string>;

// Pieces as the radio brings them, each followed by a pause; what a screen reader is told.
TEST(KLTypedTextAnnouncerTest, SaysLinesAtOnceWordsAfterAPauseAndNeverThePieces) {
  struct Step {
    std::string piece;
    double pauseAfter;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Said said;
  };
  const double word = KLTypedTextAnnouncer::kWordPause, rest = KLTypedTextAnnouncer::kRestPause;
  // In the second case "The cat" is said after the first pause while "sa" is held; "t on"
  // completes it, and the line end releases "sat on the mat" with no further pause.
  const Case cases[] = {
      {"a line in pieces is said once, whole", {{"Hello tea", 0.1}, {"cher\n", 0.1}}, {"Hello teacher"}},
      {"finished words after a pause, the unfinished word waits",
       {{"The cat sa", word + 0.01}, {"t on", 0.1}, {" the mat\n", 0.0}},
       {"The cat", "sat on the mat"}},
      {"an unfinished word after the longer pause", {{"Wor", rest + 0.1}}, {"Wor"}},
      {"typing on keeps it waiting",
       {{"one ", word - 0.1}, {"two ", word - 0.1}, {"three", rest + 0.1}},
       {"one two", "three"}},
      {"blank lines and spaces are not said", {{"\n  \n", 0.1}, {"   ", rest + 0.1}}, {}},
      {"several lines at once", {{"a\nb\nc", rest + 0.1}}, {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loop = std::make_shared<ManualRunLoop>();
    setMainLoop(loop);
    ui::clearAnnouncementsForTesting();
    {
      // Destroyed at the end of this block, while the loop is still the main loop, so that the
      // later advance would run any timer it had left.
      KLTypedTextAnnouncer announcer;
      for (const auto& s : c.steps) {
        announcer.received(s.piece);
        loop->advance(s.pauseAfter);
      }
      EXPECT_EQ(ui::announcementsForTesting(), c.said);
    }
    loop->advance(10.0); // nothing left behind by a gone announcer
    setMainLoop(std::make_shared<ManualRunLoop>());
  }
}

TEST(KLTypedTextAnnouncerTest, MutedOrSwitchedOffItSaysNothingAndDropsWhatItHeld) {
  auto loop = std::make_shared<ManualRunLoop>();
  setMainLoop(loop);
  ui::clearAnnouncementsForTesting();
  KLTypedTextAnnouncer announcer("Anna: ");
  announcer.received("held back");
  announcer.setMuted(true);
  announcer.received("while muted\n");
  loop->advance(10.0);
  announcer.setMuted(false);
  KLTypedTextAnnouncer::setEnabled(false);
  announcer.received("switched off\n");
  KLTypedTextAnnouncer::setEnabled(true);
  announcer.received("on again\n");
  // Comparing the whole record also shows that neither the held text nor the muted line comes out
  // late, joined to this one.
  EXPECT_EQ(ui::announcementsForTesting(), (Said{"Anna: on again"}));
  setMainLoop(std::make_shared<ManualRunLoop>());
}

class WhiteboardAnnouncementTest : public ChatScreensFixture {};

// The student's writing on the whiteboard is said by lines, not by the radio's pieces.
TEST_F(WhiteboardAnnouncementTest, TheStudentsWritingIsSaid) {
  connect();
  auto board = std::make_shared<ChatViewController>(device());
  open(board);
  ui::clearAnnouncementsForTesting();
  typeOnBrailler("Hello teacher, this line is longer than one piece\r\n");
  EXPECT_EQ(ui::announcementsForTesting(), (Said{"Hello teacher, this line is longer than one piece"}));
  KLTypedTextAnnouncer::setEnabled(false);
  typeOnBrailler("not said\r\n");
  KLTypedTextAnnouncer::setEnabled(true);
  // The count stays at one while the text view below gains the second line: the switch silences
  // speech, not the writing.
  EXPECT_EQ(ui::announcementsForTesting().size(), 1u);
  EXPECT_EQ(ChatViewController::textView()->text(),
            "Hello teacher, this line is longer than one piece\nnot said\n");
}

} // namespace
} // namespace klt::testing
