/*
 * Shows a document's print next to its braille and sends the braille on to a file, an e-mail or
 * the brailler. Pages come from a paginator one at a time through layOutNextPage, which appends to
 * pages_ until finished_ is set. Page buttons, background layout and interline switch end in
 * updatePage, which rebuilds both text views and the button states from pages_ and current_.
 * Exporting, mailing, embossing and storing go through brfData, which first lays out what is left.
 * Braille loaded by showBraille skips the paginator and arrives finished. Scheduled layout belongs
 * to this object, so a new layout or the destructor can cancel it.
 */
#include "screens/documents/TBraillePreviewViewController.h"

#include "braille/BrailleTranslator.h"
#include "device/KLBTDevice.h"
#include "platform/runloop/RunLoop.h"
#include "platform/text/Utf8.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Strings.h"
#include "screens/TGlobals.h"
#include "screens/documents/TBraillePageSetup.h"
#include "screens/documents/TBrailleSetup.h"
#include "screens/documents/TBrfExport.h"

#include <algorithm>

namespace klt {

TBraillePreviewViewController::TBraillePreviewViewController(std::string title, std::string print,
                                                             braille::BrailleTableChoice table,
                                                             braille::PageSettings page)
    : name_(std::move(title)), print_(std::move(print)), table_(std::move(table)), page_(page) {
  setTitle(ui::formatWith(ui::localized("Braille Preview: %s"), {name_}));
  // The print side shows the document's lines; the braille lines know which of them they came from.
  auto text = braille::splitPrint(print_);
  // The index in printLines_ is the paragraph number that a page's paragraphOfLine refers to, so
  // the order and the empty paragraphs have to stay as splitPrint gives them.
  for (const auto& p : text.paragraphs)
    printLines_.push_back(text::encodeUtf8(p.text));
  // No view exists yet, so this lays out the first page and returns before scheduling anything;
  // loadView starts the rest.
  relayOut(table_, page_);
}

void TBraillePreviewViewController::relayOut(braille::BrailleTableChoice table, braille::PageSettings page) {
  // A layout task still waiting from the previous setup would carry on with the new paginator,
  // beside the chain started at the end of this method.
  mainLoop().cancelAll(this);
  table_ = std::move(table);
  page_ = page;
  paginator_ =
      std::make_unique<braille::BraillePaginator>(braille::BrailleTranslator(table_), print_, page_, name_);
  error_ = paginator_->error();
  pages_.clear();
  current_ = 0;
  finished_ = false;
  layOutNextPage();
  // Before loadView there are no labels to fill and no background layout to start; the pages laid
  // out so far are kept for it.
  if (!headingLabel_) return;
  headingLabel_->setText(error_.empty() ? heading() : error_);
  updatePage();
  layOutRestLater();
}

void TBraillePreviewViewController::showBraille(const std::string& brf,
                                                braille::BrailleTableChoice backTable) {
  // Pending layout is dropped before the paginator goes. With finished_ set and no paginator,
  // layOutNextPage returns false at once, so the pages from the file are never added to.
  mainLoop().cancelAll(this);
  holdsBraille_ = true;
  // From here on table_ reads braille back into print; updatePage uses it for both the print side
  // and the interline text.
  table_ = std::move(backTable);
  paginator_.reset();
  pages_ = braille::pagesFromBrf(brf);
  current_ = 0;
  finished_ = true;
  error_.clear();
  documentKey_.clear(); // braille keeps the pages it has: no page setup
  if (pageSetup_) pageSetup_->setHidden(true);
  if (headingLabel_) headingLabel_->setText(heading());
  updatePage();
}

void TBraillePreviewViewController::setDocumentKey(std::string key, braille::BrailleCodeSettings code,
                                                   bool byHand) {
  documentKey_ = std::move(key);
  code_ = code;
  byHand_ = byHand;
  // The button may not exist yet; loadView applies the same rule when it creates it, so the key
  // can be set before or after the view loads.
  if (pageSetup_) pageSetup_->setHidden(documentKey_.empty());
}

void TBraillePreviewViewController::pageSetupClicked() {
  auto* nav = navigationController();
  if (!nav || documentKey_.empty()) return;
  // The callback holds the preview weakly: the setup screen neither keeps it alive nor touches it
  // once it is gone.
  std::weak_ptr<ui::ViewController> weak = shared_from_this();
  auto screen = std::make_shared<TBraillePageSetupViewController>(
      braille::BraillePageSetup::of(code_, page_), byHand_,
      [weak](std::optional<braille::BraillePageSetup> setup) {
        auto me = std::static_pointer_cast<TBraillePreviewViewController>(weak.lock());
        if (!me) return;
        // The choice is stored first and then read back through forDocument, so one path serves
        // both answers: a setup replaces the document's own, and nothing falls back to the
        // brailler's. Refreshing code_ and byHand_ makes the next Page Setup open with what is now
        // shown.
        TBrailleSetup::setDocumentSetup(me->documentKey_, setup);
        auto s = TBrailleSetup::forDocument(me->documentKey_);
        me->code_ = s.code;
        me->byHand_ = s.byHand;
        me->relayOut(s.table, s.page);
        ui::announce(me->heading());
      });
  nav->pushViewController(screen, true);
}

TBraillePreviewViewController::~TBraillePreviewViewController() { mainLoop().cancelAll(this); }

std::string TBraillePreviewViewController::heading() const {
  // Braille from a file keeps its own pages, so page_ and the table's description would not
  // describe it.
  if (holdsBraille_) return ui::localized("Braille from a BRF file, as it is");
  return ui::formatWith(
      ui::localized("%s · %s cells x %s lines"),
      {table_.description, std::to_string(page_.cellsPerLine()), std::to_string(page_.linesPerPage())});
}

bool TBraillePreviewViewController::layOutNextPage() {
  if (finished_ || !paginator_) return false;
  // No page means either the end of the document or a failure; the paginator's error, empty at a
  // normal end, tells them apart. Either way finished_ stays set, and later calls return false
  // without asking again.
  if (auto page = paginator_->next()) {
    pages_.push_back(std::move(*page));
    return true;
  }
  finished_ = true;
  error_ = paginator_->error();
  return false;
}

void TBraillePreviewViewController::layOutRestLater() {
  if (finished_) return;
  // One page per turn leaves the main loop free for input between pages. The task captures a bare
  // pointer, which holds because it is registered under this object and the destructor cancels it.
  mainLoop().schedule(
      0.0,
      [this] {
        if (layOutNextPage()) {
          updatePage();
          layOutRestLater();
        } else {
          // The last refresh is needed even without a new page: it drops the \"+\" from the total,
          // turns off Next Page on the last page and shows an error met on the way.
          updatePage();
        }
      },
      this, "layOutRest");
}

std::string TBraillePreviewViewController::brfData() {
  // Lays out everything in one go, so a long document is waited for here. A background task still
  // scheduled then finds finished_ set, refreshes once and ends its chain.
  while (layOutNextPage()) {
  }
  updatePage();
  return braille::brfFromPages(pages_);
}

void TBraillePreviewViewController::exportBrfClicked() {
  if (!error_.empty()) return;
  // Called for its effect of completing pages_; the returned text is not used, as the export takes
  // the pages themselves.
  brfData();
  // For braille from a file, table_ is only the table that reads it back, so its eight-dot flag
  // says nothing about these pages and is not passed on.
  exportBraillePages(*this, name_, pages_, table_.eightDot && !holdsBraille_);
}

void TBraillePreviewViewController::refuse(const std::string& reason) {
  auto alert = ui::AlertController::alertControllerWithTitle(ui::localized("Nothing Was Sent"), reason);
  alert->addAction(ui::localized("OK"), ui::AlertActionStyle::cancel);
  alert->show(this);
}

std::shared_ptr<KLBTDevice> TBraillePreviewViewController::braillerToSendTo() {
  // A layout error gives no alert here, since the heading already shows it; only a missing
  // brailler is explained in one.
  if (!error_.empty()) return nullptr;
  auto device = TGlobals::sharedDevice();
  if (device && device->isConnectedAsKLComm()) return device;
  refuse(ui::localized("Connect a brailler first."));
  return nullptr;
}

bool TBraillePreviewViewController::embossAsShownClicked() {
  auto device = braillerToSendTo();
  if (!device) return false;
  // The pages are braille already. Any other translation setting would have the brailler treat the
  // cells as print and translate them a second time.
  if (!device->emboss(brfData(), Translation::None)) {
    refuse(ui::localized("The brailler cannot take this text."));
    return false;
  }
  ui::announce(ui::formatWith(ui::localized("Embossing \"%s\" as shown on the brailler"), {name_}));
  return true;
}

bool TBraillePreviewViewController::storeAsShownClicked() {
  auto device = braillerToSendTo();
  if (!device) return false;
  // The name is checked before brfData, so a refused name costs no layout. Embossing sends no name
  // and needs no such check.
  if (!KLBTDevice::isSafeFileName(name_)) {
    refuse(ui::formatWith(ui::localized("The name “%s” cannot be used on the brailler: a name may not hold "
                                        "braces or control characters."),
                          {name_}));
    return false;
  }
  if (!device->store(name_, brfData(), Translation::None)) {
    refuse(ui::localized("The brailler cannot take this text."));
    return false;
  }
  ui::announce(ui::formatWith(ui::localized("Storing \"%s\" as shown on the brailler"), {name_}));
  return true;
}

void TBraillePreviewViewController::setInterline(bool on) {
  interline_ = on;
  // Keeps the switch in step when the interline view is set from code instead of by the switch.
  if (interlineSwitch_) interlineSwitch_->setOn(on);
  updatePage();
}

void TBraillePreviewViewController::emailBrfClicked() {
  if (!error_.empty() || !emailBrf_) return;
  emailBrf_(brfData());
}

void TBraillePreviewViewController::printCursorMoved() {
  // The cursor callback is attached in loadView before the braille view is created, and a document
  // may have no pages, so all three are checked.
  if (!printView_ || !brailleView_ || current_ >= pages_.size()) return;
  const auto& lines = pages_[current_].paragraphOfLine;
  if (lines.empty()) return;
  // The print view holds one paragraph a line, from the page's first paragraph on.
  const std::string before = printView_->textInRange({0, printView_->selectedRange().location});
  // Example: with paragraphOfLine {3, 3, 4, 5} and one line end before the caret, the paragraph is
  // 3 + 1 = 4.
  const std::size_t paragraph =
      lines.front() + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  std::size_t line = 0;
  // Stops at the first braille line of that paragraph or, if none on this page reaches it, at the
  // last line. For paragraph 4 in {3, 3, 4, 5} that is index 2, and lineStarts_ turns it into a
  // position that allows for interline text.
  while (line + 1 < lines.size() && lines[line] < paragraph)
    ++line;
  if (line < lineStarts_.size()) brailleView_->setSelectedRange({lineStarts_[line], 0});
}

void TBraillePreviewViewController::loadView() {
  auto root = std::make_shared<ui::View>(ui::Layout::vertical);
  root->setName("braillePreviewView");
  root->setMargins(12, 8, 12, 12);
  headingLabel_ = std::make_shared<ui::Label>(error_.empty() ? heading() : error_);
  headingLabel_->setName("brailleHeading");
  root->addSubview(headingLabel_);

  auto sides = std::make_shared<ui::View>(ui::Layout::horizontal);
  printView_ = std::make_shared<ui::TextView>(ui::localized("Print"));
  printView_->setName("printText");
  printView_->setEditable(false);
  printView_->setOnCursorMoved([this] { printCursorMoved(); });
  brailleView_ = std::make_shared<ui::TextView>(ui::localized("Braille"));
  brailleView_->setName("brailleText");
  brailleView_->setEditable(false);
  brailleView_->setMonospaced(true);
  brailleView_->setFontSize(18); // the dots of a cell must be told apart
  brailleView_->setLineWrapping(false); // a braille line is the brailler's line, never the window's
  sides->addSubview(printView_, 1);
  sides->addSubview(brailleView_, 1);
  root->addSubview(sides, 1);

  // A button of the bar `in`, found by its name.
  auto button = [](ui::View& in, const std::string& title, const char* name, std::function<void()> action) {
    auto b = std::make_shared<ui::Button>(title);
    b->setName(name);
    b->setAction(std::move(action));
    in.addSubview(b);
    return b;
  };
  auto bar = std::make_shared<ui::View>(ui::Layout::horizontal);
  previous_ = button(*bar, ui::localized("Previous Page"), "previousPage", [this] {
    if (current_ > 0) showPage(current_ - 1);
  });
  pageLabel_ = std::make_shared<ui::Label>();
  pageLabel_->setName("pageNumber");
  bar->addSubview(pageLabel_, 1);
  next_ = button(*bar, ui::localized("Next Page"), "nextPage", [this] { showPage(current_ + 1); });
  export_ = button(*bar, ui::localized("Export BRF..."), "exportBrf", [this] { exportBrfClicked(); });
  // An error from the constructor's first page is already known here; later ones reach the button
  // through updatePage.
  export_->setEnabled(error_.empty());
  email_ = button(*bar, ui::localized("E-mail as BRF"), "emailBrf", [this] { emailBrfClicked(); });
  // Visibility is decided only here, so setEmailBrf has to be called before the view loads for the
  // button to appear.
  email_->setHidden(!emailBrf_);
  root->addSubview(bar);

  auto send = std::make_shared<ui::View>(ui::Layout::horizontal);
  interlineSwitch_ = std::make_shared<ui::Switch>(ui::localized("Print under each braille line"));
  interlineSwitch_->setName("interline");
  interlineSwitch_->setOn(interline_);
  interlineSwitch_->setAction([this] { setInterline(interlineSwitch_->isOn()); });
  auto interlineLabel = std::make_shared<ui::Label>(ui::localized("Print under each braille line"));
  send->addSubview(interlineSwitch_);
  send->addSubview(interlineLabel, 1);
  embossShown_ =
      button(*send, ui::localized("Emboss as Shown"), "embossAsShown", [this] { embossAsShownClicked(); });
  storeShown_ =
      button(*send, ui::localized("Store as Shown"), "storeAsShown", [this] { storeAsShownClicked(); });
  pageSetup_ = button(*send, ui::localized("Page Setup..."), "pageSetup", [this] { pageSetupClicked(); });
  pageSetup_->setHidden(documentKey_.empty());
  root->addSubview(send);
  setView(root);
  setPreferredContentSize(900, 600);
  // Has to follow the creation of every label and button, because updatePage checks only some of
  // them for null.
  updatePage();
  layOutRestLater();
}

void TBraillePreviewViewController::viewDidLoad() {
  auto done = std::make_shared<ui::BarButtonItem>(ui::SystemItem::done,
                                                  [this] { dismissViewControllerAnimated(true); });
  navigationItem().setRightBarButtonItem(done);
}

void TBraillePreviewViewController::showPage(std::size_t index) {
  // Lays out just as far as the page asked for: with 2 pages ready, index 4 lays out three more.
  // If the document ends sooner, the current page stays.
  while (index >= pages_.size() && layOutNextPage()) {
  }
  if (index >= pages_.size()) return;
  // A page button that turns off under the keyboard would drop the focus out of the bar.
  const bool onPrevious = previous_ && previous_->isFirstResponder();
  const bool onNext = next_ && next_->isFirstResponder();
  current_ = index;
  updatePage();
  if (onNext && !next_->isEnabled()) previous_->becomeFirstResponder();
  if (onPrevious && !previous_->isEnabled()) next_->becomeFirstResponder();
  if (pageLabel_) ui::announce(pageLabel_->text());
}

void TBraillePreviewViewController::updatePage() {
  if (!brailleView_) return;
  std::string braille, print;
  // Rebuilt with the text on each refresh; printCursorMoved relies on one entry per braille line,
  // even with interline text between them.
  lineStarts_.clear();
  if (current_ < pages_.size()) {
    const auto& page = pages_[current_];
    const braille::BrailleTranslator translator(table_);
    std::size_t at = 0;
    for (const auto& line : page.lines) {
      lineStarts_.push_back(at);
      braille += braille::utf8FromCells(line) + "\n";
      at += line.size() + 1; // a cell is one UTF-16 unit
      if (!interline_) continue;
      // The interline text is translated back from the cells, not copied from the document. A line
      // that is empty or cannot be read back still gets an empty line, so braille and print keep
      // alternating.
      const std::string under = line.empty() ? std::string() : translator.print(line).value_or("");
      braille += under + "\n";
      // Example: 10 cells with 14 units of print below put the next braille line at 10 + 1 + 14 +
      // 1 = 26.
      at += ui::TextView::utf16Length(under) + 1;
    }
    // The print of the paragraphs this page shows, so both sides hold the same part of the document;
    // braille from a file reads back line by line.
    if (holdsBraille_) {
      for (const auto& line : page.lines)
        print += (line.empty() ? std::string() : translator.print(line).value_or("")) + "\n";
    } else if (!page.paragraphOfLine.empty()) {
      // Runs from the first line's paragraph to the last line's, both included. One that began on
      // the previous page is shown whole, and printCursorMoved counts from this same first
      // paragraph.
      for (std::size_t p = page.paragraphOfLine.front();
           p <= page.paragraphOfLine.back() && p < printLines_.size(); ++p)
        print += printLines_[p] + "\n";
    }
  }
  brailleView_->setText(braille);
  printView_->setText(print);
  // While layout goes on the total is a lower bound: with 3 pages ready the label reads \"Page 1
  // of 3+\".
  std::string total = finished_ ? std::to_string(pages_.size()) : std::to_string(pages_.size()) + "+";
  pageLabel_->setText(
      pages_.empty() ? ui::localized("No pages")
                     : ui::formatWith(ui::localized("Page %s of %s"), {std::to_string(current_ + 1), total}));
  if (!error_.empty()) headingLabel_->setText(error_);
  export_->setEnabled(error_.empty());
  email_->setEnabled(error_.empty());
  if (embossShown_) {
    // The connection is read only at a refresh, so braillerToSendTo asks again when a button is
    // pressed.
    auto device = TGlobals::sharedDevice();
    const bool connected = device && device->isConnectedAsKLComm();
    embossShown_->setEnabled(error_.empty() && connected);
    storeShown_->setEnabled(error_.empty() && connected);
  }
  previous_->setEnabled(current_ > 0);
  // Stays on at the last page laid out while more may follow; showPage then lays out the next one
  // on demand.
  next_->setEnabled(current_ + 1 < pages_.size() || !finished_);
}

} // namespace klt
