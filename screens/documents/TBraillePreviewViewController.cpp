/*
 * Lays a print text out in braille pages and shows one page beside the print it came from.
 * layOutNextPage() is the only place that adds to pages_; the constructor, the main loop turns,
 * showPage() and brfData() all draw on it, so they can take over from one another at any point.
 * updatePage() then redraws both texts, the page number and the buttons from current_, pages_,
 * finished_ and error_. The paragraph numbers kept with the braille lines tie the two sides
 * together, for the print shown and for the caret.
 */
#include "screens/documents/TBraillePreviewViewController.h"

#include "braille/BrailleTranslator.h"
#include "platform/runloop/RunLoop.h"
#include "platform/text/Utf8.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Strings.h"
#include "screens/documents/TBrailleSetup.h"
#include "screens/documents/TBrfExport.h"

#include <algorithm>

namespace klt {

TBraillePreviewViewController::TBraillePreviewViewController(std::string title, std::string print,
                                                             braille::BrailleTableChoice table,
                                                             braille::PageSettings page)
    : name_(std::move(title)), print_(std::move(print)), table_(std::move(table)), page_(page) {
  // The arguments have been moved into the members by now, so the body must read name_, print_ and
  // table_; the moved-from strings may be empty.
  setTitle(ui::formatWith(ui::localized("Braille Preview: %s"), {name_}));
  paginator_ = std::make_unique<braille::BraillePaginator>(braille::BrailleTranslator(table_), print_, page_);
  error_ = paginator_->error();
  // The print side shows the document's lines; the braille lines know which of them they came from.
  auto text = braille::splitPrint(print_);
  for (const auto& p : text.paragraphs)
    printLines_.push_back(text::encodeUtf8(p.text));
  // With the first page ready here, loadView() has something to show before the main loop turns
  // again.
  layOutNextPage();
}

// The scheduled turn captures a plain `this`; without the cancel it could run on a destroyed
// preview. The owner passed to schedule() is what cancelAll() goes by.
TBraillePreviewViewController::~TBraillePreviewViewController() { mainLoop().cancelAll(this); }

std::string TBraillePreviewViewController::heading() const {
  return ui::formatWith(
      ui::localized("%s · %s cells x %s lines"),
      {table_.description, std::to_string(page_.cellsPerLine()), std::to_string(page_.linesPerPage())});
}

bool TBraillePreviewViewController::layOutNextPage() {
  // Once the paginator has run out it is not asked again, so callers may repeat this call freely.
  if (finished_) return false;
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
  // Each turn lays out one page and schedules the next, which leaves room for input in between.
  // For three pages the label goes from "1+" to "2+" and "3+", and one more turn finds the end and
  // drops the plus.
  mainLoop().schedule(
      0.0,
      [this] {
        if (layOutNextPage()) {
          updatePage();
          layOutRestLater();
        } else {
          updatePage();
        }
      },
      this, "layOutRest");
}

std::string TBraillePreviewViewController::brfData() {
  // A turn still waiting in the main loop does no harm: it finds finished_ set, redraws and
  // schedules nothing more.
  while (layOutNextPage()) {
  }
  updatePage();
  return braille::brfFromPages(pages_);
}

void TBraillePreviewViewController::exportBrfClicked() {
  if (!error_.empty()) return;
  exportBrf(*this, name_, brfData());
}

void TBraillePreviewViewController::emailBrfClicked() {
  // Without a callback there is nobody to mail the BRF, so the layout is not finished for nothing.
  if (!error_.empty() || !emailBrf_) return;
  emailBrf_(brfData());
}

void TBraillePreviewViewController::printCursorMoved() {
  // The views are null until loadView(), and there may be no page at all when the layout failed.
  if (!printView_ || !brailleView_ || current_ >= pages_.size()) return;
  const auto& lines = pages_[current_].paragraphOfLine;
  if (lines.empty()) return;
  // The print view holds one paragraph a line, from the page's first paragraph on.
  const std::string before = printView_->textInRange({0, printView_->selectedRange().location});
  // The line feeds before the caret count the paragraphs passed since the page's first. If that is
  // paragraph 4 and one line feed precedes the caret, the caret is in paragraph 5.
  const std::size_t paragraph =
      lines.front() + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  std::size_t line = 0;
  while (line + 1 < lines.size() && lines[line] < paragraph)
    ++line;
  // Every cell is one UTF-16 unit, and each line ends with its line feed.
  std::size_t at = 0;
  // Lines of 10 and 12 cells before the target put the caret at 11 + 13 = 24.
  for (std::size_t i = 0; i < line; ++i)
    at += pages_[current_].lines[i].size() + 1;
  brailleView_->setSelectedRange({at, 0});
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
  sides->addSubview(printView_, 1);
  sides->addSubview(brailleView_, 1);
  root->addSubview(sides, 1);

  auto bar = std::make_shared<ui::View>(ui::Layout::horizontal);
  previous_ = std::make_shared<ui::Button>(ui::localized("Previous Page"));
  previous_->setName("previousPage");
  previous_->setAction([this] {
    if (current_ > 0) showPage(current_ - 1);
  });
  pageLabel_ = std::make_shared<ui::Label>();
  pageLabel_->setName("pageNumber");
  next_ = std::make_shared<ui::Button>(ui::localized("Next Page"));
  next_->setName("nextPage");
  next_->setAction([this] { showPage(current_ + 1); });
  bar->addSubview(previous_);
  bar->addSubview(pageLabel_, 1);
  bar->addSubview(next_);
  export_ = std::make_shared<ui::Button>(ui::localized("Export BRF..."));
  export_->setName("exportBrf");
  export_->setAction([this] { exportBrfClicked(); });
  export_->setEnabled(error_.empty());
  bar->addSubview(export_);
  email_ = std::make_shared<ui::Button>(ui::localized("E-mail as BRF"));
  email_->setName("emailBrf");
  email_->setAction([this] { emailBrfClicked(); });
  // Decided once, here: setEmailBrf() has to be called before the view is loaded or the button
  // stays hidden.
  email_->setHidden(!emailBrf_);
  bar->addSubview(email_);
  root->addSubview(bar);
  setView(root);
  setPreferredContentSize(900, 600);
  updatePage();
  layOutRestLater();
}

void TBraillePreviewViewController::viewDidLoad() {
  auto done = std::make_shared<ui::BarButtonItem>(ui::SystemItem::done,
                                                  [this] { dismissViewControllerAnimated(true); });
  navigationItem().setRightBarButtonItem(done);
}

void TBraillePreviewViewController::showPage(std::size_t index) {
  // Going ahead of the background layout is allowed: with 2 pages ready, index 5 lays out four
  // more at once. If the document ends sooner, the current page stays.
  while (index >= pages_.size() && layOutNextPage()) {
  }
  if (index >= pages_.size()) return;
  current_ = index;
  updatePage();
}

void TBraillePreviewViewController::updatePage() {
  // brfData() can be called before the view is loaded; the pages are then kept and drawn by
  // loadView().
  if (!brailleView_) return;
  std::string braille, print;
  if (current_ < pages_.size()) {
    const auto& page = pages_[current_];
    for (const auto& line : page.lines)
      braille += braille::utf8FromCells(line) + "\n";
    // The print of the paragraphs this page shows, so both sides hold the same part of the document.
    if (!page.paragraphOfLine.empty()) {
      // Whole paragraphs are shown, so one that runs over a page break appears in the print of
      // both pages. Paragraphs between the first and last that have no braille line are included
      // too, which keeps the line feed count in printCursorMoved() right.
      for (std::size_t p = page.paragraphOfLine.front();
           p <= page.paragraphOfLine.back() && p < printLines_.size(); ++p)
        print += printLines_[p] + "\n";
    }
  }
  brailleView_->setText(braille);
  printView_->setText(print);
  std::string total = finished_ ? std::to_string(pages_.size()) : std::to_string(pages_.size()) + "+";
  pageLabel_->setText(
      pages_.empty() ? ui::localized("No pages")
                     : ui::formatWith(ui::localized("Page %s of %s"), {std::to_string(current_ + 1), total}));
  // An error can also turn up on a later page, after the heading was set.
  if (!error_.empty()) headingLabel_->setText(error_);
  export_->setEnabled(error_.empty());
  email_->setEnabled(error_.empty());
  previous_->setEnabled(current_ > 0);
  // While the layout is unfinished a next page may still come, so the button stays on even on the
  // last page ready so far.
  next_->setEnabled(current_ + 1 < pages_.size() || !finished_);
}

} // namespace klt
