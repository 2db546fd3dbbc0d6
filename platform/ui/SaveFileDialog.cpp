/*
 * Runs a save dialog without blocking and reports one result through the completion. A prepared
 * test answer takes a short path: run() uses it up, stores the request and posts the completion to
 * the main loop, with no dialog made. Otherwise a dialog is built over the screen's window, and
 * its signals lead to one shared finish step. The test answer is static state that setNextAnswer()
 * must fill before run().
 */
#include "platform/ui/SaveFileDialog.h"

#include "platform/runloop/RunLoop.h"
#include "platform/ui/ViewController.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

namespace klt::ui {
namespace {

struct TestAnswer {
  bool set = false;
  std::optional<std::string> path;
  std::optional<SaveFileRequest> request;
};

TestAnswer& testAnswer() {
  static TestAnswer answer;
  return answer;
}

// A file name that stays a file name: no folder parts.
std::string plainName(const std::string& name) {
  // Both kinds of slash are replaced on every platform: "Unit 3/4" becomes "Unit 3-4".
  std::string out;
  for (char c : name)
    out += (c == '/' || c == '\\') ? '-' : c;
  return out;
}

} // namespace

std::string SaveFileDialog::defaultFolder() {
  // Qt only names this folder and doesn't create it, hence the check that it exists.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return (QDir(documents).exists() ? documents : QDir::homePath()).toStdString();
}

void SaveFileDialog::setNextAnswer(std::optional<std::string> path) {
  testAnswer().set = true;
  testAnswer().path = std::move(path);
}

const std::optional<SaveFileRequest>& SaveFileDialog::lastAnsweredRequest() { return testAnswer().request; }

void SaveFileDialog::run(ViewController& from, const SaveFileRequest& request, Completion completion) {
  auto& answer = testAnswer();
  if (answer.set) {
    // One answer serves one run; the request stays readable until the next answered run replaces
    // it.
    answer.set = false;
    answer.request = request;
    mainLoop().post([completion = std::move(completion), path = answer.path] { completion(path); });
    return;
  }
  auto* dialog = new QFileDialog(from.hostWindow(), QString::fromStdString(request.title));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  // With typeName "Braille Ready File" and extension "brf" the first filter reads "Braille Ready
  // File (*.brf)". Without an extension neither suffix nor filters are set.
  if (!request.extension.empty()) {
    dialog->setDefaultSuffix(QString::fromStdString(request.extension));
    dialog->setNameFilters({QString::fromStdString(request.typeName + " (*." + request.extension + ")"),
                            QFileDialog::tr("All files (*)")});
  }
  // Never the process's working folder: the user's documents folder (or home, while there is none)
  // unless told.
  dialog->setDirectory(QString::fromStdString(request.folder.empty() ? defaultFolder() : request.folder));
  dialog->selectFile(QString::fromStdString(plainName(request.suggestedName)));
  // Exactly one answer: a chosen file, or a cancel (which also comes after a choice: ignored then).
  auto done = std::make_shared<bool>(false);
  // Both connections hold copies of this lambda, so the flag is shared through a pointer.
  auto finish = [completion, done](std::optional<std::string> path) {
    if (*done) return;
    *done = true;
    completion(std::move(path));
  };
  QObject::connect(dialog, &QFileDialog::fileSelected,
                   [finish](const QString& file) { finish(file.toStdString()); });
  QObject::connect(dialog, &QFileDialog::rejected, [finish] { finish(std::nullopt); });
  dialog->open();
}

} // namespace klt::ui
