/*
 * Turns text supplied by a callback into a document of a user, who is either the default one or
 * chosen on a pick screen. start() asks about the default user when one is set and otherwise goes
 * straight to pick(); the pick screen answers through userPicked or folderPicked, and both lead to
 * finish(), which closes it before save() writes the document. The presenter is held weakly and
 * locked again at each step, so a step whose screen is gone does nothing.
 */
#include "screens/device/TSaveToUser.h"

#include "platform/log/Log.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BubbleList.h"
#include "platform/ui/Strings.h"
#include "platform/ui/ViewController.h"
#include "screens/device/TChatHistory.h"
#include "screens/documents/TandemPickUserOrFolderViewController.h"
#include "storage/TandemUser.h"

namespace klt {

TSaveToUser::TSaveToUser(ui::ViewController& presenter, std::function<std::string()> documentName,
                         std::function<std::string()> text)
    : presenter_(presenter.weak_from_this()), documentName_(std::move(documentName)), text_(std::move(text)) {
}

std::string TSaveToUser::documentName(const std::string& prefix) {
  std::string when = ui::BubbleList::headingText(TChatHistory::now());
  for (char& c : when)
    if (c == ':') c = '.';
  return prefix + " " + when;
}

void TSaveToUser::start() {
  auto presenter = presenter_.lock();
  if (!presenter) return;
  if (!defaultUser_) return pick();
  // The folder name stands in for a missing display name, so that the question and its button
  // still say whom they mean.
  const std::string student = TandemUserDisplayName(defaultUser_).value_or(defaultUser_->folder());
  auto ask = ui::AlertController::alertControllerWithTitle(ui::localized("5.1"),
                                                           ui::localizedFormat("Save for %s?", {student}));
  // The alert's actions hold this object weakly: if the screen lets go of it while the question is
  // open, a tap does nothing.
  std::weak_ptr<TSaveToUser> weak = weak_from_this();
  const int save = ask->addAction(ui::localizedFormat("Save for %s", {student}), ui::AlertActionStyle::defaultStyle,
                                  [weak](ui::AlertController&) {
                                    if (auto me = weak.lock()) me->save(me->defaultUser_);
                                  });
  ask->addAction(ui::localized("Another User..."), ui::AlertActionStyle::defaultStyle, [weak](ui::AlertController&) {
    if (auto me = weak.lock()) me->pick();
  });
  ask->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel);
  ask->setPreferredAction(save);
  ask->show(presenter.get());
}

void TSaveToUser::pick() {
  auto presenter = presenter_.lock();
  if (!presenter) return;
  auto pick = TandemPickUserOrFolderViewController::init();
  pick->setMode(TandemPickUserOrFolderViewController::ModePickUser);
  // shared_from_this() throws unless a shared_ptr already owns this object, so it must not be
  // created on the stack.
  pick->setPickdelegate(std::weak_ptr<TandemPickUserOrFolderViewControllerDelegate>(shared_from_this()));
  pick->setActionButtonTitle(ui::localized("5.1"));
  pick->setModalPresentationStyle(ui::ModalPresentationStyle::formSheet);
  presenter->presentViewController(pick, true);
}

void TSaveToUser::userPicked(TandemPickUserOrFolderViewController&, const std::shared_ptr<TandemUser>& user) {
  finish(user);
}

// Mode 0 never picks a folder; a cancel inside a user is no save either.
void TSaveToUser::folderPicked(TandemPickUserOrFolderViewController&,
                               const std::shared_ptr<TandemDataFolder>&) {
  finish(nullptr);
}

void TSaveToUser::finish(const std::shared_ptr<TandemUser>& user) {
  auto presenter = presenter_.lock();
  if (!presenter) return;
  std::weak_ptr<TSaveToUser> weak = weak_from_this();
  // Saving waits for the dismissal to complete, because save() may show an alert over the same
  // presenter. The user is captured by value and so lives until then.
  presenter->dismissViewControllerAnimated(true, [weak, user] {
    auto me = weak.lock();
    if (me && user) me->save(user); // a cancelled pick saves nothing
  });
}

void TSaveToUser::save(const std::shared_ptr<TandemUser>& user) {
  auto presenter = presenter_.lock();
  if (!presenter || !user) return;
  // Both callbacks run only here, so the document gets the time and the text of the moment of
  // saving, not those of start().
  const std::string name = documentName_();
  auto saved = user->addFileWithName(name, text_());
  if (!saved) {
    log::error(log::format("Saving \"%s\" failed", name.c_str()));
    auto alert = ui::AlertController::alertControllerWithTitle(
        ui::localized("browser.failed"), ui::localizedFormat("browser.textNotSaved", {name}));
    alert->addAction(ui::localized("OK"), ui::AlertActionStyle::cancel);
    alert->show(presenter.get());
    return;
  }
  // Under the name it got (a taken one gets a number), and one period however the user's name ends.
  std::string shown = saved->name();
  // Cut for display only: "Letter.tandem" is announced as "Letter". A period in first place is
  // left alone, since cutting there would leave an empty name.
  if (auto dot = shown.rfind('.'); dot != std::string::npos && dot > 0) shown.resize(dot);
  std::string sentence =
      ui::localizedFormat("Saved as “%s” for %s.", {shown, TandemUserDisplayName(user).value_or("")});
  if (sentence.ends_with("..")) sentence.pop_back();
  ui::announce(sentence);
}

} // namespace klt
