#pragma once
// One row of a table: a text, a detail text, an image and an accessory in one of four styles,
// and a content view for controls of the screen's own.

#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableTypes.h"
#include "platform/ui/View.h"

class QLabel;
class QToolButton;
class QPushButton;
class QWidget;

#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>

#include <functional>

namespace klt::ui {

namespace detail {
class CellWidget;
class TableList;
class TableRowDelegate;
class TableRowAccessible;
} // namespace detail

enum class CellStyle {
  defaultStyle, // text only
  value1,       // text left, detail right in grey
  value2,       // a short label in blue on the left, the value beside it
  subtitle      // text with the detail under it
};
enum class CellAccessory { none, disclosureIndicator, detailDisclosureButton, checkmark, detailButton };
enum class CellSelectionStyle { none, blue, gray, defaultStyle };

class TableViewCell : public View {
public:
  explicit TableViewCell(CellStyle style = CellStyle::defaultStyle, const std::string& reuseIdentifier = {});
  ~TableViewCell() override;

  CellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }

  Label& textLabel() { return *text_; }
  Label& detailTextLabel() { return *detail_; }
  void setText(const std::string& text);
  void setDetailText(const std::string& text);
  std::string text() const { return text_->text(); }
  std::string detailText() const { return detail_->text(); }

  void setImage(Image image);
  const Image& image() const { return image_; }
  void setAccessoryType(CellAccessory accessory);
  CellAccessory accessoryType() const { return accessory_; }
  void setSelectionStyle(CellSelectionStyle style) { selectionStyle_ = style; }
  CellSelectionStyle selectionStyle() const { return selectionStyle_; }

  // Controls of the screen's own, to the right of the texts (filling the row when it has none).
  View& contentView() { return *content_; }

  bool isSelected() const { return selected_; }
  // Where the row stands while the table shows it.
  TableView* tableView() const { return table_; }

private:
  friend class TableView;
  friend class detail::CellWidget;
  friend class detail::TableList;
  friend class detail::TableRowDelegate;
  friend class detail::TableRowAccessible;
  void attachTo(TableView* table);
  void setSelected(bool selected);
  void setEditingControls(bool showDelete, bool editing);
  void setConfirming(bool confirming);
  bool isConfirming() const;
  // A drawn button of the row that acts on the row where it stands.
  QToolButton* rowButton(const char* name, const QString& text,
                         std::function<void(TableView&, IndexPath)> act);
  QToolButton* deleteControl();
  QPushButton* confirmButton();
  QLabel* imageLabel();
  void nameControls();
  void setLast(bool last);
  void updateLayout();
  // The row was styled: the parts it shows are shown now.
  void rowStyled();
  void repolish();

  CellStyle style_;
  std::string reuseIdentifier_;
  std::shared_ptr<Label> text_;
  std::shared_ptr<Label> detail_;
  std::shared_ptr<View> content_;
  Image image_;
  CellAccessory accessory_ = CellAccessory::none;
  CellSelectionStyle selectionStyle_ = CellSelectionStyle::defaultStyle;
  bool selected_ = false;
  bool editing_ = false;
  bool imageChanged_ = true;
  bool hasImage_ = false;
  bool layoutPending_ = false;
  TableView* table_ = nullptr;
  QLabel* imageLabel_ = nullptr;
  QLabel* accessoryLabel_ = nullptr;
  QToolButton* detailButton_ = nullptr;
  QToolButton* deleteControl_ = nullptr;
  QPushButton* confirmButton_ = nullptr;
  // The list's index widget showing this cell while the row needs real controls.
  QPointer<QWidget> host_;
  QPersistentModelIndex hostIndex_;
};

} // namespace klt::ui
