/*
 * Puts the file browser's English texts into the shared string table, once per run of the program,
 * for the alerts and the preview window to look up by key.
 */
#include "screens/documents/TandemBrowserStrings.h"

#include "platform/ui/Strings.h"

namespace klt {

void registerBrowserStrings() {
  // The initializer of a local static runs on the first call only, even with several threads, so
  // later calls cost next to nothing and do not refill the table.
  static const bool done = [] {
    // Each pair is a key and its text. A %s marks a value to be filled in, so a changed text or a
    // translation must keep their number and order: browser.previewNotWritten has two, the name
    // and then the cause.
    static constexpr const char* kTexts[][2] = {
        {"browser.failed", "Not Done"},
        {"browser.folderNotMade", "The folder “%s” could not be made."},
        {"browser.folderNotDeleted", "The folder “%s” could not be deleted. It is still here."},
        {"browser.folderNotMoved", "The folder “%s” could not be moved. It is still here."},
        {"browser.documentNotDeleted", "The document “%s” could not be deleted. It is still here."},
        {"browser.documentNotMoved",
         "The document “%s” could not be moved. The place chosen may hold a document of the same name."},
        {"browser.nameRefused", "“%s” cannot be the name of a document. Please choose another name."},
        {"browser.nameTaken", "A document named “%s” is here already. Please choose another name."},
        {"browser.notRenamed", "The document could not be renamed to “%s”."},
        {"browser.notOpened", "The document “%s” could not be opened. Its file cannot be read."},
        {"browser.notDownloaded",
         "The document “%s” is not downloaded yet. Wait until the cloud folder has it, then try again."},
        {"browser.previewNotWritten", "The preview of “%s” could not be written: %s"},
        {"browser.mailSaved", "No mail program took the message, so it was saved as a file:\n%s\nOpen it "
                              "with your mail program to "
                              "send it."},
        {"browser.mailFailed", "The message could not be handed to a mail program or saved: %s"},
        {"browser.preview", "Preview"},
        {"browser.textNotSaved", "The text could not be saved as a document named “%s”."},
    };
    auto& table = ui::Strings::shared();
    for (const auto& t : kTexts)
      if (!table.contains(t[0])) table.set(t[0], t[1]);
    return true;
  }();
  (void)done;
}

} // namespace klt
