/*
 * Builds a settings form, fills it from the stored defaults and writes it back only on Save.
 * loadView creates the controls and viewDidLoad then puts values into them, so the view must be
 * loaded before the other handlers run. Until Save, edits live in the controls and in language_
 * alone. Changes to the switch or the folder text go through updateState, which rebuilds the
 * status line from what the controls hold at that moment. Save and Cancel both end in the done_
 * callback, which tells the caller whether settings were written.
 */
#include "app/TSettingsViewController.h"

#include "app/AppLanguage.h"

#include "platform/files/FileManager.h"
#include "platform/log/Log.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Strings.h"
#include "screens/device/KLTypedTextAnnouncer.h"

#include <QFileDialog>

namespace klt {

bool announceWritingSetting(UserDefaults& defaults) {
  // boolForKey alone gives false for a missing key, which would turn the default off. So no stored
  // value gives true, a stored true gives true, and only a stored false gives false.
  return !defaults.hasValueForKey(kAnnounceWritingKey) || defaults.boolForKey(kAnnounceWritingKey);
}

// defaults is held by reference and must outlive the controller. The controls stay null until
// loadView has run.
TSettingsViewController::TSettingsViewController(UserDefaults& defaults, std::function<void(bool)> done,
                                                 std::optional<std::string> sessionFolder)
    : defaults_(defaults), done_(std::move(done)), sessionFolder_(std::move(sessionFolder)) {}

void TSettingsViewController::loadView() {
  auto root = std::make_shared<ui::View>(ui::Layout::vertical);
  root->setName("settingsView");
  root->setMargins(24, 20, 24, 20);
  root->setSpacing(12);

  auto form = std::make_shared<ui::View>(ui::Layout::form);
  form->setSpacing(10);
  cloudSwitch_ = std::make_shared<ui::Switch>(ui::localized("settings.iCloudOn"));
  cloudSwitch_->setName(kICloudOnKey);
  // Wired before status_ exists; updateState returns early until the label has been created
  // further down.
  cloudSwitch_->setAction([this] { updateState(); });
  form->addRow(ui::localized("settings.cloudStorage"), cloudSwitch_);
  cloudSwitch_->setAccessibleName(ui::localized("settings.iCloudOn"));

  folderField_ = std::make_shared<ui::TextField>(ui::localized("settings.cloudFolder"));
  folderField_->setName("cloudFolder");
  folderField_->setPlaceholder(ui::localized("settings.cloudFolder.placeholder"));
  folderField_->setClearButtonMode(ui::ClearButtonMode::whileEditing);
  folderField_->setOnChange([this](const std::string&) { updateState(); });
  form->addRow(ui::localized("settings.cloudFolder"), folderField_);
  root->addSubview(form);

  auto chooseRow = std::make_shared<ui::View>(ui::Layout::horizontal);
  chooseRow->addStretch(1);
  chooseButton_ = std::make_shared<ui::Button>(ui::localized("settings.choose"));
  chooseButton_->setName("chooseCloudFolder");
  chooseButton_->setAction([this] { chooseFolderClicked(); });
  chooseRow->addSubview(chooseButton_);
  root->addSubview(chooseRow);

  auto help = std::make_shared<ui::Label>(ui::localized("settings.help"));
  help->setName("settingsHelp");
  help->setNumberOfLines(0);
  help->setTextColor(ui::Color::gray());
  root->addSubview(help);
  status_ = std::make_shared<ui::Label>();
  status_->setName("settingsStatus");
  status_->setNumberOfLines(0);
  root->addSubview(status_);

  auto languageForm = std::make_shared<ui::View>(ui::Layout::form);
  // The title is empty here because it depends on the stored language; setLanguage fills it in
  // from viewDidLoad.
  languageButton_ = std::make_shared<ui::Button>(std::string());
  languageButton_->setName("languageChoice");
  languageButton_->setAction([this] { chooseLanguageClicked(); });
  languageForm->addRow(ui::localized("settings.language"), languageButton_);
  root->addSubview(languageForm);
  auto languageHelp = std::make_shared<ui::Label>(ui::localized("settings.language.help"));
  languageHelp->setName("languageHelp");
  languageHelp->setNumberOfLines(0);
  languageHelp->setTextColor(ui::Color::gray());
  root->addSubview(languageHelp);

  auto speechForm = std::make_shared<ui::View>(ui::Layout::form);
  announceSwitch_ = std::make_shared<ui::Switch>(ui::localized("settings.announceWriting"));
  announceSwitch_->setName(kAnnounceWritingKey);
  speechForm->addRow(ui::localized("settings.speech"), announceSwitch_);
  announceSwitch_->setAccessibleName(ui::localized("settings.announceWriting"));
  root->addSubview(speechForm);
  root->addStretch(1);
  setView(root);
  setPreferredContentSize(600, 540);
}

void TSettingsViewController::viewDidLoad() {
  setTitle(ui::localized("settings.title"));
  navigationItem().setLeftBarButtonItem(
      std::make_shared<ui::BarButtonItem>(ui::SystemItem::cancel, [this] { cancelClicked(); }));
  saveButton_ = std::make_shared<ui::BarButtonItem>(ui::SystemItem::save, [this] { saveClicked(); });
  navigationItem().setRightBarButtonItem(saveButton_);
  // Comes before the reads below, so that the form starts from current values and Save does not
  // put back older ones that another process has since replaced.
  defaults_.synchronize();
  cloudSwitch_->setOn(defaults_.boolForKey(kICloudOnKey));
  folderField_->setText(sessionFolder_ ? *sessionFolder_ : defaults_.stringForKey(kCloudFolderKey));
  announceSwitch_->setOn(announceWritingSetting(defaults_));
  setLanguage(defaults_.stringForKey(kLanguageKey));
  // Runs last, as the status depends on both the switch and the folder set above.
  updateState();
}

void TSettingsViewController::setLanguage(const std::string& catalogue) {
  // Stored before the lookup, so a catalogue that matches no choice survives: with "xx" stored and
  // not offered, the button shows the first choice, but Save still writes "xx".
  language_ = catalogue;
  for (const auto& choice : languageChoices()) {
    if (choice.catalogue != catalogue) continue;
    languageButton_->setTitle(choice.name);
    // The row's label and the choice, as one name: "Language: Français".
    languageButton_->setAccessibleName(ui::localizedFormat("settings.language.current", {choice.name}));
    return;
  }
  // A setting this build has no catalogue for is kept, and shown as following the desktop.
  languageButton_->setTitle(languageChoices().front().name);
  languageButton_->setAccessibleName(
      ui::localizedFormat("settings.language.current", {languageChoices().front().name}));
}

void TSettingsViewController::chooseLanguageClicked() {
  auto sheet = ui::AlertController::alertControllerWithTitle(ui::localized("settings.language"), "",
                                                             ui::AlertControllerStyle::actionSheet);
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // Stays 0 when language_ matches none of the choices.
  int current = 0;
  for (const auto& choice : languageChoices()) {
    // The catalogue is copied into the handler, which runs after this loop has ended. The weak
    // pointer is checked before this is used, in case the controller has gone by then.
    const int index = sheet->addAction(choice.name, ui::AlertActionStyle::defaultStyle,
                                       [this, weak, catalogue = choice.catalogue](ui::AlertController&) {
                                         if (weak.lock()) setLanguage(catalogue);
                                       });
    if (choice.catalogue == language_) current = index;
  }
  sheet->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel);
  sheet->setPreferredAction(current);
  sheet->show(this);
}

void TSettingsViewController::updateState() {
  if (!status_) return;
  const std::string folder = folderField_->text();
  bool isDirectory = false;
  // An empty path is not looked up at all, and a path that leads to a regular file counts as
  // missing, since a folder is needed.
  const bool exists = !folder.empty() &&
                      files::FileManager::defaultManager()->fileExistsAtPath(folder, &isDirectory) &&
                      isDirectory;
  if (folder.empty())
    status_->setText(cloudSwitch_->isOn() ? ui::localized("settings.status.noFolder") : std::string());
  else if (!exists)
    status_->setText(ui::localizedFormat("settings.status.missing", {folder}));
  else if (sessionFolder_ && folder == *sessionFolder_)
    status_->setText(ui::localized("settings.status.commandLine"));
  else
    status_->setText({});
  // exists is also false for an empty folder, so the "no folder" message shown with the switch on
  // is red too.
  status_->setTextColor(exists ? ui::Color::gray() : ui::Color::red());
  // An empty label is an unnamed stop for a screen reader: there only while it says something.
  status_->setHidden(status_->text().empty());
}

void TSettingsViewController::saveClicked() {
  std::string folder = folderField_->text();
  // An empty field stays empty instead of being made into a path. Otherwise the path is tidied by
  // its text alone: "/mnt/b/../c" becomes "/mnt/c", without following symbolic links.
  if (!folder.empty())
    folder = files::FileManager::defaultManager()->absolutePath(folder).lexically_normal().string();
  // The session's folder left as it was is not made the stored one.
  folderNamed_ = !(sessionFolder_ && folderField_->text() == *sessionFolder_);
  // The test above compares the field's raw text, not the tidied path. With a session folder of
  // "/mnt/a", leaving it alone keeps the stored folder, while clearing the field stores an empty
  // one.
  if (folderNamed_) defaults_.setString(folder, kCloudFolderKey);
  defaults_.setBool(cloudSwitch_->isOn(), kICloudOnKey);
  defaults_.setBool(announceSwitch_->isOn(), kAnnounceWritingKey);
  // Passed on at once, so the announcer need not wait for the setting to be read again.
  KLTypedTextAnnouncer::setEnabled(announceSwitch_->isOn());
  // No chosen catalogue is kept as an absent key, not as an empty string.
  if (language_.empty())
    defaults_.removeObjectForKey(kLanguageKey);
  else
    defaults_.setString(language_, kLanguageKey);
  log::info(log::format("Settings saved: iCloudOn %d, cloud folder %s", cloudSwitch_->isOn() ? 1 : 0,
                        folder.c_str()));
  // Called last, once the settings are written and folderNamed_ is set, because the callback may
  // read them or dismiss this controller.
  if (done_) done_(true);
}

void TSettingsViewController::cancelClicked() {
  // There is nothing to undo, as no handler before Save writes to the defaults.
  if (done_) done_(false);
}

void TSettingsViewController::chooseFolderClicked() {
  // A non-blocking folder chooser: the answer comes back through the signal.
  auto* dialog = new QFileDialog(hostWindow(), QString::fromStdString(ui::localized("settings.choose.title")),
                                 QString::fromStdString(folderField_->text()));
  dialog->setObjectName("cloudFolderChooser");
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  // No pointer to the dialog is kept, so it deletes itself when closed, whether or not a folder
  // was picked.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // The dialog is the connection's context, so the connection ends with it. The controller may go
  // first, hence the weak check. The chosen path only fills the field; Save stores it.
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [this, weak](const QString& path) {
    if (weak.lock() && folderField_) folderField_->setText(path.toStdString());
  });
  dialog->open();
}

} // namespace klt
