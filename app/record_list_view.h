#pragma once
// The list control of recent records (control 1000): a report-style list of rows of one height
// under a row of column captions, with full-row selection and grid lines.
//
// Why not QTableView: its row positions live in a QHeaderView that recomputes the position of
// every row after each insertion, so showing one more swipe cost time in proportion to the rows
// already listed (at 300,000 rows, several times the rest of the swipe).  Here every row has the
// same height: the position of row r is r times the height, found without looking at any other
// row, and painting visits only the rows in sight.  Columns are a QHeaderView of their own (six
// sections), so they can be resized and scrolled as in a table.
//
// The model's DisplayRole is drawn through the view's item delegate, so the roles a delegate
// understands (colours, fonts, tooltips) work as in any item view.  User-interface thread only.

#include <QAbstractItemView>

class QHeaderView;

namespace vantor {

class RecordListView final : public QAbstractItemView {
    Q_OBJECT
    Q_PROPERTY(bool showGrid READ show_grid WRITE set_show_grid)
public:
    explicit RecordListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    // The column captions (one section a column).
    QHeaderView* horizontalHeader() const { return header_; }
    int row_height() const { return row_height_; }
    void set_row_height(int pixels);
    bool show_grid() const { return show_grid_; }
    void set_show_grid(bool on);

    // True when the last row lies wholly inside the viewport (or there are no rows).
    bool last_row_visible() const;
    // Brings the last row wholly into view.
    void scroll_to_last_row();

    // The tooltip of a cell: its whole text when the column cuts it, and the row's own tooltip
    // (its category).  The cell's text always shows as plain text, whatever markup it holds.
    QString cell_tooltip(const QModelIndex& index) const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void reset() override;

private:
    int row_count() const;
    int column_count() const;
    int row_at(int y) const; // viewport y; may be beyond the rows
    QRect row_rect(int row) const;

    QHeaderView* header_;
    int row_height_;
    bool show_grid_ = true;
};

} // namespace vantor
