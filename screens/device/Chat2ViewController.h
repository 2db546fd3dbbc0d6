#pragma once
// The chat with the brailler's user while the brailler is in its chat mode: each line typed here
// goes to the brailler, each line typed there arrives as a bubble, and a screen reader hears it.
// For a Chinese brailler the teacher's Chinese goes out as pinyin with tone markers, and the
// student's pinyin is shown with tone marks.

#include "device/KLDeviceDelegates.h"
#include "platform/ui/BubbleList.h"
#include "platform/ui/ViewController.h"
#include "screens/common/TMenuCommands.h"
#include "screens/device/KLBraceNotice.h"

#include <memory>
#include <string>

namespace klt {

class KLBTDevice;
class TChatHistory;
class TGradeButtons;
class TSaveToUser;

namespace ui {
class TextField;
class Button;
} // namespace ui

class Chat2ViewController : public ui::ViewController,
                            public KLDataDelegate,
                            public ui::BubbleListDataSource,
                            public TMenuCommandTarget {
public:
  // Shows and extends `history`, the brailler's conversation (a new one when none is given).
  explicit Chat2ViewController(std::shared_ptr<KLBTDevice> device,
                               std::shared_ptr<TChatHistory> history = nullptr);
  ~Chat2ViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // Sends the typed line (the Send button, and Enter in the field).
  void okButtonClicked();
  // Enter in the field: sends, and keeps the key from anything else.
  bool textFieldShouldReturn();
  void KL_newDataReceived(const std::string& text) override;
  void grade1Clicked();
  void grade2Clicked();
  void scrollToLast();
  // "Save to a user...": the conversation, with the time of each group, as a user's document.
  void saveToUserClicked();
  // The File menu's "Save to a user…" runs the bar button's handler.
  ui::MenuAction menuCommand(TMenuCommand command) override;
  // The conversation as text: each group's time, then its lines as "You: ..." and "Student: ...".
  std::string transcript() const;

  std::size_t numberOfBubbles(ui::BubbleList& list) override;
  ui::Bubble bubbleForRow(ui::BubbleList& list, std::size_t row) override;

  ui::BubbleList& bubbleList();
  ui::TextField& chatTextField();
  const std::shared_ptr<TChatHistory>& history() const { return history_; }

public:
  const KLBraceNotice& braceNotice() const { return braceNotice_; }

private:
  KLBraceNotice braceNotice_;
  std::shared_ptr<KLBTDevice> device_;
  std::shared_ptr<TChatHistory> history_;
  std::shared_ptr<ui::View> containerView_;
  std::shared_ptr<ui::BubbleList> list_;
  std::shared_ptr<ui::TextField> chatTextField_;
  std::shared_ptr<ui::Button> okButton_;
  std::unique_ptr<TGradeButtons> grades_;
  std::shared_ptr<TSaveToUser> save_;
};

} // namespace klt
