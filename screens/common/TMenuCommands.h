#pragma once
// The menu bar's entries that act on the screen in front (File: New Document, New User, New Folder,
// Save to a user, Braille Preview, Export BRF, E-mail as BRF; Edit: Rename, Delete, Move To, Send to
// Brailler, Emboss, Fetch from Brailler; Brailler: Connect or Disconnect, Refresh, Whiteboard, Chat,
// Show Files, and the classroom's Add Brailler, Make Current, Disconnect, Assign to Student, Send to
// Braillers, Emboss on Braillers, Classroom Whiteboard). A
// screen that serves some answers with what its own button, row or row menu does, so the menu bar
// never holds a second way of doing a thing.

#include "platform/ui/Menu.h"

namespace klt {

enum class TMenuCommand {
  newDocument,
  newUser,
  newFolder,
  saveToUser,
  rename,
  deleteItem,
  moveTo,
  sendToBrailler,
  emboss,
  fetchFromBrailler,
  connectBrailler,
  refreshBraillerFiles,
  braillePreview,
  addBrailler,
  makeCurrentBrailler,
  disconnectBrailler,
  reconnectBrailler,
  assignStudent,
  sendToBraillers,
  embossOnBraillers,
  classroomWhiteboard,
  exportBrf,
  emailBrf,
  whiteboard,
  chat,
  showBraillerFiles
};

class TMenuCommandTarget {
public:
  virtual ~TMenuCommandTarget() = default;
  // The command here and now: its handler, or none where the screen has nothing it applies to.
  // A title, when set, says more precisely what the entry does here ("Move to Archived Users").
  virtual ui::MenuAction menuCommand(TMenuCommand command) = 0;
};

} // namespace klt
