#include "screens/device/KLClassroomBoardViewController.h"

#include "platform/log/Log.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Strings.h"
#include "screens/device/KLClassroomListController.h"
#include "screens/device/KLStudentAssignments.h"
#include "screens/device/KLTypedTextAnnouncer.h"
#include "screens/device/TSaveToUser.h"
#include "screens/device/UIMyTextView.h"

namespace klt {

// One brailler's pane, and that device's data delegate while the board is on screen.
class KLClassroomBoardViewController::Pane : public KLDataDelegate {
public:
  Pane(std::shared_ptr<KLBTDevice> device, std::size_t index) : device_(std::move(device)) {
    heading_ = KLClassroomListController::studentName(*device_).value_or(
        KLClassroomListController::nameText(*device_));
    announcer_.setPrefix(heading_ + ": ");
    view_ = std::make_shared<ui::View>(ui::Layout::vertical);
    view_->setName("boardPane" + std::to_string(index + 1));
    view_->setMinimumSize(280, 200);
    auto title = std::make_shared<ui::Label>(heading_);
    title->setName("boardHeading" + std::to_string(index + 1));
    view_->addSubview(title);
    page_ = std::make_shared<ui::TextView>(ui::localizedFormat("Page of %s", {heading_}));
    page_->setEditable(false);
    page_->setLongParagraphPieces(UIMyTextView::kParagraphPiece);
    page_->setName("boardPage" + std::to_string(index + 1));
    view_->addSubview(page_, 1);
    mute_ = std::make_shared<ui::Button>(ui::localized("Mute"));
    mute_->setName("boardMute" + std::to_string(index + 1));
    mute_->setAccessibleName(ui::localizedFormat("Mute %s", {heading_}));
    // The pane's state, said after the button's name.
    mute_->setAccessibleDescription(ui::localized("Not muted"));
    mute_->setAction([this] { toggleMute(); });
    save_ = std::make_shared<ui::Button>(ui::localized("Save to a user…"));
    save_->setName("boardSave" + std::to_string(index + 1));
    save_->setAccessibleName(ui::localizedFormat("Save the page of %s", {heading_}));
    save_->setAction([this] { save(); });
    auto buttons = std::make_shared<ui::View>(ui::Layout::horizontal);
    buttons->addSubview(mute_, 1);
    buttons->addSubview(save_, 1);
    view_->addSubview(buttons);
  }

  // The page goes to the brailler's student by default.
  void save() {
    // The presenter is set when the board appears, so saving before that does nothing.
    auto presenter = presenter_.lock();
    if (!presenter) return;
    auto page = page_;
    // The saver gets functions, so the name and the page's text are read when it calls them and
    // not when the button is pressed. It is held in a member because it has to outlast this call.
    saver_ = std::make_shared<TSaveToUser>(
        *presenter, [] { return TSaveToUser::documentName(ui::localized("Whiteboard")); },
        [page] { return page->text(); });
    saver_->setDefaultUser(KLStudentAssignments::studentUser(device_->klSerialNumber()));
    saver_->start();
  }

  void KL_newDataReceived(const std::string& text) override {
    std::string shown;
    shown.reserve(text.size());
    for (char c : text)
      if (c != '\r') shown += c;
    const bool following = page_->selectedRange() == ui::TextRange{followPoint(), 0};
    page_->appendText(shown);
    page_->scrollToEnd();
    // A caret on the empty line after the text would make a screen reader read the page as empty:
    // it stays at the end of the last line. One put elsewhere to read stays there.
    if (following) page_->setSelectedRange({followPoint(), 0});
    // By lines and words, so a screen reader is not interrupted at every letter.
    announcer_.received(shown);
  }

  // The end of the page's last line.
  std::size_t followPoint() const {
    // Steps back over one final newline at most: "ab\n" gives 2, "ab\n\n" gives 3, "ab" gives 2
    // and an empty page gives 0.
    const std::size_t end = page_->length();
    return end > 0 && page_->textInRange({end - 1, 1}) == "\n" ? end - 1 : end;
  }

  void attach(const std::shared_ptr<Pane>& self) {
    previous_ = device_->dataReceivedDelegate();
    device_->enterWhiteboard();
    device_->setDataDelegate(self);
  }
  void detach() {
    if (device_->dataReceivedDelegate().get() == this) device_->setDataDelegate(previous_);
    previous_.reset();
  }
  void leaveBoardMode() { device_->leaveWhiteboard(); }

  void toggleMute() {
    muted_ = !muted_;
    announcer_.setMuted(muted_);
    mute_->setTitle(ui::localized(muted_ ? "Unmute" : "Mute"));
    mute_->setAccessibleName(ui::localizedFormat(muted_ ? "Unmute %s" : "Mute %s", {heading_}));
    mute_->setAccessibleDescription(ui::localized(muted_ ? "Muted" : "Not muted"));
  }

  std::shared_ptr<KLBTDevice> device_;
  std::shared_ptr<KLDataDelegate> previous_;
  std::string heading_;
  KLTypedTextAnnouncer announcer_;
  bool muted_ = false;
  std::shared_ptr<ui::View> view_;
  std::shared_ptr<ui::TextView> page_;
  std::shared_ptr<ui::Button> mute_;
  std::shared_ptr<ui::Button> save_;
  std::weak_ptr<ui::ViewController> presenter_;
  std::shared_ptr<TSaveToUser> saver_;
};

KLClassroomBoardViewController::KLClassroomBoardViewController(
    std::vector<std::shared_ptr<KLBTDevice>> devices) {
  setTitle(ui::localized("Classroom Whiteboard"));
  for (auto& d : devices) {
    // Null devices are skipped, and numbering by the panes made so far leaves no gaps: A, null, B
    // become panes 1 and 2.
    if (d) panes_.push_back(std::make_shared<Pane>(std::move(d), panes_.size()));
  }
}

// Covers a board destroyed without having disappeared first, so the devices get their earlier
// delegates back in that case too.
KLClassroomBoardViewController::~KLClassroomBoardViewController() {
  for (const auto& p : panes_)
    p->detach();
}

// This and the other members that take a pane number use at, so a number of paneCount() or more
// throws std::out_of_range.
const std::string& KLClassroomBoardViewController::heading(std::size_t pane) const {
  return panes_.at(pane)->heading_;
}
std::string KLClassroomBoardViewController::text(std::size_t pane) const {
  return panes_.at(pane)->page_->text();
}
bool KLClassroomBoardViewController::isMuted(std::size_t pane) const { return panes_.at(pane)->muted_; }
void KLClassroomBoardViewController::toggleMute(std::size_t pane) { panes_.at(pane)->toggleMute(); }

void KLClassroomBoardViewController::savePane(std::size_t pane) { panes_.at(pane)->save(); }

void KLClassroomBoardViewController::loadView() {
  auto root = std::make_shared<ui::View>(ui::Layout::vertical);
  grid_ = std::make_shared<ui::GridView>();
  for (const auto& p : panes_)
    grid_->addCell(p->view_);
  if (panes_.empty())
    root->addSubview(std::make_shared<ui::Label>(ui::localized("No brailler is connected.")));
  // The panes scroll when they do not fit: laid out in one column before the first resize, they
  // would otherwise make the window taller than the screen.
  auto scroll = std::make_shared<ui::ScrollView>(ui::Layout::vertical);
  scroll->setName("boardPanes");
  scroll->setAccessibleName(title());
  scroll->contentView().addSubview(grid_, 1);
  root->addSubview(scroll, 1);
  setView(root);
}

void KLClassroomBoardViewController::viewDidAppear(bool) {
  for (const auto& p : panes_) {
    // Set here and not in the constructor, where weak_from_this would still give an empty pointer.
    p->presenter_ = weak_from_this();
    p->attach(p);
  }
  log::info(log::format("Classroom whiteboard on %zu braillers", panes_.size()));
}

void KLClassroomBoardViewController::viewWillDisappear(bool) {
  for (const auto& p : panes_)
    p->detach();
}

void KLClassroomBoardViewController::viewDidDisappear(bool) {
  // Sent after the delegates have been handed back, so anything a brailler sends in response no
  // longer lands in a pane.
  for (const auto& p : panes_)
    p->leaveBoardMode();
}

} // namespace klt
