/*
 * Drives the save dialog over a visible window and checks what its callback receives: the chosen
 * path, or an empty optional on cancel. Each test runs the dialog, processes events so that it can
 * open, finds it among the application's top-level widgets and ends it through its own signal or
 * reject(). Answers are collected in a vector, so a second call would show as a second element.
 */
#include "platform/ui/SaveFileDialog.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

#include "UiFixture.h"

namespace klt::ui {
namespace {

class SaveFileDialogTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    screen = std::make_shared<ViewController>();
    window = std::make_unique<Window>("test");
    window->setRootViewController(std::make_shared<NavigationController>(screen));
    window->makeKeyAndVisible();
  }
  // Null means no file dialog is visible; one that was closed but still exists does not count.
  // Tests therefore assert the result before using it, and use null to show that the dialog has
  // closed.
  QFileDialog* openDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
  }
  std::shared_ptr<ViewController> screen;
  std::unique_ptr<Window> window;
};

TEST_F(SaveFileDialogTest, StandardDialogSuggestsTheNameAndReportsTheChoiceOnce) {
  std::vector<std::optional<std::string>> answers;
  SaveFileDialog::run(*screen, {"Export BRF...", "Week/3.brf", "Braille Ready File", "brf", ""},
                      [&](std::optional<std::string> path) { answers.push_back(std::move(path)); });
  testing::processEvents();
  QFileDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle().toStdString(), "Export BRF...");
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog->defaultSuffix().toStdString(), "brf");
  EXPECT_TRUE(dialog->isModal());
  // selectedFiles() holds paths, so the name is what follows the last slash. Had the slash of
  // "Week/3.brf" been kept, that part would be "3.brf".
  ASSERT_FALSE(dialog->selectedFiles().isEmpty());
  // The suggested name stays a name: it cannot point into another folder.
  EXPECT_EQ(dialog->selectedFiles().front().section('/', -1).toStdString(), "Week-3.brf");
  // Without a folder it opens in the user's documents folder, never the working folder.
  EXPECT_EQ(dialog->directory().absolutePath(),
            QDir(QString::fromStdString(SaveFileDialog::defaultFolder())).absolutePath());
  EXPECT_NE(dialog->directory().absolutePath(), QDir::currentPath());
  // The choice is signalled by hand, so no file has to exist. The reject() after it closes the
  // dialog and must not add an empty answer behind the path.
  emit dialog->fileSelected("/tmp/chosen.brf");
  dialog->reject();
  testing::processEvents();
  EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{"/tmp/chosen.brf"}));
}

TEST_F(SaveFileDialogTest, CancelAnswersNothing) {
  std::vector<std::optional<std::string>> answers;
  const QString folder = QDir::tempPath();
  SaveFileDialog::run(*screen, {"Export BRF...", "a.brf", "Braille Ready File", "brf", folder.toStdString()},
                      [&](std::optional<std::string> path) { answers.push_back(std::move(path)); });
  testing::processEvents();
  QFileDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->directory().absolutePath(), QDir(folder).absolutePath()); // where the last export went
  dialog->reject();
  testing::processEvents();
  EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_EQ(openDialog(), nullptr);
}

} // namespace
} // namespace klt::ui
