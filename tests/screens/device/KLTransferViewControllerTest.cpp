/*
 * Runs the transfer screen through fetching, storing and embossing against one simulated brailler,
 * and checks the phase it ends in, what reached the brailler and what the delegate heard. A test
 * prepares the brailler with ready(), makes the transfer and passes it to start(), which presents
 * it and answers the translation question; no transfer begins before that answer. It then polls
 * ended() or stops the transfer part way. While it is open the screen holds the device's delegate
 * roles, and it has to hand them back when it closes. Tests that loop over cases put in a new
 * recorder each time, so the counts belong to one transfer.
 */
#include "tests/screens/device/DeviceScreensTestSupport.h"

#include <set>

namespace klt::testing {
namespace {

// Keeps the pieces a transfer needs around it: the screen it is presented from, the delegate that
// counts its reports, and the object that held the device's state role before it.
class TransferScreenTest : public DeviceScreenFixture {
protected:
  // A connected brailler and a plain screen to present from.
  std::shared_ptr<simulator::VirtualBrailler> ready(simulator::BraillerSettings s = {}) {
    // Added on top of the caller's settings, so every test has the listed file LETTER with the
    // text "Dear Sam" to fetch.
    s.addTextFile("LETTER", "Dear Sam");
    auto b = addBrailler(s);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // returns one. previous_ takes the state role here, before any transfer does.
    EXPECT_TRUE(connectDirect("vb-1", previous_));
    opener_ = std::make_shared<ui::ViewController>();
    nav_ = showInWindow(opener_);
    // What connecting sent is dropped, so a later empty command list really means that the
    // transfer sent nothing.
    b->clearLog();
    return b;
  }
  // Presents the transfer and answers the translation question with that button.
  void start(const std::shared_ptr<KLTransferViewController>& t, int button) {
    transfer_ = t;
    // Set before the screen is presented, so that no report of the transfer can come before there
    // is someone to count it.
    t->setDelegate(recorder_);
    t->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
    ASSERT_TRUE(opener_->presentViewController(t, true));
    settle();
    auto sheet = uit::currentAlert();
    ASSERT_NE(sheet, nullptr);
    // Button 0 sends with translation, button 1 without, and button 2 is Cancel. The tests choose
    // by these indexes, so a changed order has to fail here first.
    ASSERT_EQ(sheet->numberOfButtons(), 3);
    ASSERT_EQ(sheet->cancelButtonIndex(), 2);
    ASSERT_TRUE(sheet->pressButtonAtIndex(button));
    uit::processEvents();
  }
  // A cancelled transfer does not count as ended, so waiting on this after a cancel would run into
  // the time limit.
  bool ended() {
    return transfer_->phase() == KLTransferViewController::Phase::finished ||
           transfer_->phase() == KLTransferViewController::Phase::failed;
  }

  // Has the state role while no transfer is open. It records the states it is told, which shows
  // whether the transfer screen passes them on and gives the role back.
  std::shared_ptr<StateRecorder> previous_ = std::make_shared<StateRecorder>();
  std::shared_ptr<ui::ViewController> opener_;
  std::shared_ptr<KLTransferViewController> transfer_;
  std::shared_ptr<TransferRecorder> recorder_ = std::make_shared<TransferRecorder>();
};

TEST_F(TransferScreenTest, TheQuestionsButtonsChooseTheTranslation) {
  enum Kind { fetch, store, emboss };
  struct Case {
    Kind kind;
    int button;
    std::vector<std::string> sent;
    std::vector<std::string> notSent;
  };
  // With translation a store is framed by FM and FM END, without it by BEGIN and END. notSent
  // holds the other way's commands, so sending both would fail too.
  const std::vector<Case> cases = {
      {fetch, 0, {"ADV", "BS2", "PR LETTER"}, {}},
      {fetch, 1, {"PR LETTER"}, {"ADV", "BS2"}},
      {store, 0, {"ADV", "FM MEMO", "FM END"}, {"BEGIN MEMO"}},
      {store, 1, {"BEGIN MEMO", "END"}, {"FM MEMO", "ADV"}},
      {emboss, 0, {"ADV", "FE"}, {}},
      {emboss, 1, {}, {"ADV", "FE"}},
  };
  auto brailler = ready();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << ", button " << c.button);
    brailler->clearLog();
    // Clearing the log is not relied on to clear the printed text, so its length is noted and the
    // comparison below looks at what this case added.
    const std::size_t printedBefore = brailler->protocol().printedText().size();
    // A new recorder per case lets the check below ask for exactly one finished report, not a
    // running total.
    recorder_ = std::make_shared<TransferRecorder>();
    auto t = c.kind == fetch ? KLTransferViewController::initWithKelbourneFileToDownload("LETTER", device_)
             : c.kind == store
                 ? KLTransferViewController::initWithInputTextAndOutputFilename("Hello", "MEMO", device_)
                 : KLTransferViewController::initWithInputTextAndCaption("Hello", "Embossing", device_);
    start(t, c.button);
    ASSERT_TRUE(run([&] { return ended(); }, 40.0));
    EXPECT_EQ(t->phase(), KLTransferViewController::Phase::finished) << t->failureText();
    EXPECT_EQ(recorder_->finished, 1);
    for (const auto& command : c.sent)
      EXPECT_TRUE(hasCommand(*brailler, command)) << command;
    for (const auto& command : c.notSent)
      EXPECT_FALSE(hasCommand(*brailler, command)) << command;
    if (c.kind == fetch) {
      EXPECT_EQ(t->downloadedString(), "Dear Sam");
    } else if (c.kind == store) {
      EXPECT_EQ(brailler->fileText("MEMO"), "Hello");
    } else if (c.button == 1) {
      // Only the untranslated emboss has its printed text compared; for the translated one the
      // commands ADV and FE are the check.
      EXPECT_EQ(brailler->protocol().printedText().substr(printedBefore), "Hello");
    }
    // The opener has to be free again before the next case presents its own transfer from it.
    opener_->dismissViewControllerAnimated(false);
    settle();
  }
}

TEST_F(TransferScreenTest, ALongStoreMovesWithEveryAcknowledgementAndEndsWithOk) {
  auto brailler = ready();
  auto latencies = radio_->latencies();
  // With each acknowledgement held back a little, the store lasts long enough for the polling
  // below to see the bar at many points.
  latencies.writeAck = 0.05;
  radio_->setLatencies(latencies);
  std::string text;
  for (int i = 0; i < 120; ++i)
    text += "Line " + std::to_string(i) + " of the worksheet.\n";
  auto t = KLTransferViewController::initWithInputTextAndOutputFilename(text, "SHEET", device_);
  start(t, 1);
  EXPECT_EQ(t->progressLabel()->text(), ui::localizedFormat("3.1", {"SHEET"}));
  std::vector<float> seen;
  bool shot = false;
  ASSERT_TRUE(run(
      [&] {
        // The wait's condition doubles as a sampler: every poll, 0.05 apart, notes the bar's
        // position before it asks whether the transfer has ended.
        seen.push_back(t->progressBar()->progress());
        if (!shot && seen.back() > 0.4F) {
          EXPECT_TRUE(t->okButton()->isHidden()) << "no OK while the text is on its way";
          uit::saveScreenshot(*t, screenshotDir(), "transfer-in-progress");
          shot = true;
        }
        return ended();
      },
      60.0, 0.05));
  EXPECT_EQ(t->phase(), KLTransferViewController::Phase::finished) << t->failureText();
  // Sorted samples mean the bar never went back. More than 10 different values mean it moved in
  // steps and did not jump from empty to full.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_GT(std::set<float>(seen.begin(), seen.end()).size(), 10u);
  EXPECT_FLOAT_EQ(t->progressBar()->progress(), 1.0F);
  EXPECT_FALSE(t->okButton()->isHidden());
  EXPECT_TRUE(t->closeButton()->isHidden());
  EXPECT_EQ(brailler->fileText("SHEET"), text);
  // The result is announced after a delay, so the test runs past kSpeakSeconds before it looks for
  // it.
  runFor(KLTransferViewController::kSpeakSeconds + 0.5); // said once the screen would be gone
  EXPECT_TRUE(announced("SHEET stored on the brailler"));
  EXPECT_TRUE(uit::accessibilityProblems(t->hostWindow()).empty());
  uit::saveScreenshot(*t, screenshotDir(), "transfer-finished");
  ASSERT_TRUE(uit::pressButton("okButton"));
  EXPECT_EQ(recorder_->closed, 1);
}

TEST_F(TransferScreenTest, ALinkLostDuringAStoreFailsAndIsNeverReportedStored) {
  simulator::BraillerSettings s;
  s.linkLostAfterBytes = 400; // the handshake is well below this
  auto brailler = ready(s);
  // At 1200 characters the text is well over the 400 bytes the link survives, so the loss has to
  // fall inside the store.
  const std::string text(1200, 'x');
  auto t = KLTransferViewController::initWithInputTextAndOutputFilename(text, "LOST", device_);
  start(t, 1);
  ASSERT_TRUE(run([&] { return ended(); }, 30.0));
  EXPECT_EQ(t->phase(), KLTransferViewController::Phase::failed);
  EXPECT_EQ(t->failure(), KLTransferViewController::Failure::linkLost);
  EXPECT_FALSE(t->closeButton()->isHidden());
  EXPECT_TRUE(t->okButton()->isHidden());
  EXPECT_EQ(recorder_->finished, 0);
  EXPECT_EQ(recorder_->failed, 1);
  // Nothing is left under the name, not even the part that arrived before the link went.
  EXPECT_EQ(brailler->fileText("LOST"), std::nullopt);
  EXPECT_TRUE(announcedStartingWith("Transfer failed"));
  // The screen that held the state role before still heard the loss.
  EXPECT_EQ(previous_->states, std::vector<std::int32_t>{0});
  uit::saveScreenshot(*t, screenshotDir(), "transfer-failed");
  // Time enough for anything still pending to fire. A failed transfer must not turn into a
  // finished one afterwards.
  runFor(30.0);
  EXPECT_EQ(recorder_->finished, 0);
  ASSERT_TRUE(uit::pressButton("closeButton"));
  EXPECT_EQ(recorder_->closed, 1);
}

TEST_F(TransferScreenTest, WritesThatAreNeverAcknowledgedEndAsNoAnswer) {
  ready();
  // Changed after ready(), so connecting still runs at the normal speed and the delay hits the
  // transfer alone.
  auto latencies = radio_->latencies();
  // Longer than the quiet time and the wait below together, so no acknowledgement can arrive
  // before the screen gives up.
  latencies.writeAck = 120.0;
  radio_->setLatencies(latencies);
  auto t =
      KLTransferViewController::initWithInputTextAndOutputFilename(std::string(300, 'y'), "SLOW", device_);
  start(t, 1);
  // Right at the quiet time the transfer must still be running; the failure may come only in the
  // wait that follows.
  runFor(KLBTDevice::kCommandQuietTime);
  EXPECT_EQ(t->phase(), KLTransferViewController::Phase::transferring)
      << "the quiet time alone is no failure";
  ASSERT_TRUE(run([&] { return ended(); }, 10.0));
  EXPECT_EQ(t->failure(), KLTransferViewController::Failure::noAnswer);
  // The acknowledgements that come at last change nothing.
  runFor(150.0);
  // The 150 seconds just run outlast the 120 of the delay, so the late acknowledgements have come
  // in by now and the phase has to stay failed.
  EXPECT_EQ(t->phase(), KLTransferViewController::Phase::failed);
  EXPECT_EQ(recorder_->finished, 0);
}

TEST_F(TransferScreenTest, AFetchThatEndsInSilenceSaysTheEndMarkerNeverCame) {
  simulator::BraillerSettings s;
  const std::string partial = "Dear Sa";
  // The answer to PR is replaced by seven of the eight characters of "Dear Sam" with no end marker
  // behind them, so the fetch has text but no sign that it is complete.
  s.answerFaults["PR"] = simulator::AnswerFault::replacedBy(simulator::Bytes(partial.begin(), partial.end()));
  ready(s);
  auto t = KLTransferViewController::initWithKelbourneFileToDownload("LETTER", device_);
  start(t, 1);
  // Stops one second short of the file quiet time, where silence must not yet count as a failure.
  runFor(KLBTDevice::kFileQuietTime - 1.0);
  EXPECT_EQ(t->phase(), KLTransferViewController::Phase::transferring);
  ASSERT_TRUE(run([&] { return ended(); }, 10.0));
  EXPECT_EQ(t->failure(), KLTransferViewController::Failure::endMarkerMissing);
  EXPECT_NE(t->failureText().find("end marker"), std::string::npos) << t->failureText();
  // Unlike a read that the device gives up as too long, a fetch that goes silent keeps its partial
  // text, though it still counts as failed.
  EXPECT_EQ(t->downloadedString(), partial) << "what arrived is kept for the viewer";
  EXPECT_EQ(recorder_->finished, 0);
}

TEST_F(TransferScreenTest, AReadTheDeviceGivesUpFailsAtOnceWithCloseAndHandsOverNothing) {
  simulator::BraillerSettings s;
  addEndlessFile(s, "ENDLESS");
  ready(s);
  auto t = KLTransferViewController::initWithKelbourneFileToDownload("ENDLESS", device_);
  start(t, 1);
  // Waits for the device to go idle and not for the screen to end, so the checks below catch a
  // screen that learns of it late.
  ASSERT_TRUE(
      run([&] { return device_->currentCommand() == KLBTDevice::CommandIdle; }, kEndlessReadGivenUpBy, 0.5));
  uit::processEvents();
  // Said as soon as the device gives up, not a watchdog's quiet time later.
  EXPECT_EQ(t->phase(), KLTransferViewController::Phase::failed);
  EXPECT_EQ(t->failure(), KLTransferViewController::Failure::tooLong);
  EXPECT_TRUE(isShown(*t->closeButton()));
  EXPECT_FALSE(isShown(*t->okButton()));
  // Nothing is handed over although much was read, so a caller cannot take the beginning of an
  // endless file for a whole one.
  EXPECT_EQ(t->downloadedString(), std::nullopt);
  EXPECT_TRUE(announcedStartingWith(localized("Transfer failed"))) << t->failureText();
  EXPECT_EQ(recorder_->failed, 1);
  // The brailler trickling on, and the watchdog's time passing, change nothing.
  runFor(KLBTDevice::kFileQuietTime + KLTransferViewController::kQuietMargin);
  // Both the cause and the single failed report must survive: the watchdog may neither replace
  // tooLong with its own cause nor report a second time.
  EXPECT_EQ(t->failure(), KLTransferViewController::Failure::tooLong);
  EXPECT_EQ(recorder_->failed, 1);
  EXPECT_EQ(recorder_->finished, 0);
  ASSERT_TRUE(uit::pressButton("closeButton"));
  EXPECT_EQ(recorder_->closed, 1);
}

TEST_F(TransferScreenTest, TextsTheBraillerWouldRunAsCommandsAreRefusedWithTheReason) {
  auto brailler = ready();
  struct Case {
    bool store;
    std::string text;
    std::string named;
  };
  // The first two texts hold the very commands that close a plain and a formatted store, so the
  // brailler would end the file there. The third would run a command in the middle of an emboss.
  const std::vector<Case> cases = {
      {true, "First part {END} second part", "{END}"},
      {true, "Formatted {FM END} tail", "{FM END}"},
      {false, "Ring the bell {BEEP} now", "{BEEP}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    brailler->clearLog();
    recorder_ = std::make_shared<TransferRecorder>();
    auto t = c.store ? KLTransferViewController::initWithInputTextAndOutputFilename(c.text, "MEMO", device_)
                     : KLTransferViewController::initWithInputTextAndCaption(c.text, "Embossing", device_);
    start(t, 1);
    // Read straight after the answer to the translation question, with no time run: the text is
    // checked before any sending starts.
    EXPECT_EQ(t->failure(), KLTransferViewController::Failure::refused);
    auto alert = uit::currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_NE(alert->message().find(c.named), std::string::npos) << alert->message();
    runFor(1.0);
    // The log was cleared at the top of this round and time has been run since, so an empty list
    // shows that no command was even queued.
    EXPECT_TRUE(brailler->commands().empty()) << "nothing is sent";
    EXPECT_TRUE(brailler->protocol().printed().empty());
    EXPECT_EQ(recorder_->finished, 0);
    // The refusal's alert lies on top of the transfer screen and has to be answered before that
    // screen can be dismissed.
    ASSERT_TRUE(uit::answerAlert(localized("OK")));
    EXPECT_FALSE(t->closeButton()->isHidden());
    opener_->dismissViewControllerAnimated(false);
    settle();
  }
}

// Declining the translation question, however it is done, ends the transfer before anything is sent.
TEST_F(TransferScreenTest, DecliningTheQuestionSendsNothingAndClosesTheScreen) {
  auto brailler = ready();
  // Both ways out are tried in one loop, because the key and the button must lead to the same
  // phase and the same reports.
  for (const bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "Cancel");
    brailler->clearLog();
    recorder_ = std::make_shared<TransferRecorder>();
    transfer_ = KLTransferViewController::initWithInputTextAndOutputFilename("Hello", "MEMO", device_);
    transfer_->setDelegate(recorder_);
    // Presented by hand and not through start(), which answers the question by button index and so
    // could not try the Escape key.
    ASSERT_TRUE(opener_->presentViewController(transfer_, false));
    settle();
    ASSERT_NE(uit::currentAlert(), nullptr);
    if (escape)
      uit::pressKey(Qt::Key_Escape);
    else
      ASSERT_TRUE(uit::answerAlert(localized("Cancel")));
    uit::processEvents();
    EXPECT_EQ(uit::currentAlert(), nullptr);
    EXPECT_EQ(transfer_->phase(), KLTransferViewController::Phase::cancelled);
    EXPECT_EQ(recorder_->cancelled, 1);
    EXPECT_EQ(recorder_->closed, 1) << "the presenter is asked to close it";
    // Time for a command sent in spite of the refusal to reach the brailler, so that the empty
    // list below means something.
    runFor(5.0);
    EXPECT_TRUE(brailler->commands().empty());
    // The upload role must be free as well, or a declined transfer would go on receiving the
    // reports of the next one.
    EXPECT_EQ(device_->klUploadDelegate(), nullptr);
    opener_->dismissViewControllerAnimated(false);
    settle();
  }
}

// Cancel on the screen (or Escape) stops a long store part way: the brailler keeps nothing of it,
// the screen says so, and the next listing is true.
TEST_F(TransferScreenTest, CancelStopsAStoreAndSaysWhatIsLeft) {
  auto brailler = ready();
  auto latencies = radio_->latencies();
  latencies.writeAck = 0.05;
  radio_->setLatencies(latencies);
  auto t =
      KLTransferViewController::initWithInputTextAndOutputFilename(std::string(4000, 'z'), "LONG", device_);
  start(t, 1);
  ASSERT_TRUE(isShown(*t->cancelButton()));
  // The cancel has to fall inside the store: past 0.3 part of the text is on the brailler, and the
  // announcement for the first quarter has been made.
  ASSERT_TRUE(run([&] { return t->progressBar()->progress() > 0.3F; }, 30.0));
  EXPECT_TRUE(announced(localized("25 percent")));
  uit::pressKey(Qt::Key_Escape);
  // Checked right after the key, so the cancel takes effect at once and does not wait for the
  // writes under way.
  EXPECT_EQ(t->phase(), KLTransferViewController::Phase::cancelled);
  EXPECT_NE(t->cancelText().find("nothing of it is left"), std::string::npos) << t->cancelText();
  EXPECT_TRUE(announced(t->cancelText()));
  EXPECT_TRUE(isShown(*t->closeButton()));
  EXPECT_FALSE(isShown(*t->cancelButton()));
  runFor(10.0);
  EXPECT_EQ(brailler->fileText("LONG"), std::nullopt);
  EXPECT_TRUE(brailler->switches().embosserOn);
  EXPECT_EQ(recorder_->finished, 0);
  // The app's own list must agree with the brailler: -1 means that LONG is not in it.
  EXPECT_EQ(device_->getSizeOfFileWithName("LONG"), -1);
}

// A store is finished only when the brailler lists the file under its name; one that is not is
// not, and a fetch of a file the brailler does not list sends nothing and saves nothing.
TEST_F(TransferScreenTest, AStoreIsCheckedInTheListingAndAFetchNeedsAListedFile) {
  auto brailler = ready();
  // The listing ends a name at its first space: "Reading Lesson" comes back as "Reading".
  auto t = KLTransferViewController::initWithInputTextAndOutputFilename("Text", "Reading Lesson", device_);
  // The text itself goes through; what fails is the search of the listing for the full name.
  start(t, 1);
  ASSERT_TRUE(run([&] { return ended(); }, 40.0));
  EXPECT_EQ(t->failure(), KLTransferViewController::Failure::notListed) << t->failureText();
  EXPECT_EQ(recorder_->finished, 0);
  opener_->dismissViewControllerAnimated(false);
  settle();

  // The second half needs its own counts and an empty log, or the store's commands and reports
  // would mix with the fetch's.
  recorder_ = std::make_shared<TransferRecorder>();
  brailler->clearLog();
  t = KLTransferViewController::initWithKelbourneFileToDownload("MISSING", device_);
  start(t, 1);
  // No time is run between the answer and this check, so the missing file is found in the list the
  // app already has, without asking the brailler.
  EXPECT_EQ(t->phase(), KLTransferViewController::Phase::failed);
  EXPECT_NE(t->failureText().find("MISSING"), std::string::npos);
  runFor(5.0);
  EXPECT_FALSE(hasCommand(*brailler, "PR MISSING"));
  EXPECT_EQ(recorder_->finished, 0);
  EXPECT_EQ(t->downloadedString(), std::nullopt);
  ASSERT_TRUE(uit::answerAlert(localized("OK")));
}

// A store that will take more than a minute says how long first, and can be declined.
TEST_F(TransferScreenTest, ALongStoreSaysHowLongFirst) {
  auto brailler = ready();
  const std::string text(400'000, 'l');
  // The estimate is made from the converted bytes, not from the character count, since those bytes
  // are what goes over the link.
  const double seconds = device_->estimatedSendSeconds(
      KLBTDevice::klOutDataFromString(text, device_->klKeyboardLanguage()).size());
  // Guards the test itself: with a shorter estimate no question would come up, and the checks
  // below would fail for the wrong reason.
  ASSERT_GT(seconds, KLTransferViewController::kLongTransferSeconds);
  auto t = KLTransferViewController::initWithInputTextAndOutputFilename(text, "BOOK", device_);
  start(t, 1);
  auto alert = uit::currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), localized("A Long Transfer"));
  // Adding 0.5 before the cut rounds to the nearest minute: 150 seconds are 2.5 minutes, and 3.0
  // is cut to 3.
  const std::string minutes = std::to_string(static_cast<long>(seconds / 60.0 + 0.5));
  EXPECT_NE(alert->message().find("about " + minutes + " minutes"), std::string::npos) << alert->message();
  ASSERT_TRUE(uit::answerAlert(localized("Cancel")));
  EXPECT_EQ(t->phase(), KLTransferViewController::Phase::cancelled);
  runFor(2.0);
  EXPECT_TRUE(brailler->commands().empty()) << "nothing is sent";
}

// Heard as it starts, at its quarters and as it ends, with its result.
TEST_F(TransferScreenTest, AnEmbossIsHeardFromStartToResult) {
  ready();
  auto latencies = radio_->latencies();
  latencies.writeAck = 0.05;
  radio_->setLatencies(latencies);
  auto t = KLTransferViewController::initWithInputTextAndCaption(std::string(4000, 'e'),
                                                                 "Embossing Spelling list.tandem…", device_);
  // Set before the start, because the first announcement already uses it. The spoken texts take
  // this name and not the caption, which carries the file's ending.
  t->setDocumentName("Spelling list");
  start(t, 1);
  ASSERT_TRUE(run([&] { return ended(); }, 40.0));
  EXPECT_EQ(t->phase(), KLTransferViewController::Phase::finished);
  runFor(KLTransferViewController::kSpeakSeconds + 0.5); // said once the screen is gone
  const auto& said = ui::announcementsForTesting();
  const std::vector<std::string> expected = {"Embossing “Spelling list” on the brailler", "25 percent",
                                             "50 percent", "75 percent", "Spelling list embossed"};
  // Keeps just the expected texts, in the order and as often as they were said. Equality then
  // proves that each was heard once and in turn, while other announcements are ignored.
  std::vector<std::string> heard;
  for (const auto& s : said)
    if (std::find(expected.begin(), expected.end(), s) != expected.end()) heard.push_back(s);
  EXPECT_EQ(heard, expected);
}

TEST_F(TransferScreenTest, AClosedTransferScreenGivesUpEveryRole) {
  ready();
  auto t = KLTransferViewController::initWithKelbourneFileToDownload("LETTER", device_);
  start(t, 1);
  // The transfer is cast to the delegate type first, so that the pointers compared are both to
  // that base of the object.
  EXPECT_EQ(device_->klDownloadDelegate().get(), static_cast<KLDownloadFileDelegate*>(t.get()));
  EXPECT_EQ(device_->klStateDelegate().get(), static_cast<KLDeviceStateDelegate*>(t.get()));
  ASSERT_TRUE(run([&] { return ended(); }, 40.0));
  opener_->dismissViewControllerAnimated(false);
  settle();
  EXPECT_EQ(device_->klDownloadDelegate(), nullptr);
  EXPECT_EQ(device_->klUploadDelegate(), nullptr);
  // The state role is given back to its former holder, while the two transfer roles end up empty.
  EXPECT_EQ(device_->klStateDelegate(), previous_);
  // A later transfer's reports reach nobody here.
  const int finished = recorder_->finished;
  // Started on the device directly, with no screen open: a closed screen still registered would
  // count this fetch as its own.
  device_->getFile("LETTER", 0);
  runFor(5.0);
  EXPECT_EQ(recorder_->finished, finished);
  // previous_ hears this single state and nothing else from the whole test, so the transfer raised
  // no state change and the role is really back.
  device_->disconnectAsKLComm();
  EXPECT_EQ(previous_->states, std::vector<std::int32_t>{2});
  // The test's own two references are dropped next. If the weak one has not expired after that,
  // something else still holds the closed screen, such as a role on the device or a pending
  // callback.
  std::weak_ptr<KLTransferViewController> gone = t;
  t.reset();
  transfer_.reset();
  settle();
  EXPECT_TRUE(gone.expired());
}

} // namespace
} // namespace klt::testing
