/*
 * Runs file imports through the launched application and judges them by what is left behind: the
 * viewer with its text and status, the alert, the Inbox folder and the saved .tandem files.
 * openFiles() puts up a viewer that is still reading while the work runs on the global queue, and
 * settle() lets the result reach it. Tests of the time in between must therefore act before they
 * call settle(). Word files are made on the spot, so pandoc has to be on the PATH.
 */
#include "platform/runloop/GlobalQueue.h"
#include "platform/ui/Label.h"
#include "platform/ui/Strings.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "platform/util/ExternalCommand.h"
#include "screens/documents/TImportViewController.h"
#include "screens/documents/TUsersViewController.h"
#include "screens/documents/TandemPickUserOrFolderViewController.h"
#include "storage/TandemUsers.h"
#include "tests/app/AppTestSupport.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <thread>

namespace klt::testing {
namespace {

using ui::localized;

// Names the user's folder under ActiveUsers, so the same value creates the user and later finds
// the document saved for her.
constexpr const char* kAnna = "11111111-1111-4111-8111-111111111111";
const fs::path kFixtures = KLT_CONVERT_FIXTURES;

class AppImportTest : public AppFixture {
protected:
  // Looks at the viewer opened last. Null means that there is none or that the last one is not an
  // import viewer, so callers check before use.
  std::shared_ptr<TImportViewController> topViewer() {
    return delegate_->viewers().empty()
               ? nullptr
               : std::dynamic_pointer_cast<TImportViewController>(delegate_->viewers().back());
  }
  // A Word document made by the converter from Markdown.
  fs::path wordDocument(const std::string& name, const std::string& markdown) {
    // Each call overwrites the same source.md; only the converted file keeps a name of its own.
    // pandoc chooses the output format from the extension of that name.
    writeFile(root_ / "source.md", markdown);
    const fs::path out = root_ / name;
    EXPECT_EQ(runCommand({"pandoc", (root_ / "source.md").string(), "-o", out.string()}), 0);
    return out;
  }
  // Every document saved anywhere in the documents folder.
  std::vector<fs::path> savedDocuments() {
    std::vector<fs::path> found;
    // Recursive, so a document saved under a user's folder is found as well as one at the top.
    for (auto& entry : fs::recursive_directory_iterator(docs_))
      if (entry.path().extension() == ".tandem") found.push_back(entry.path());
    return found;
  }
};

TEST_F(AppImportTest, AWordDocumentOpensWithItsStructureAndSaysWhatWasNotKept) {
  auto app = launch();
  // Heading, list, emphasis and an image whose file does not exist, in one document. The image
  // comes through as its description, giving "A a cat asleep here.", and the status names only the
  // emphasis on "cat" as lost.
  const auto docx =
      wordDocument("Worksheet.docx", "# Spelling\n\n- *cat*\n- dog\n\nA ![a cat asleep](none.png) here.\n");
  app->openFiles({docx.string()});
  auto viewer = topViewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isReading()); // the viewer is up at once; the converter runs meanwhile
  EXPECT_FALSE(viewer->navigationItem().rightBarButtonItem()->isEnabled());
  settle();
  EXPECT_FALSE(viewer->isReading());
  EXPECT_EQ(viewer->title(), "Worksheet");
  EXPECT_EQ(viewer->textView()->text(), "# Spelling\n\n- cat\n\n- dog\n\nA a cat asleep here.");
  EXPECT_EQ(viewer->statusLabel()->text(), "Read from Word: emphasis not kept");
  EXPECT_TRUE(viewer->navigationItem().rightBarButtonItem()->isEnabled());
  EXPECT_TRUE(viewer->cancelButton()->isHidden());
  EXPECT_TRUE(uit::accessibilityProblems(viewer->hostWindow()).empty());
  EXPECT_FALSE(uit::saveScreenshot(*viewer, screenshotDir(), "import-word").empty());
  // is_empty() throws for a path that does not exist, so this also requires the Inbox folder
  // itself to be there.
  EXPECT_TRUE(fs::is_empty(docs_ / "Inbox"));
  EXPECT_TRUE(fs::exists(docx)); // the original is the other application's
}

// Done while the converter runs closes the viewer for good: a text that arrives later opens nothing.
TEST_F(AppImportTest, AViewerClosedWhileReadingStaysClosed) {
  auto app = launch();
  app->openFiles({wordDocument("Quick.docx", "# Quick\n").string()});
  auto viewer = topViewer();
  ASSERT_NE(viewer, nullptr);
  // Waits for the queue without running the main loop, which fixes the order: the result is ready
  // but undelivered when Done is pressed. A settle() here would end the reading first.
  GlobalQueue::shared().waitIdle(); // the text is read; the viewer has not been told yet
  ASSERT_TRUE(viewer->isReading());
  ASSERT_TRUE(uit::pressButton(localized("Done")));
  // Drops the test's own reference, so that it does not keep the closed viewer alive when settle()
  // delivers the late text.
  viewer.reset();
  settle();
  EXPECT_TRUE(app->viewers().empty());
  EXPECT_EQ(uit::currentAlert(), nullptr);
  EXPECT_TRUE(fs::is_empty(docs_ / "Inbox"));
}

TEST_F(AppImportTest, BadFilesGiveTheirAlertOpenNothingAndSaveNothing) {
  auto app = launch();
  writeFile(root_ / "lies.docx", "%PDF-1.4 not a Word document");
  // The length of 8 is given explicitly, and 504 zero bytes fill the file up to 512.
  writeFile(root_ / "locked.docx",
            std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'));
  // The accented letter takes two bytes outside ASCII, which braille ASCII has no use for, so the
  // file is refused as not being braille.
  writeFile(root_ / "print.brf", "Caf\xC3\xA9");
  struct Case {
    fs::path file;
    std::string message;
  };
  const Case cases[] = {
      {root_ / "lies.docx",
       ui::localizedFormat("import.misnamed.message", {"lies.docx", localized("import.content.pdf")})},
      {root_ / "locked.docx", ui::localizedFormat("import.encrypted.message", {"locked.docx"})},
      {kFixtures / "scan.pdf", "This PDF holds no text: it may be a scan."},
      {root_ / "print.brf", ui::localizedFormat("import.notBraille.message", {"print.brf"})},
  };
  // The cases share one application, so each alert is answered before the next file opens;
  // otherwise currentAlert() could still return the previous one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    app->openFiles({c.file.string()});
    settle();
    EXPECT_TRUE(app->viewers().empty());
    auto alert = uit::currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), localized("import.unreadable.title"));
    EXPECT_EQ(alert->message(), c.message);
    ASSERT_TRUE(uit::answerAlert(localized("OK")));
    settle();
  }
  EXPECT_TRUE(savedDocuments().empty());
  EXPECT_TRUE(fs::is_empty(docs_ / "Inbox"));
}

TEST_F(AppImportTest, FilesDroppedOnTheWindowOpenAndWebAddressesAreRefused) {
  auto app = launch();
  writeFile(root_ / "dropped.md", "# Dropped\n\nOn the window.\n");
  QWidget* window = app->window()->widget();
  // Returns true only if both the entering drag and the drop are accepted. The events merely point
  // to the local data, which works because sendEvent() handles them before it returns.
  auto drop = [&](const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // As a desktop drags: the window must take the entering drag to be handed the drop.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    if (!enter.isAccepted()) return false;
    QApplication::sendEvent(window, &event);
    return event.isAccepted();
  };
  EXPECT_FALSE(drop({QUrl("https://example.invalid/worksheet.docx")}));
  settle();
  EXPECT_TRUE(app->viewers().empty());
  EXPECT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString((root_ / "dropped.md").string()))}));
  settle();
  auto viewer = topViewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->title(), "dropped");
  EXPECT_EQ(viewer->textView()->text(), "# Dropped\n\nOn the window.");
  EXPECT_EQ(viewer->statusLabel()->text(), "Read from Markdown");
}

// The application going away stops a running converter rather than waiting for it.
TEST_F(AppImportTest, QuittingWhileReadingStopsTheConverter) {
  auto app = launch();
  const fs::path docx = wordDocument("Late.docx", "# Late\n");
  // A converter that would take the whole 20 seconds.
  const fs::path started = root_ / "started";
  // Creates the marker file, then exec replaces the shell with sleep, so the process to be stopped
  // is the sleeping one itself. The Word document had to be made earlier, while pandoc still meant
  // the real converter.
  writeFile(root_ / "bin" / "pandoc", "#!/bin/sh\n: > '" + started.string() + "'\nexec sleep 30\n");
  fs::permissions(root_ / "bin" / "pandoc", fs::perms::owner_all);
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", ((root_ / "bin").string() + ":" + path).c_str(), 1);
  app->openFiles({docx.string()});
  ASSERT_NE(topViewer(), nullptr);
  // Waits up to 500 times 10 ms, about 5 seconds of real time, for the marker. Quitting sooner
  // could test a converter that had not started.
  for (int i = 0; i < 500 && !fs::exists(started); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(started)) << "the stand-in converter never ran";
  ::setenv("PATH", path.c_str(), 1);
  // This reference goes first, since it would otherwise keep the application delegate alive past
  // the reset of delegate_.
  app.reset();
  delegate_.reset(); // the viewers go with the application delegate
  const auto start = std::chrono::steady_clock::now();
  // Returns once the queue has no work left, so its duration shows whether the converter was
  // stopped: under 5 seconds, against the 30 it would sleep.
  GlobalQueue::shared().waitIdle();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  settle();
}

TEST_F(AppImportTest, StoppingTheReadingClosesTheViewerWithoutAnAlert) {
  auto app = launch();
  app->openFiles({wordDocument("Long.docx", "# Long\n\nText.\n").string()});
  auto viewer = topViewer();
  ASSERT_NE(viewer, nullptr);
  // Pressed before any settle(), while the viewer is still reading; the button is hidden once the
  // text has arrived.
  ASSERT_TRUE(uit::pressButton(localized("import.cancel")));
  settle();
  EXPECT_TRUE(app->viewers().empty());
  EXPECT_EQ(uit::currentAlert(), nullptr);
  EXPECT_TRUE(fs::is_empty(docs_ / "Inbox"));
}

TEST_F(AppImportTest, ABrfIsSavedAsBrailleUnderANameThatSaysSo) {
  writeUser(docs_ / "ActiveUsers", kAnna, "Anna", "Berg");
  auto app = launch();
  // Holds CRLF line ends and a form feed. The viewer shows the lines with a bare \n, yet the saved
  // file must equal this string, so the text on screen cannot simply be written back.
  const std::string braille = ",! CAT & ! DOG4\r\n\f,PAGE #B\r\n";
  writeFile(root_ / "Story.brf", braille);
  app->openFiles({(root_ / "Story.brf").string()});
  settle();
  auto viewer = topViewer();
  ASSERT_NE(viewer, nullptr);
  // A BRF keeps its extension in the title, unlike Worksheet.docx, which becomes "Worksheet". The
  // saved name is therefore Story.brf.tandem.
  EXPECT_EQ(viewer->title(), "Story.brf");
  EXPECT_EQ(viewer->textView()->text(), ",! CAT & ! DOG4\n\f,PAGE #B\n"); // shown with plain line ends
  EXPECT_EQ(viewer->statusLabel()->text(), "Read from BRF");
  ASSERT_NE(viewer->brailleShowPrintButton(), nullptr);
  EXPECT_FALSE(viewer->brailleShowPrintButton()->isHidden());

  viewer->saveClicked();
  settle();
  auto pick =
      std::dynamic_pointer_cast<TandemPickUserOrFolderViewController>(viewer->presentedViewController());
  ASSERT_NE(pick, nullptr);
  auto anna = app->activeUsersController()->sortedUsers().at(0);
  // Calls the picker's callback directly with the only user written above, in place of choosing a
  // row on screen.
  viewer->userPicked(*pick, anna);
  settle();
  const fs::path saved = docs_ / "ActiveUsers" / kAnna / "Story.brf.tandem";
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_EQ(readFile(saved), braille); // stored byte for byte
}

} // namespace
} // namespace klt::testing
