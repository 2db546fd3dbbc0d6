#pragma once
// "Page Setup" of the braille preview: the braille code and grade, cells per line, lines per page,
// the four margins (blank cells and lines) and the formats, chosen by hand for one document.
// Apply checks the numbers (a wrong one is named and nothing changes) and hands the setup over;
// "Use the Brailler's Setup" drops the document's own one.

#include "braille/BraillePageSetup.h"
#include "platform/ui/Button.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <optional>

namespace klt {

class TBraillePageSetupViewController : public ui::ViewController {
public:
  // applied(setup) on Apply; applied(nothing) on "Use the Brailler's Setup". The screen then closes.
  using Applied = std::function<void(std::optional<braille::BraillePageSetup>)>;
  TBraillePageSetupViewController(braille::BraillePageSetup setup, bool byHand, Applied applied);

  void loadView() override;
  void viewDidLoad() override;

  // What Apply would hand over, or the error it shows ("" on success, setup filled).
  std::string read(braille::BraillePageSetup& setup) const;
  bool applyClicked();
  void resetClicked();
  void chooseCode(std::int32_t brailleCode);
  const braille::BraillePageSetup& setup() const { return setup_; }

private:
  void codeClicked();
  void updateCode();
  void close();

  braille::BraillePageSetup setup_;
  bool byHand_;
  Applied applied_;
  std::shared_ptr<ui::Button> code_;
  std::shared_ptr<ui::Switch> grade2_;
  std::shared_ptr<ui::Switch> ueb_;
  std::shared_ptr<ui::TextField> cells_, lines_, left_, right_, top_, bottom_;
  std::shared_ptr<ui::Switch> numbersFirst_, blocked_, title_;
};

} // namespace klt
