/*
 * Checks that a document's text becomes a UTF-8 .txt file and that the file reaches either a
 * desktop viewer or the app's own window. Each test gets a temporary directory of its own and a
 * ManualRunLoop set as the main loop. The viewer test puts a small shell script in place of the
 * real command and steers its exit status through an environment variable. After each external
 * command it waits for the command, then drains the loop, and only then looks at the result.
 */
#include "platform/preview/DocumentInteractionController.h"
#include "platform/preview/PreviewFile.h"

#include "platform/util/ExternalCommand.h"

#include "platform/runloop/GlobalQueue.h"
#include "platform/runloop/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace klt::preview {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PreviewTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "klt-preview-XXXXXX").string();
    // mkdtemp writes the real name over the six X's in place, so it needs the string's own mutable
    // buffer.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir = templ;
    loop = std::make_shared<ManualRunLoop>();
    setMainLoop(loop);
  }
  void TearDown() override {
    // Work still queued may use the directory, so it runs before the directory is removed.
    drainMainAndGlobal(*loop);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  std::shared_ptr<ManualRunLoop> loop;
};

TEST_F(PreviewTest, PreviewFileHoldsTheByteOrderMarkAndTheText) {
  fs::path out;
  ASSERT_FALSE(writePreviewFile(dir, "/users/anna/Letter.tandem", "abc", out));
  EXPECT_EQ(out, dir / "Letter.txt");
  const std::string bytes = readFile(out);
  // Compared as unsigned char because 0xEF in a signed char would be negative and match nothing.
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.end()),
            (std::vector<unsigned char>{0xEF, 0xBB, 0xBF, 0x61, 0x62, 0x63}));

  // A later preview of a document with the same name replaces it; bytes that are not UTF-8 go.
  ASSERT_FALSE(writePreviewFile(dir, "/users/ben/Letter.tandem", "x\xFFü", out));
  EXPECT_EQ(readFile(dir / "Letter.txt"), "\xEF\xBB\xBFxü");
}

TEST_F(PreviewTest, PreviewNamesStayInTheTemporaryFolder) {
  struct Case {
    fs::path document;
    std::string name;
  };
  // The long name is cut so that 196 characters and ".txt" make 200 in all.
  const std::vector<Case> cases = {
      {"/u/Brief für Anna.tandem", "Brief für Anna.txt"},
      {"/u/notes", "notes.txt"},
      {"/u/a.b.tandem", "a.b.txt"},
      {"/u/..", "document.txt"},
      {"/u/.tandem", "tandem.txt"}, // never a hidden file
      {"", "document.txt"},
      {"/u/back\\slash.tandem", "back_slash.txt"},
      {"/u/" + std::string(300, 'x') + ".tandem", std::string(196, 'x') + ".txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(previewFileName(c.document), c.name) << c.document;
    fs::path out;
    EXPECT_FALSE(writePreviewFile(dir, c.document, "t", out)) << c.document;
    // A separator left in the name would give the file another parent than dir.
    EXPECT_EQ(out.parent_path(), dir);
  }
}

TEST_F(PreviewTest, AFailedWriteIsReported) {
  fs::path out;
  auto err = writePreviewFile(dir / "missing", "/u/Letter.tandem", "abc", out);
  ASSERT_TRUE(err);
  EXPECT_TRUE(out.empty());
}

struct InAppRecorder : DocumentInteractionControllerDelegate {
  void documentInteractionControllerViewControllerForPreview(DocumentInteractionController& c) override {
    shown.push_back(c.URL());
  }
  std::vector<fs::path> shown;
};

TEST_F(PreviewTest, DesktopViewerGetsTheFileAndFailuresFallBackToTheAppWindow) {
  fs::path script = dir / "viewer";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir / "captured").string()
                        << "'\nexit \"$VIEWER_EXIT\"\n";
  ::chmod(script.c_str(), 0755);
  auto recorder = std::make_shared<InAppRecorder>();
  auto controller = DocumentInteractionController::interactionControllerWithURL(dir / "Letter.txt");
  controller->setDelegate(recorder);
  controller->setOpenCommand({script.string()});

  setenv("VIEWER_EXIT", "0", 1);
  controller->presentPreviewAnimated(true);
  ASSERT_TRUE(waitForCommands());
  drainMainAndGlobal(*loop);
  // The script prints one argument per line, so a single line shows that the path was the only
  // argument.
  EXPECT_EQ(readFile(dir / "captured"), (dir / "Letter.txt").string() + "\n");
  EXPECT_TRUE(recorder->shown.empty());

  setenv("VIEWER_EXIT", "3", 1); // xdg-open: no viewer for the file
  controller->setURL(dir / "Other.txt");
  controller->presentPreviewAnimated(true);
  ASSERT_TRUE(waitForCommands());
  drainMainAndGlobal(*loop);
  EXPECT_EQ(recorder->shown, std::vector<fs::path>{dir / "Other.txt"});

  controller->setOpenCommand({"/nonexistent/xdg-open"});
  controller->presentPreviewAnimated(true);
  ASSERT_TRUE(waitForCommands());
  drainMainAndGlobal(*loop);
  // A command that cannot be started falls back just as exit status 3 did, adding a second entry.
  EXPECT_EQ(recorder->shown.size(), 2u);

  controller->setViewer(PreviewViewer::InApp);
  controller->presentPreviewAnimated(true);
  // The loop is not drained here, so the delegate must have been called inside
  // presentPreviewAnimated itself.
  EXPECT_EQ(recorder->shown.size(), 3u) << "the in-app window is asked for at once";
  unsetenv("VIEWER_EXIT");
}

} // namespace
} // namespace klt::preview
