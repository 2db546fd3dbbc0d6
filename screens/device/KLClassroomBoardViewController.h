#pragma once
// The classroom whiteboard: every connected brailler's live page side by side, in a grid that
// reflows with the window, each pane headed by its student's name (or the brailler's). What a
// student types appears in that brailler's pane only; each line that arrives is announced as
// "Anna: ..." unless the teacher muted that pane. While it is on screen every brailler is in board
// mode and its typed text comes here; closing it gives each device its data delegate back.

#include "device/KLBTDevice.h"
#include "platform/ui/Button.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <string>
#include <vector>

namespace klt {

class KLClassroomBoardViewController : public ui::ViewController {
public:
  explicit KLClassroomBoardViewController(std::vector<std::shared_ptr<KLBTDevice>> devices);
  ~KLClassroomBoardViewController() override;

  std::size_t paneCount() const { return panes_.size(); }
  const std::string& heading(std::size_t pane) const;
  std::string text(std::size_t pane) const;
  bool isMuted(std::size_t pane) const;
  void toggleMute(std::size_t pane);
  // "Save to a user…" of that pane: for the brailler's student unless another is picked.
  void savePane(std::size_t pane);
  const std::shared_ptr<ui::GridView>& grid() const { return grid_; }

  void loadView() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

private:
  class Pane;
  std::vector<std::shared_ptr<Pane>> panes_;
  std::shared_ptr<ui::GridView> grid_;
};

} // namespace klt
