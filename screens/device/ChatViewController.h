#pragma once
// The whiteboard: one page of text shared with the brailler while it is in its board mode. What the
// student types appears on the page; what the teacher types goes to the brailler a word at a time.
// The page is one per process, so it survives leaving and reopening the whiteboard.

#include "device/KLDeviceDelegates.h"
#include "platform/ui/ViewController.h"
#include "screens/common/TMenuCommands.h"
#include "screens/device/KLBraceNotice.h"
#include "screens/device/KLTypedTextAnnouncer.h"
#include "screens/device/UIMyTextView.h"

#include <memory>
#include <string>

namespace klt {

class KLBTDevice;
class TGradeButtons;
class TSaveToUser;

class ChatViewController : public ui::ViewController,
                           public KLDataDelegate,
                           public UIBoardTextViewDelegate,
                           public TMenuCommandTarget {
public:
  explicit ChatViewController(std::shared_ptr<KLBTDevice> device);
  ~ChatViewController() override;

  // The page, made on first use and shared by every whiteboard of the process.
  static std::shared_ptr<UIMyTextView> textView();
  // Tests start from a blank page.
  static void resetTextViewForTesting();

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void KL_newDataReceived(const std::string& text) override;
  void newTextReady(const std::string& text) override;
  void bracesLeftOut() override;
  const KLBraceNotice& braceNotice() const { return braceNotice_; }
  void grade1Clicked();
  void grade2Clicked();
  // "Save to a user...": the page as a document of a user picked on the pick screen.
  void saveToUserClicked();
  // The File menu's "Save to a user…" runs the bar button's handler.
  ui::MenuAction menuCommand(TMenuCommand command) override;

private:
  std::shared_ptr<KLBTDevice> device_;
  KLBraceNotice braceNotice_;
  std::unique_ptr<TGradeButtons> grades_;
  std::shared_ptr<TSaveToUser> save_;
  // What the student writes, said by lines and words.
  KLTypedTextAnnouncer announcer_;
};

} // namespace klt
