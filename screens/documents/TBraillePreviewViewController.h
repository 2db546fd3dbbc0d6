#pragma once
// "Braille Preview": a document's print and its braille side by side, a page at a time in the
// brailler's page layout, with the table, grade and page size named above them. The first page is
// laid out at once and the rest a page per turn of the main loop, so a long document opens quickly.
// The braille is text (Unicode braille), so a screen reader with a braille display reads it too;
// each braille line is one line of the view (never wrapped), and the interline view writes the
// print of each braille line under it for a sighted teacher. "Emboss as Shown" and "Store as
// Shown" send these very pages to the brailler as braille, without its translation.

#include "braille/BraillePageLayout.h"
#include "braille/BrailleTableChoice.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace klt {

class KLBTDevice;

class TBraillePreviewViewController : public ui::ViewController {
public:
  TBraillePreviewViewController(std::string title, std::string print, braille::BrailleTableChoice table,
                                braille::PageSettings page);
  ~TBraillePreviewViewController() override;

  void loadView() override;
  void viewDidLoad() override;

  // "Page Setup...": the page set by hand is kept for the document of this key; `code` is what
  // chose the table shown, `byHand` whether it is the document's own setup.
  void setDocumentKey(std::string key, braille::BrailleCodeSettings code, bool byHand);
  void pageSetupClicked();
  // A document that holds braille (from a BRF) shows as the braille it is, never translated again;
  // the print side reads it back with `backTable`.
  void showBraille(const std::string& brf, braille::BrailleTableChoice backTable);
  bool holdsBraille() const { return holdsBraille_; }
  // Lays the document out again in another table and page.
  void relayOut(braille::BrailleTableChoice table, braille::PageSettings page);
  const braille::PageSettings& pageSettings() const { return page_; }
  const braille::BrailleTableChoice& table() const { return table_; }

  // "Unified English Braille, grade 2 · 40 cells x 25 lines"
  std::string heading() const;
  // Why there is no braille (invalid text, margins without room), or "".
  const std::string& error() const { return error_; }
  std::size_t pageCount() const { return pages_.size(); }
  bool layoutFinished() const { return finished_; }
  std::size_t currentPage() const { return current_; }
  void showPage(std::size_t index);
  // The BRF bytes of the whole document: lays out what is left first.
  std::string brfData();
  // "Export BRF...": the save dialog, then the file.
  void exportBrfClicked();
  // "E-mail as BRF": the BRF goes to whoever opened the preview (the file browser mails it).
  void setEmailBrf(std::function<void(std::string brf)> email) { emailBrf_ = std::move(email); }
  void emailBrfClicked();
  // The braille view follows the print view's caret to the same paragraph.
  void printCursorMoved();
  // The print of each braille line under it.
  void setInterline(bool on);
  bool interline() const { return interline_; }
  // The pages to the connected brailler as braille, without its translation: embossed, or stored
  // under the document's name. False (and said why) when nothing was sent.
  bool embossAsShownClicked();
  bool storeAsShownClicked();

  std::shared_ptr<ui::TextView> printView() const { return printView_; }
  std::shared_ptr<ui::TextView> brailleView() const { return brailleView_; }
  std::shared_ptr<ui::Label> pageLabel() const { return pageLabel_; }
  std::shared_ptr<ui::Button> emailButton() const { return email_; }

private:
  bool layOutNextPage();
  void layOutRestLater();
  void updatePage();
  void refuse(const std::string& reason);
  // The connected brailler, or nothing after saying why there is none.
  std::shared_ptr<KLBTDevice> braillerToSendTo();

  std::string name_;
  std::string print_;
  braille::BrailleTableChoice table_;
  braille::PageSettings page_;
  std::unique_ptr<braille::BraillePaginator> paginator_;
  std::vector<std::string> printLines_;
  std::vector<braille::BraillePage> pages_;
  std::size_t current_ = 0;
  bool finished_ = false;
  std::string error_;
  std::function<void(std::string)> emailBrf_;
  bool interline_ = false;
  bool holdsBraille_ = false;
  std::string documentKey_;
  braille::BrailleCodeSettings code_;
  bool byHand_ = false;
  std::vector<std::size_t> lineStarts_; // where each braille line starts in the view, UTF-16 units

  std::shared_ptr<ui::Label> headingLabel_;
  std::shared_ptr<ui::Label> pageLabel_;
  std::shared_ptr<ui::TextView> printView_;
  std::shared_ptr<ui::TextView> brailleView_;
  std::shared_ptr<ui::Button> previous_;
  std::shared_ptr<ui::Button> next_;
  std::shared_ptr<ui::Button> export_;
  std::shared_ptr<ui::Button> email_;
  std::shared_ptr<ui::Switch> interlineSwitch_;
  std::shared_ptr<ui::Button> embossShown_;
  std::shared_ptr<ui::Button> storeShown_;
  std::shared_ptr<ui::Button> pageSetup_;
};

} // namespace klt
