#pragma once
// A scrolling list of chat messages drawn as speech bubbles: one's own on the right, the other
// side's on the left, grouped under a heading with the time wherever more than the grouping
// interval lies between one bubble and the one before. Fed by a data source; rows added at the end
// are asked for and laid out alone, so a long conversation costs no more per line than a short one.
// Each bubble is a list item that a screen reader reads as its sender and text.

#include "platform/ui/TableTypes.h"
#include "platform/ui/View.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace klt::ui {

struct Bubble {
  // Which side of the conversation the line came from.
  enum Side : int { sent = 0, received = 1 };
  std::string text;
  double date = 0.0; // seconds since the epoch
  int side = sent;
  bool operator==(const Bubble&) const = default;
};

class BubbleList;

class BubbleListDataSource {
public:
  virtual ~BubbleListDataSource() = default;
  virtual std::size_t numberOfBubbles(BubbleList& list) = 0;
  virtual Bubble bubbleForRow(BubbleList& list, std::size_t row) = 0;
};

class BubbleList : public View {
public:
  explicit BubbleList(const std::string& accessibleName);
  ~BubbleList() override;

  // Not owned; the screen that sets itself clears it before it goes.
  void setDataSource(BubbleListDataSource* dataSource) { dataSource_ = dataSource; }
  void setGroupingInterval(double seconds);
  double groupingInterval() const { return groupingInterval_; }
  // What a screen reader says before the text of each side's bubbles ("You", "Student").
  void setSenderNames(std::string sent, std::string received);
  std::string accessibleTextOf(const Bubble& bubble) const;

  // Asks the data source for everything again.
  void reloadData();
  // Reads the rows the data source gained at its end since it was last read, and only those; the
  // bubbles already shown, the keyboard's place and the selection stay as they are.
  void bubblesAdded();

  // Bubbles in date order, one section per group.
  int numberOfSections() const { return static_cast<int>(sectionStarts_.size()); }
  int numberOfRowsInSection(int section) const;
  std::size_t numberOfBubbles() const { return bubbles_.size(); }
  // An empty bubble for a path outside the list.
  const Bubble& bubbleAtIndexPath(IndexPath path) const;
  // The heading above the section: the date and time of its first bubble, as the locale writes them.
  std::string headingForSection(int section) const;
  std::vector<IndexPath> indexPathsForVisibleRows() const;
  // `animated` is accepted for the callers that pass it; the list jumps.
  void scrollToRowAtIndexPath(IndexPath path, ScrollPosition position, bool animated = false);

  // "2026-12-18 09:05", in local time, the same in every language (document names take it).
  static std::string headingText(double date);

private:
  class Model;
  Model* model() const;
  bool isValid(IndexPath path) const;
  std::size_t flatRow(IndexPath path) const; // of a valid path
  IndexPath indexPathOf(std::size_t row) const;
  // Groups and model rows from display row `from` on (everything before it is unchanged).
  void regroupFrom(std::size_t from);
  void insertInDateOrder(Bubble bubble);

  BubbleListDataSource* dataSource_ = nullptr;
  double groupingInterval_ = 60.0;
  std::string sentName_ = "You";
  std::string receivedName_ = "Other";
  std::vector<Bubble> bubbles_;            // in date order
  std::vector<std::size_t> sectionStarts_; // first row of each group
  std::size_t readFromSource_ = 0;         // rows of the data source read so far

  Model* model_ = nullptr; // owned by the list's widget
};

} // namespace klt::ui
