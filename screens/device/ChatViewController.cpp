/*
 * Shows the process's one page inside whichever whiteboard is appearing and links it to the
 * brailler. Student text arrives in KL_newDataReceived and goes to the page and the announcer;
 * teacher text comes back from the page through newTextReady and goes to the device. The page is
 * not part of loadView: viewWillAppear moves it in and takes its delegate role. Board mode and the
 * data delegate are taken up once the screen has appeared and given up in two steps as it leaves.
 */
#include "screens/device/ChatViewController.h"

#include "device/KLBTDevice.h"
#include "device/KLTypedText.h"
#include "platform/log/Log.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Strings.h"
#include "screens/device/KLStudentAssignments.h"
#include "screens/device/TGradeButtons.h"
#include "screens/device/TSaveToUser.h"

namespace klt {

namespace {

std::shared_ptr<UIMyTextView>& page() {
  // Deliberately never destroyed: the page's widget must not outlive the toolkit at exit.
  static auto* shared = new std::shared_ptr<UIMyTextView>();
  // Returned by reference, so textView can fill the slot and the test reset can empty it; the next
  // textView call then makes a new page.
  return *shared;
}

} // namespace

ChatViewController::ChatViewController(std::shared_ptr<KLBTDevice> device) : device_(std::move(device)) {
  setTitle(ui::localized("Whiteboard"));
}

ChatViewController::~ChatViewController() = default;

std::shared_ptr<UIMyTextView> ChatViewController::textView() {
  auto& p = page();
  if (!p) {
    // Named for what it is: the screen's title, said as it opens, is "Whiteboard" already.
    p = std::make_shared<UIMyTextView>(ui::localized("Page"));
    p->setName("whiteboardText");
  }
  return p;
}

void ChatViewController::resetTextViewForTesting() { page().reset(); }

void ChatViewController::loadView() {
  auto root = std::make_shared<ui::View>(ui::Layout::vertical);
  root->setName("whiteboardView");
  root->setMargins(8, 8, 8, 8);
  root->addSubview(braceNotice_.label());
  setView(root);
}

void ChatViewController::viewDidLoad() {
  grades_ = std::make_unique<TGradeButtons>(device_);
  ui::BarButtonItems right = grades_->items();
  right.push_back(std::make_shared<ui::BarButtonItem>(
      ui::localized("Save to a user…"), ui::BarButtonStyle::plain, [this] { saveToUserClicked(); }));
  navigationItem().setRightBarButtonItems(std::move(right));
}

void ChatViewController::viewWillAppear(bool) {
  if (grades_) grades_->refresh();
  // The one page comes over from the whiteboard that showed it last, with its delegate role; weak,
  // so the page never keeps a whiteboard alive.
  auto text = textView();
  // A whiteboard that still holds the page leaves it in place; otherwise the page leaves its old
  // parent before it joins this view.
  if (text->superview() != &view()) {
    text->removeFromSuperview();
    view().addSubview(text, 1);
  }
  text->setDelegate(std::weak_ptr<UIBoardTextViewDelegate>(
      std::static_pointer_cast<ChatViewController>(shared_from_this())));
}

void ChatViewController::viewDidAppear(bool) {
  if (!device_) return;
  device_->enterWhiteboard();
  device_->setDataDelegate(std::static_pointer_cast<ChatViewController>(shared_from_this()));
  textView()->becomeFirstResponder();
}

void ChatViewController::viewWillDisappear(bool) {
  // The role is dropped before viewDidDisappear leaves board mode, and just if this screen still
  // holds it, so a delegate set by another screen stays.
  if (device_ && device_->dataReceivedDelegate().get() == this) device_->setDataDelegate(nullptr);
}

void ChatViewController::viewDidDisappear(bool) {
  if (device_) device_->leaveWhiteboard();
}

void ChatViewController::KL_newDataReceived(const std::string& text) {
  log::info("KL_newDataReceived");
  std::string shown;
  shown.reserve(text.size());
  for (char c : text)
    if (c != '\r') shown += c;
  textView()->insertKelbourneText(shown);
  announcer_.received(shown);
}

void ChatViewController::newTextReady(const std::string& text) {
  log::info(text);
  // A false result from the send raises the same notice as the page's own bracesLeftOut report.
  if (device_ && !sendTypedText(*device_, text)) bracesLeftOut();
}

void ChatViewController::bracesLeftOut() { braceNotice_.braceLeftOut(); }

void ChatViewController::grade1Clicked() {
  if (grades_) grades_->grade1Clicked();
}

void ChatViewController::grade2Clicked() {
  if (grades_) grades_->grade2Clicked();
}

void ChatViewController::saveToUserClicked() {
  save_ = std::make_shared<TSaveToUser>(
      *this, [] { return TSaveToUser::documentName(ui::localized("Whiteboard")); },
      [] { return textView()->text(); });
  if (device_) save_->setDefaultUser(KLStudentAssignments::studentUser(device_->klSerialNumber()));
  save_->start();
}

ui::MenuAction ChatViewController::menuCommand(TMenuCommand command) {
  return saveToUserCommand(*this, command);
}

} // namespace klt
