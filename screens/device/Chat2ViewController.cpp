/*
 * Joins one brailler to one conversation: okButtonClicked sends typed lines out,
 * KL_newDataReceived takes arriving ones in, and both add them to the history, which the bubble
 * list reads back through this screen as its data source. The list is told of new lines after the
 * history has them. Appearing puts the brailler into chat mode and makes the screen its data
 * delegate; disappearing undoes both, leaving the history to collect what still arrives. Saving
 * builds a text transcript from the list's own grouping.
 */
#include "screens/device/Chat2ViewController.h"

#include "device/KLBTDevice.h"
#include "device/KLTypedText.h"
#include "platform/log/Log.h"
#include "platform/text/Utf8.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Strings.h"
#include "platform/ui/TextField.h"
#include "screens/device/KLStudentAssignments.h"
#include "screens/device/TChatHistory.h"
#include "screens/device/TGradeButtons.h"
#include "screens/device/TSaveToUser.h"

namespace klt {

// A missing history is replaced by a new one here, so the other methods use history_ without a
// null check.
Chat2ViewController::Chat2ViewController(std::shared_ptr<KLBTDevice> device,
                                         std::shared_ptr<TChatHistory> history)
    : device_(std::move(device)), history_(history ? std::move(history) : std::make_shared<TChatHistory>()) {
  setTitle(ui::localized("Chat"));
}

Chat2ViewController::~Chat2ViewController() {
  // The list holds a bare pointer to this screen as its data source and may be held elsewhere too,
  // so the pointer is taken back before the screen goes. There is no list if the view was never
  // loaded.
  if (list_) list_->setDataSource(nullptr);
}

void Chat2ViewController::loadView() {
  auto root = std::make_shared<ui::View>(ui::Layout::vertical);
  root->setName("chatView");
  containerView_ = std::make_shared<ui::View>(ui::Layout::vertical);
  containerView_->setName("chatContainer");
  containerView_->setMargins(8, 8, 8, 8);
  containerView_->setSpacing(8);
  list_ = std::make_shared<ui::BubbleList>(ui::localized("Conversation"));
  list_->setGroupingInterval(60.0);
  containerView_->addSubview(list_, 1);

  auto input = std::make_shared<ui::View>(ui::Layout::horizontal);
  input->setSpacing(8);
  chatTextField_ = std::make_shared<ui::TextField>(ui::localized("Message"));
  chatTextField_->setPlaceholder(ui::localized("Message"));
  chatTextField_->setSpellChecking(false);
  chatTextField_->setOnReturn([this] { return textFieldShouldReturn(); });
  input->addSubview(chatTextField_, 1);
  okButton_ = std::make_shared<ui::Button>(ui::localized("Send"));
  okButton_->setAction([this] { okButtonClicked(); });
  input->addSubview(okButton_);
  containerView_->addSubview(input);
  containerView_->addSubview(braceNotice_.label());
  root->addSubview(containerView_, 1);
  setView(root);
}

void Chat2ViewController::viewDidLoad() {
  // The grade buttons come first because their items start the right-hand group; Save is appended
  // after them.
  grades_ = std::make_unique<TGradeButtons>(device_);
  ui::BarButtonItems right = grades_->items();
  right.push_back(std::make_shared<ui::BarButtonItem>(
      ui::localized("Save to a user…"), ui::BarButtonStyle::plain, [this] { saveToUserClicked(); }));
  navigationItem().setRightBarButtonItems(std::move(right));
  list_->setSenderNames(ui::localized("You"), ui::localized("Student"));
  list_->setDataSource(this);
  list_->reloadData();
}

void Chat2ViewController::viewWillAppear(bool) {
  if (grades_) grades_->refresh();
  list_->bubblesAdded(); // lines that arrived while the chat was closed
}

void Chat2ViewController::viewDidAppear(bool) {
  if (device_) {
    device_->enterChat();
    // shared_from_this needs the screen to be owned by a shared_ptr by the time it appears.
    device_->setDataDelegate(std::static_pointer_cast<Chat2ViewController>(shared_from_this()));
  }
  if (!history_->bubbles().empty()) scrollToLast();
  chatTextField_->becomeFirstResponder();
}

void Chat2ViewController::viewDidDisappear(bool) {
  if (!device_) return;
  device_->leaveChat();
  // The screen lets go of the device; lines that still come in join the conversation all the same.
  if (device_->dataReceivedDelegate().get() == this) device_->setDataDelegate(history_->collector(device_));
}

// Sends the field's text without braces. A plain "hi" goes out as "hi\r\n" and makes one bubble;
// for a Chinese brailler the typed line becomes pinyin, the pinyin becomes the tone-marker line
// that is sent, and the history gets two bubbles, the typed text and the pinyin.
void Chat2ViewController::okButtonClicked() {
  bool removed = false;
  const std::string typed = withoutBraces(chatTextField_->text(), &removed);
  if (removed) braceNotice_.braceLeftOut();
  const bool chinese = device_ && device_->language() == Language::Chinese;
  std::u32string pinyin;
  std::string line = typed;
  if (chinese) {
    pinyin = chatPinyinLine(typed);
    line = chatToneMarkerLine(pinyin);
  }
  // A false result shows the brace notice too; after a first report above, this second one does
  // nothing.
  if (device_ && !sendTypedText(*device_, line + "\r\n")) braceNotice_.braceLeftOut();
  chatTextField_->setText("");
  // The line joins the history whether or not there is a device or the send succeeded.
  history_->add(typed, ui::Bubble::sent);
  if (chinese) history_->add(text::encodeUtf8(pinyin), ui::Bubble::sent);
  list_->bubblesAdded();
  scrollToLast();
  // The bubble built here serves just to word the announcement, hence the zero date. The pinyin
  // bubble is not announced.
  ui::announce(list_->accessibleTextOf({typed, 0.0, ui::Bubble::sent}));
}

bool Chat2ViewController::textFieldShouldReturn() {
  log::info("-(BOOL)textFieldShouldReturn:(UITextField *)textField");
  okButtonClicked();
  return false;
}

void Chat2ViewController::KL_newDataReceived(const std::string& text) {
  log::info("-(void)KL_newDataReceived:(NSString *)string");
  const bool chinese = device_ && device_->language() == Language::Chinese;
  // The history turns the incoming text into lines and stores them; an empty result leaves nothing
  // to draw or say.
  const std::vector<std::string> lines = history_->receive(text, chinese);
  if (lines.empty() || !list_) return;
  list_->bubblesAdded();
  scrollToLast();
  for (const std::string& line : lines)
    ui::announce(list_->accessibleTextOf({line, 0.0, ui::Bubble::received}));
}

void Chat2ViewController::grade1Clicked() {
  if (grades_) grades_->grade1Clicked();
}

void Chat2ViewController::grade2Clicked() {
  if (grades_) grades_->grade2Clicked();
}

// Index paths count from zero: with three groups and two rows in the last, it scrolls to {2, 1}.
// An empty list is left where it is.
void Chat2ViewController::scrollToLast() {
  const int sections = list_->numberOfSections();
  if (sections == 0) return;
  const int rows = list_->numberOfRowsInSection(sections - 1);
  if (rows > 0) list_->scrollToRowAtIndexPath({sections - 1, rows - 1}, ui::ScrollPosition::bottom, true);
}

// Needs a loaded view, since it walks the list's groups. Two groups give heading, lines, a blank
// line, heading, lines; each heading takes its time from the group's row 0.
std::string Chat2ViewController::transcript() const {
  std::string out;
  for (int s = 0; s < list_->numberOfSections(); ++s) {
    if (s > 0) out += '\n';
    // The saved transcript dates its groups the same way in every language.
    out += ui::BubbleList::headingText(list_->bubbleAtIndexPath({s, 0}).date) + '\n';
    for (int r = 0; r < list_->numberOfRowsInSection(s); ++r)
      out += list_->accessibleTextOf(list_->bubbleAtIndexPath({s, r})) + '\n';
  }
  return out;
}

void Chat2ViewController::saveToUserClicked() {
  // Loads the view if it is not there yet, because transcript reads the list.
  view();
  std::weak_ptr<Chat2ViewController> weak = std::static_pointer_cast<Chat2ViewController>(shared_from_this());
  save_ = std::make_shared<TSaveToUser>(
      *this, [] { return TSaveToUser::documentName(ui::localized("Chat")); },
      [weak] {
        // The transcript is made when the saver asks for it, not at the click. The weak pointer
        // keeps the saver, which this screen owns, from owning the screen in turn; with the screen
        // gone the text is empty.
        auto me = weak.lock();
        return me ? me->transcript() : std::string();
      });
  if (device_) save_->setDefaultUser(KLStudentAssignments::studentUser(device_->klSerialNumber()));
  save_->start();
}

std::size_t Chat2ViewController::numberOfBubbles(ui::BubbleList&) { return history_->bubbles().size(); }

ui::Bubble Chat2ViewController::bubbleForRow(ui::BubbleList&, std::size_t row) {
  const auto& bubbles = history_->bubbles();
  // A row past the end gives a blank bubble instead of reading outside the history.
  return row < bubbles.size() ? bubbles[row] : ui::Bubble{};
}

ui::BubbleList& Chat2ViewController::bubbleList() {
  view();
  return *list_;
}

ui::TextField& Chat2ViewController::chatTextField() {
  view();
  return *chatTextField_;
}

ui::MenuAction Chat2ViewController::menuCommand(TMenuCommand command) {
  return saveToUserCommand(*this, command);
}

} // namespace klt
