/*
 * Shows a form for the braille code, page size, margins and numbering, and reports the outcome
 * through one callback. loadView() fills the form from setup_, and read() gathers it into a copy
 * of setup_, so that values the form does not show are carried over. The chosen code is kept in
 * setup_ as soon as it is picked, while switches and numbers stay in their controls until read().
 * Applying calls back with a setup, resetting calls back with nothing, and cancelling only closes.
 */
#include "screens/documents/TBraillePageSetup.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Strings.h"

#include <charconv>

namespace klt {
namespace {

// Gives nothing for a code that is not in the list; updateCode() then shows "Unknown" and disables
// both switches.
std::optional<braille::BrailleCodeOption> optionOf(std::int32_t code) {
  for (auto& o : braille::brailleCodeOptions())
    if (o.brailleCode == code) return o;
  return std::nullopt;
}

// A whole number, or nothing for anything else ("", "12a", " 3").
std::optional<std::int32_t> numberIn(const std::string& text) {
  std::int32_t value = 0;
  // from_chars stops at the first character it cannot use, hence the check on end: "12a" yields 12
  // but stops at the "a". "-3" passes here and is left to fromSizes; "+3" or a number too big for
  // 32 bits gives nothing.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

} // namespace

TBraillePageSetupViewController::TBraillePageSetupViewController(braille::BraillePageSetup setup, bool byHand,
                                                                 Applied applied)
    : setup_(setup), byHand_(byHand), applied_(std::move(applied)) {
  setTitle(ui::localized("Page Setup"));
}

void TBraillePageSetupViewController::loadView() {
  auto root = std::make_shared<ui::View>(ui::Layout::vertical);
  root->setName("braillePageSetupView");
  root->setMargins(16, 12, 16, 12);
  auto form = std::make_shared<ui::View>(ui::Layout::form);
  form->setSpacing(8);

  code_ = std::make_shared<ui::Button>();
  code_->setName("brailleCode");
  // A bare this, because a shared_ptr in the action would make the controller and its own button
  // keep each other alive.
  code_->setAction([this] { codeClicked(); });
  form->addRow(ui::localized("Braille code"), code_);
  grade2_ = std::make_shared<ui::Switch>();
  grade2_->setName("grade2");
  // Any grade but 1 shows as contracted, and read() writes 2 for it: a stored 0 comes back as 2
  // after Apply.
  grade2_->setOn(setup_.code.grade != 1);
  form->addRow(ui::localized("Contracted (grade 2)"), grade2_);
  ueb_ = std::make_shared<ui::Switch>();
  ueb_->setName("ueb");
  ueb_->setOn(setup_.code.ueb);
  form->addRow(ui::localized("Unified English Braille"), ueb_);

  auto number = [&](const std::string& label, const char* name, std::int32_t value) {
    auto field = std::make_shared<ui::TextField>();
    field->setName(name);
    field->setText(std::to_string(value));
    form->addRow(label, field);
    return field;
  };
  cells_ = number(ui::localized("Cells per line"), "cellsPerLine", setup_.fields.lineLength);
  lines_ = number(ui::localized("Lines per page"), "linesPerPage", setup_.fields.pageLength);
  // The four margins are shown as blank cells or lines worked out from the setup; read() turns
  // them back into fields through fromSizes.
  left_ = number(ui::localized("Left margin (blank cells)"), "leftMargin", setup_.leftBlank());
  right_ = number(ui::localized("Right margin (blank cells)"), "rightMargin", setup_.rightBlank());
  top_ = number(ui::localized("Top margin (blank lines)"), "topMargin", setup_.topBlank());
  bottom_ = number(ui::localized("Bottom margin (blank lines)"), "bottomMargin", setup_.bottomBlank());

  auto toggle = [&](const std::string& label, const char* name, bool on) {
    auto s = std::make_shared<ui::Switch>();
    s->setName(name);
    s->setOn(on);
    form->addRow(label, s);
    return s;
  };
  numbersFirst_ = toggle(ui::localized("Page numbers on the first line"), "pageNumbersFirst",
                         setup_.pageNumbers == braille::PageNumberPlace::FirstLine);
  blocked_ = toggle(ui::localized("Blocked paragraphs"), "blockedParagraphs",
                    setup_.paragraphs == braille::ParagraphStyle::Blocked);
  title_ = toggle(ui::localized("Running title"), "runningTitle", setup_.runningTitle);
  root->addSubview(form);

  auto buttons = std::make_shared<ui::View>(ui::Layout::horizontal);
  auto reset = std::make_shared<ui::Button>(ui::localized("Use the Brailler's Setup"));
  reset->setName("usePageSetupOfBrailler");
  reset->setAction([this] { resetClicked(); });
  reset->setEnabled(byHand_);
  auto apply = std::make_shared<ui::Button>(ui::localized("Apply"));
  apply->setName("applyPageSetup");
  apply->setAction([this] { applyClicked(); });
  buttons->addSubview(reset);
  buttons->addStretch(1);
  buttons->addSubview(apply);
  root->addSubview(buttons);
  root->addStretch(1);
  setView(root);
  // Comes last because it sets the title and enabled state of controls made above.
  updateCode();
}

void TBraillePageSetupViewController::viewDidLoad() {
  auto cancel = std::make_shared<ui::BarButtonItem>(ui::SystemItem::cancel, [this] { close(); });
  navigationItem().setLeftBarButtonItem(cancel);
}

void TBraillePageSetupViewController::updateCode() {
  auto option = optionOf(setup_.code.brailleCode);
  // The controls do not exist until loadView() has run. Testing code_ stands for all three, which
  // are made together there.
  if (!code_) return;
  code_->setTitle(option ? option->name : ui::localized("Unknown"));
  // Only the enabled state changes, so a switch keeps its position while a code without grades or
  // UEB is chosen, and has it again when the user goes back.
  grade2_->setEnabled(option && option->hasGrades);
  ueb_->setEnabled(option && option->hasUeb);
}

void TBraillePageSetupViewController::chooseCode(std::int32_t brailleCode) {
  auto option = optionOf(brailleCode);
  if (!option) return;
  // These three describe one code and must change together; an unknown code has returned above and
  // leaves the old ones in place.
  setup_.code.brailleCode = option->brailleCode;
  setup_.code.language = option->language;
  setup_.code.languageHasGrades = option->hasGrades;
  updateCode();
}

void TBraillePageSetupViewController::codeClicked() {
  auto sheet = ui::AlertController::alertControllerWithTitle(ui::localized("Braille code"), {},
                                                             ui::AlertControllerStyle::actionSheet);
  // shared_from_this() gives the base type, so the action casts back; the pointer came from this
  // very object, which makes a static cast enough.
  std::weak_ptr<ui::ViewController> weak = shared_from_this();
  for (const auto& o : braille::brailleCodeOptions())
    sheet->addAction(o.name, ui::AlertActionStyle::defaultStyle,
                     [weak, code = o.brailleCode](ui::AlertController&) {
                       if (auto me = std::static_pointer_cast<TBraillePageSetupViewController>(weak.lock()))
                         me->chooseCode(code);
                     });
  sheet->addAction(ui::localized("Cancel"), ui::AlertActionStyle::cancel);
  sheet->show(this);
}

std::string TBraillePageSetupViewController::read(braille::BraillePageSetup& out) const {
  struct Field {
    const std::shared_ptr<ui::TextField>& field;
    const char* name;
  };
  std::int32_t values[6] = {};
  // The order is that of the arguments to fromSizes below, which takes the values by index. The
  // names are also the keys of the form's labels, so a message quotes the label the user sees.
  const Field fields[6] = {{cells_, "Cells per line"},           {lines_, "Lines per page"},
                           {left_, "Left margin (blank cells)"}, {right_, "Right margin (blank cells)"},
                           {top_, "Top margin (blank lines)"},   {bottom_, "Bottom margin (blank lines)"}};
  // Stops at the first bad field, so with both the cells and the top margin wrong only the cells
  // are reported.
  for (int i = 0; i < 6; ++i) {
    auto v = numberIn(fields[i].field->text());
    if (!v)
      return ui::formatWith(ui::localized("%s must be a whole number."), {ui::localized(fields[i].name)});
    values[i] = *v;
  }
  // Changes go into a copy, so any error return leaves both out and setup_ as they were.
  braille::BraillePageSetup s = setup_;
  std::string error = braille::BraillePageSetup::fromSizes(values[0], values[1], values[2], values[3],
                                                           values[4], values[5], s.fields);
  if (!error.empty()) return ui::localized(error);
  auto option = optionOf(s.code.brailleCode);
  // Grade 1 needs a code that has grades and the switch turned off. A code without grades gets 2
  // wherever its disabled switch stands.
  s.code.grade = option && option->hasGrades && !grade2_->isOn() ? 1 : 2;
  s.code.ueb = option && option->hasUeb && ueb_->isOn();
  s.pageNumbers =
      numbersFirst_->isOn() ? braille::PageNumberPlace::FirstLine : braille::PageNumberPlace::LastLine;
  s.paragraphs = blocked_->isOn() ? braille::ParagraphStyle::Blocked : braille::ParagraphStyle::Indented;
  s.runningTitle = title_->isOn();
  out = s;
  return {};
}

// On an error the screen stays open with the user's entries, and the result is false.
bool TBraillePageSetupViewController::applyClicked() {
  braille::BraillePageSetup s;
  std::string error = read(s);
  if (!error.empty()) {
    auto alert = ui::AlertController::alertControllerWithTitle(ui::localized("Page Setup"), error);
    alert->addAction(ui::localized("OK"), ui::AlertActionStyle::cancel);
    alert->show(this);
    return false;
  }
  setup_ = s;
  // Copied first, because close() may release the last reference to this controller. After it only
  // the locals applied and s are used.
  auto applied = applied_;
  close();
  if (applied) applied(s);
  return true;
}

void TBraillePageSetupViewController::resetClicked() {
  // The same order as in applyClicked(): copy, close, then call. The empty value tells the
  // receiver to drop the setup made by hand.
  auto applied = applied_;
  close();
  if (applied) applied(std::nullopt);
}

void TBraillePageSetupViewController::close() {
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

} // namespace klt
