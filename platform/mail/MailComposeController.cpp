/*
 * Hands a composed message to the desktop's mail client and, when that fails, saves it as an .eml
 * file in the outbox folder. present() writes the attachments to a temporary folder and starts the
 * command with their paths; the exit status comes back on the main loop in handOffFinished, which
 * reports success or saves the file. Each accepted present() leads to finish(), which tells the
 * delegate the outcome. The pending callbacks hold a shared pointer to the controller, so it must
 * be owned by one.
 */
#include "platform/mail/MailComposeController.h"

#include "platform/log/Log.h"
#include "platform/runloop/RunLoop.h"
#include "platform/util/ExternalCommand.h"
#include "platform/util/SafeFileName.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace klt::mail {

namespace {

// A name in folder that nothing holds yet: "base.ext", then "base 2.ext", ...
files::Path freeName(const files::Path& folder, const std::string& base, const std::string& ext) {
  // The answer holds only for the moment of the check. Callers therefore write with noReplace set,
  // so a file that appears in between is not overwritten.
  auto fm = files::FileManager::defaultManager();
  files::Path candidate = folder / (base + ext);
  for (int n = 2; fm->fileExistsAtPath(candidate); ++n) {
    candidate = folder / (base + " " + std::to_string(n) + ext);
  }
  return candidate;
}

} // namespace

MailComposeController::MailComposeController() {
  std::error_code ec;
  temporaryFolder_ = std::filesystem::temp_directory_path(ec);
  if (ec) temporaryFolder_ = "/tmp";
  outboxFolder_ = temporaryFolder_;
}

void MailComposeController::addAttachmentData(std::vector<std::uint8_t> data, std::string mimeType,
                                              std::string fileName) {
  message_.attachments.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
}

files::FileResult MailComposeController::writeAttachmentFiles() {
  attachmentFiles_.clear();
  if (message_.attachments.empty()) return std::nullopt;
  // A folder of its own per message, so two mails of equally named documents never share a file.
  std::string pattern = (temporaryFolder_ / "kltandem-mail-XXXXXX").string();
  // mkdtemp replaces the X's in pattern itself, so the folder's path can be taken from it only
  // after the call.
  if (mkdtemp(pattern.data()) == nullptr) {
    return files::makeFileError(std::error_code(errno, std::generic_category()), "mkdtemp", pattern);
  }
  files::Path folder(pattern);
  auto fm = files::FileManager::defaultManager();
  for (const auto& a : message_.attachments) {
    std::string name = safeFileNameComponent(a.fileName, "attachment");
    auto dot = name.rfind('.');
    // The number goes before the extension: two attachments whose cleaned names are both
    // "report.pdf" become "report.pdf" and "report 2.pdf". A name with no dot, or only a leading
    // one, is kept whole.
    files::Path path = dot == std::string::npos || dot == 0
                           ? freeName(folder, name, "")
                           : freeName(folder, name.substr(0, dot), name.substr(dot));
    if (auto err = fm->writeFileAtomically(path, a.data, true)) return err;
    attachmentFiles_.push_back(path);
  }
  return std::nullopt;
}

bool MailComposeController::present() {
  // One hand-off at a time: a second call is refused and brings no delegate call of its own.
  if (running_) return false;
  running_ = true;
  savedMessagePath_.clear();
  // Starts from a fresh copy of the configured command, so arguments of an earlier message do not
  // pile up.
  lastCommand_ = command_;
  if (auto err = writeAttachmentFiles()) {
    // No files for the client: the .eml carries the attachments itself.
    log::error(err->description());
    auto self = shared_from_this();
    // Posted rather than called directly, so the delegate hears of the result through the main
    // loop, as it does after a command. The status -1 takes the same path as a command that could
    // not start.
    mainLoop().post([self] { self->handOffFinished(-1); });
    return true;
  }
  // --utf8: the texts are UTF-8 already, whatever the locale says.
  lastCommand_.push_back("--utf8");
  std::string subject = message_.subject;
  // Control characters such as line breaks become spaces. Going byte by byte leaves UTF-8 intact,
  // since the bytes of multi-byte characters are all 0x80 or above.
  for (char& c : subject) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  if (!subject.empty()) {
    lastCommand_.push_back("--subject");
    lastCommand_.push_back(subject);
  }
  for (const auto& path : attachmentFiles_) {
    lastCommand_.push_back("--attach");
    lastCommand_.push_back(path.string());
  }
  auto self = shared_from_this();
  runCommandAsync(lastCommand_, [self](int status) { self->handOffFinished(status); });
  return true;
}

void MailComposeController::handOffFinished(int status) {
  if (status == 0) {
    finish(MailComposeResult::HandedToMailClient, {});
    return;
  }
  log::info(log::format("no mail client took the message (status %d); saving it as a file", status));
  files::Path saved;
  // savedMessagePath_ is set only after success; present() cleared it, so it stays empty when
  // saving fails.
  if (auto err = saveMessageFile(outboxFolder_, saved)) {
    log::error(err->description());
    finish(MailComposeResult::Failed, err->description());
    return;
  }
  savedMessagePath_ = saved;
  finish(MailComposeResult::SavedAsFile, {});
}

files::FileResult MailComposeController::saveMessageFile(const files::Path& folder,
                                                         files::Path& savedPath) const {
  auto fm = files::FileManager::defaultManager();
  if (auto err = fm->createDirectoryAtPath(folder)) return err;
  std::string text = buildMessage(message_, makeEnvelope());
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  std::string base = safeFileNameComponent(savedName_.empty() ? message_.subject : savedName_, "message");
  // Leave room for " 99.eml", cutting at a character boundary.
  if (base.size() > 190) {
    std::size_t cut = 190;
    // Bytes of the form 10xxxxxx continue a character. If a three-byte character starts at 189,
    // byte 190 is one of them, so the cut moves back to 189 and drops the whole character.
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
      --cut;
    base.resize(cut);
  }
  // noReplace: a name taken between the check and the write is tried again with the next number.
  for (int attempt = 0; attempt < 100; ++attempt) {
    files::Path path = freeName(folder, base, ".eml");
    auto err = fm->writeFileAtomically(path, bytes, true);
    if (!err) {
      savedPath = path;
      return std::nullopt;
    }
    // Only a taken name is worth another attempt; any other error, such as a full disk, is
    // returned at once.
    if (err->code != std::errc::file_exists) return err;
  }
  return files::makeFileError(std::make_error_code(std::errc::file_exists), "save message", folder);
}

void MailComposeController::finish(MailComposeResult result, const std::string& error) {
  // Cleared before the delegate is called, so the delegate may call present() again from its
  // callback. A delegate that no longer exists is skipped.
  running_ = false;
  if (auto d = delegate_.lock()) d->mailComposeController(*this, result, error);
}

} // namespace klt::mail
