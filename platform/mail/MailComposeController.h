#pragma once
// The mail composer: collects subject and attachments, then hands the message to the desktop's mail
// client ("xdg-email --utf8 --subject S --attach FILE", started without a shell). When no client is
// set up or the hand-off fails, the message is saved as an .eml file instead and the delegate is
// told where. The attachment files stay in place after a hand-off: some clients read them later.

#include "platform/files/FileManager.h"
#include "platform/mail/MailMessage.h"

#include <memory>
#include <string>
#include <vector>

namespace klt::mail {

enum class MailComposeResult {
  HandedToMailClient, // the desktop's composer has it
  SavedAsFile,        // savedMessagePath() holds the .eml
  Failed,             // neither worked; error says why
};

class MailComposeController;

class MailComposeControllerDelegate {
public:
  virtual ~MailComposeControllerDelegate() = default;
  // Called once per present(), on the main loop, whatever the result.
  virtual void mailComposeController(MailComposeController& controller, MailComposeResult result,
                                     const std::string& error) = 0;
};

class MailComposeController : public std::enable_shared_from_this<MailComposeController> {
public:
  MailComposeController();

  // A composer can always be made: the .eml file is the way out when no client is set up.
  static bool canSendMail() { return true; }

  void setMailComposeDelegate(std::weak_ptr<MailComposeControllerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  void setSubject(std::string subject) { message_.subject = std::move(subject); }
  void addAttachmentData(std::vector<std::uint8_t> data, std::string mimeType, std::string fileName);

  // A fresh sub-folder of this folder holds the attachment files for the client (default: the
  // system's temporary folder).
  void setTemporaryFolder(files::Path folder) { temporaryFolder_ = std::move(folder); }
  // Where the .eml goes (default: the temporary folder).
  void setOutboxFolder(files::Path folder) { outboxFolder_ = std::move(folder); }
  // The hand-off program and its leading arguments (default {"xdg-email"}).
  void setMailCommand(std::vector<std::string> command) { command_ = std::move(command); }

  // Starts the hand-off; the delegate hears the outcome. Answers false when one is under way.
  bool present();

  const MailMessage& message() const { return message_; }
  // The argument vector of the last hand-off (for the log and tests).
  const std::vector<std::string>& lastCommand() const { return lastCommand_; }
  const std::vector<files::Path>& attachmentFiles() const { return attachmentFiles_; }
  const files::Path& savedMessagePath() const { return savedMessagePath_; }

  // The name a saved message's file takes (a document's name); the subject when none is set.
  void setSavedName(std::string name) { savedName_ = std::move(name); }
  // Saves the message as an .eml in folder under a free name made from the saved name.
  files::FileResult saveMessageFile(const files::Path& folder, files::Path& savedPath) const;

private:
  files::FileResult writeAttachmentFiles();
  void handOffFinished(int status);
  void finish(MailComposeResult result, const std::string& error);

  MailMessage message_;
  std::string savedName_;
  std::weak_ptr<MailComposeControllerDelegate> delegate_;
  files::Path temporaryFolder_;
  files::Path outboxFolder_;
  std::vector<std::string> command_{"xdg-email"};
  std::vector<std::string> lastCommand_;
  std::vector<files::Path> attachmentFiles_;
  files::Path savedMessagePath_;
  bool running_ = false;
};

} // namespace klt::mail
