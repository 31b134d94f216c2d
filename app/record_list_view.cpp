/*
 * A table-like item view whose rows all share one height and whose columns come from a QHeaderView
 * kept in a strip above the viewport. Every position is computed: row r sits at r times
 * row_height_ minus the vertical scroll value, and cells sit at the header's section positions
 * minus its offset. Painting, hit testing, selection and scrolling all go through row_at, row_rect
 * and visualRect, so they agree on where a row is. updateGeometries sizes both scroll bars from
 * the row count and the header length, and keeps the header's offset equal to the horizontal bar.
 * Model signals, header resizes and set_row_height each call it again.
 */
#include "app/record_list_view.h"

#include "app/recent_model.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>

namespace vantor {

RecordListView::RecordListView(QWidget* parent)
    : QAbstractItemView(parent), header_(new QHeaderView(Qt::Horizontal, this)),
      row_height_(fontMetrics().height() + 6) {
    header_->setSectionsClickable(false);
    header_->setHighlightSections(false);
    header_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header_->setStretchLastSection(false);
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    setTabKeyNavigation(false);
    // A resized section changes the header's length, so the horizontal range must be recomputed; a
    // repaint alone would leave the old range.
    connect(header_, &QHeaderView::sectionResized, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    // A moved section keeps the total length, so only a repaint is needed.
    connect(header_, &QHeaderView::sectionMoved, viewport(), qOverload<>(&QWidget::update));
}

void RecordListView::setModel(QAbstractItemModel* model) {
    // Drops the lambdas below that are still tied to the previous model, so they do not fire for a
    // model no longer shown.
    if (this->model() != nullptr) {
        disconnect(this->model(), nullptr, this, nullptr);
    }
    QAbstractItemView::setModel(model);
    // The header shares the model, so its section count follows columnCount and its captions come
    // from the model's header data.
    header_->setModel(model);
    if (model != nullptr) {
        // The base view does not shrink the scroll range when rows go, so this does it after
        // removal, once rowCount is the new one.
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
            updateGeometries();
            viewport()->update();
        });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] {
            updateGeometries();
            viewport()->update();
        });
    }
    // Also runs for a null model: row_count is then 0 and the vertical range falls to 0.
    updateGeometries();
}

void RecordListView::set_row_height(int pixels) {
    // Kept at least 1, because row_at and moveCursor divide by it.
    row_height_ = std::max(1, pixels);
    updateGeometries();
    viewport()->update();
}

void RecordListView::set_show_grid(bool on) {
    show_grid_ = on;
    viewport()->update();
}

int RecordListView::row_count() const {
    return model() != nullptr ? model()->rowCount(rootIndex()) : 0;
}

int RecordListView::column_count() const {
    return model() != nullptr ? model()->columnCount(rootIndex()) : 0;
}

int RecordListView::row_at(int y) const {
    // Computed in long long so that y plus a large scroll value cannot overflow. Example: height
    // 20, scroll 45, y 10 gives 55 / 20 = row 2. Anything above the content gives -1.
    const long long content = static_cast<long long>(y) + verticalScrollBar()->value();
    return content < 0 ? -1 : static_cast<int>(content / row_height_);
}

QRect RecordListView::row_rect(int row) const {
    // At least the viewport's width, so a row's band covers the visible area even when the columns
    // are narrower.
    const int width =
        std::max(header_->length() - horizontalScrollBar()->value(), viewport()->width());
    return QRect(-horizontalScrollBar()->value(), row * row_height_ - verticalScrollBar()->value(),
                 width, row_height_);
}

bool RecordListView::last_row_visible() const {
    const int rows = row_count();
    if (rows == 0) {
        return true;
    }
    const QRect last = row_rect(rows - 1);
    // QRect::bottom is top + height - 1, so a row ending on the viewport's last pixel still counts
    // as visible.
    return last.top() >= 0 && last.bottom() < viewport()->height();
}

void RecordListView::scroll_to_last_row() {
    // The range is recomputed first, so the maximum already includes rows that were just appended.
    updateGeometries();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QRect RecordListView::visualRect(const QModelIndex& index) const {
    // Only rows directly under the root index have a place; any other index gets an empty rect.
    if (!index.isValid() || index.parent() != rootIndex()) {
        return {};
    }
    const int column = index.column();
    return QRect(header_->sectionViewportPosition(column),
                 index.row() * row_height_ - verticalScrollBar()->value(),
                 header_->sectionSize(column), row_height_);
}

void RecordListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid()) {
        return;
    }
    // Content coordinates. For PositionAtCenter with row 10, height 20 and viewport 200: top is
    // 200, and the value is 200 + 10 - 100 = 110.
    const int top = index.row() * row_height_;
    const int height = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    int value = bar->value();
    switch (hint) {
    case PositionAtTop:
        value = top;
        break;
    case PositionAtBottom:
        value = top + row_height_ - height;
        break;
    case PositionAtCenter:
        value = top + row_height_ / 2 - height / 2;
        break;
    case EnsureVisible:
        // With EnsureVisible a row already wholly in sight leaves the value unchanged.
        if (top < value) {
            value = top;
        } else if (top + row_height_ > value + height) {
            value = top + row_height_ - height;
        }
        break;
    }
    // The range is set before the value, so a row just added can be reached. setValue clamps to
    // the range, so the negative values that PositionAtBottom gives for early rows become 0.
    updateGeometries();
    bar->setValue(value);
    // The column: as far as it fits.
    const int left = header_->sectionPosition(index.column());
    const int right = left + header_->sectionSize(index.column());
    QScrollBar* across = horizontalScrollBar();
    if (left < across->value()) {
        across->setValue(left);
    } else if (right > across->value() + viewport()->width()) {
        // A column wider than the viewport is aligned by its left edge. Example: left 300, right
        // 800, viewport 400: min(300, 400) puts the value at 300.
        across->setValue(std::min(left, right - viewport()->width()));
    }
}

QModelIndex RecordListView::indexAt(const QPoint& point) const {
    const int row = row_at(point.y());
    // logicalIndexAt accounts for the header's offset and moved sections; it gives -1 past the
    // last column.
    const int column = header_->logicalIndexAt(point.x());
    // A point below the last row gives no index.
    if (row < 0 || row >= row_count() || column < 0) {
        return {};
    }
    return model()->index(row, column, rootIndex());
}

QModelIndex RecordListView::moveCursor(CursorAction action, Qt::KeyboardModifiers /*modifiers*/) {
    const int rows = row_count();
    if (rows == 0) {
        return {};
    }
    const QModelIndex current = currentIndex();
    // Left and right keep the row and the column. With no current index the row starts at -1, so
    // both MoveDown and MoveUp land on row 0.
    const int column = current.isValid() ? current.column() : 0;
    int row = current.isValid() ? current.row() : -1;
    // One row fewer than fits keeps one row of context; a viewport of 200 with rows of 20 pages by
    // 9.
    const int page = std::max(1, viewport()->height() / row_height_ - 1);
    switch (action) {
    case MoveUp:
    case MovePrevious:
        row = std::max(0, row - 1);
        break;
    case MoveDown:
    case MoveNext:
        row = std::min(rows - 1, row + 1);
        break;
    case MovePageUp:
        row = std::max(0, row - page);
        break;
    case MovePageDown:
        row = std::min(rows - 1, row + page);
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    case MoveLeft:
    case MoveRight:
        row = std::max(row, 0);
        break;
    }
    return model()->index(std::max(row, 0), column, rootIndex());
}

int RecordListView::horizontalOffset() const {
    return horizontalScrollBar()->value();
}

int RecordListView::verticalOffset() const {
    return verticalScrollBar()->value();
}

// No row or column is ever hidden from selection or keyboard moves.
bool RecordListView::isIndexHidden(const QModelIndex& /*index*/) const {
    return false;
}

void RecordListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
    const int rows = row_count();
    const int columns = column_count();
    if (rows == 0 || columns == 0) {
        return;
    }
    // A rubber band dragged upward has a negative height until it is normalized.
    const QRect normal = rect.normalized();
    // Clamped so a drag past the last row, or above the first, selects up to the end rather than
    // nothing.
    const int first = std::clamp(row_at(normal.top()), 0, rows - 1);
    const int last = std::clamp(row_at(normal.bottom()), 0, rows - 1);
    // Whole rows across every column are selected, whatever the rect's x extent.
    const QItemSelection selection(model()->index(first, 0, rootIndex()),
                                   model()->index(last, columns - 1, rootIndex()));
    selectionModel()->select(selection, flags);
}

QRegion RecordListView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const QRect view = viewport()->rect();
    // Each range becomes one band from its top row to its bottom row, clipped to the viewport;
    // columns are ignored because the rows span the full width.
    for (const QItemSelectionRange& range : selection) {
        const QRect top = row_rect(range.top());
        const QRect bottom = row_rect(range.bottom());
        region += QRect(top.topLeft(), bottom.bottomRight()).intersected(view);
    }
    return region;
}

void RecordListView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const int rows = row_count();
    const int columns = column_count();
    if (rows == 0 || columns == 0) {
        return;
    }
    const QRect area = event->rect();
    // Only the rows that meet the dirty rect are visited, so the cost of a paint does not grow
    // with the row count.
    const int first = std::clamp(row_at(area.top()), 0, rows - 1);
    const int last = std::clamp(row_at(area.bottom()), 0, rows - 1);
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const QModelIndex current = currentIndex();
    const QColor grid = QColor::fromRgba(
        static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &base, this)));
    for (int row = first; row <= last; ++row) {
        // Asked once per row, because selection is by whole rows.
        const bool selected =
            selectionModel() != nullptr && selectionModel()->isRowSelected(row, rootIndex());
        // Walks visual positions and maps each to its logical column, so moved columns paint in
        // their shown order.
        for (int visual = 0; visual < columns; ++visual) {
            const int column = header_->logicalIndex(visual);
            if (header_->isSectionHidden(column)) {
                continue;
            }
            const QModelIndex index = model()->index(row, column, rootIndex());
            QStyleOptionViewItem option = base;
            option.rect = visualRect(index);
            if (!option.rect.intersects(area)) {
                continue;
            }
            if (selected) {
                option.state |= QStyle::State_Selected;
            }
            if (index == current && hasFocus()) {
                option.state |= QStyle::State_HasFocus;
            }
            // Leaves the cell's last pixel column and row free for the grid lines drawn
            // afterwards.
            if (show_grid_) {
                option.rect.adjust(0, 0, -1, -1);
            }
            itemDelegateForIndex(index)->paint(&painter, option, index);
            // Drawn after the delegate, so the selection highlight does not cover it.
            if (visual == 0) {
                // The category stripe, seen on a selected row as well.
                const QVariant stripe = index.data(row_stripe_role);
                if (stripe.canConvert<QColor>()) {
                    painter.fillRect(
                        QRect(option.rect.left(), option.rect.top(), 5, option.rect.height()),
                        stripe.value<QColor>());
                }
            }
        }
    }
    if (show_grid_) {
        painter.setPen(grid);
        // Vertical lines stop at the last painted row, so empty space below the rows stays without
        // column lines.
        const int bottom = row_rect(last).bottom();
        for (int row = first; row <= last; ++row) {
            const int y = row_rect(row).bottom();
            painter.drawLine(area.left(), y, area.right(), y);
        }
        for (int visual = 0; visual < columns; ++visual) {
            const int column = header_->logicalIndex(visual);
            // The minus one puts the line on the pixel column that the adjust above left free.
            const int x =
                header_->sectionViewportPosition(column) + header_->sectionSize(column) - 1;
            painter.drawLine(x, area.top(), x, bottom);
        }
    }
}

QString RecordListView::cell_tooltip(const QModelIndex& index) const {
    if (!index.isValid()) {
        return {};
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    const QString row_tip = index.data(Qt::ToolTipRole).toString();
    // Two sides, each with the focus-frame margin plus one pixel.
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    // Example: text 120 px wide plus 6 px of margins in a 100 px cell counts as cut.
    const bool cut = fontMetrics().horizontalAdvance(text) + margins > visualRect(index).width();
    if (!cut) {
        // An empty result hides any tooltip that is showing.
        return row_tip;
    }
    // The cell's text comes from a message or the database, and a tooltip that might be rich
    // text is taken as HTML: it goes out as HTML that shows exactly the text.
    return Qt::convertFromPlainText(row_tip.isEmpty() ? text : text + QLatin1Char('\n') + row_tip);
}

bool RecordListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // ToolTip events are always delivered as QHelpEvent, so the cast holds.
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString tip = cell_tooltip(index);
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            // Passing the cell's rect makes the tooltip go away once the mouse leaves that cell.
            QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
        }
        // Consumed, so the base view does not show the model's ToolTipRole on its own.
        return true;
    }
    return QAbstractItemView::viewportEvent(event);
}

void RecordListView::updateGeometries() {
    const int header_height = header_->isHidden() ? 0 : header_->sizeHint().height();
    // The top margin reserves the header's strip, and the header is placed into that strip outside
    // the viewport.
    setViewportMargins(0, header_height, 0, 0);
    const QRect view = viewport()->geometry();
    header_->setGeometry(view.left(), view.top() - header_height, view.width(), header_height);

    // 300,000 rows of 20 px make 6,000,000, and with a 400 px viewport the maximum is 5,999,600.
    // When the content fits, the maximum is 0.
    const long long content = static_cast<long long>(row_count()) * row_height_;
    QScrollBar* down = verticalScrollBar();
    down->setSingleStep(row_height_);
    down->setPageStep(std::max(1, view.height()));
    down->setRange(0, static_cast<int>(std::max(0LL, content - view.height())));

    QScrollBar* across = horizontalScrollBar();
    across->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 4));
    across->setPageStep(std::max(1, view.width()));
    across->setRange(0, std::max(0, header_->length() - view.width()));
    // Set after the range, because setRange may have clamped the value.
    header_->setOffset(across->value());
    QAbstractItemView::updateGeometries();
}

void RecordListView::scrollContentsBy(int dx, int dy) {
    // The header is not part of the viewport, so it follows through its offset.
    header_->setOffset(horizontalScrollBar()->value());
    // Shifts the pixels already painted and repaints only the exposed strip.
    viewport()->scroll(dx, dy);
}

// Appending costs the same whatever the rows before: the scroll range grows by the new rows,
// and only rows in sight are repainted.
void RecordListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    // Grows the scroll range by the new rows.
    updateGeometries();
    const QRect first = row_rect(start);
    // Rows that land below the viewport need no repaint; otherwise everything from the first new
    // row down is repainted, because those rows shift.
    if (first.top() < viewport()->height()) {
        viewport()->update(
            QRect(0, std::max(0, first.top()), viewport()->width(), viewport()->height()));
    }
}

void RecordListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // The whole viewport is repainted because the rows below shift; the scroll range is corrected
    // afterwards by the rowsRemoved connection.
    viewport()->update();
}

void RecordListView::reset() {
    QAbstractItemView::reset();
    // After a reset the row count may be anything, so the range and the picture are redone.
    updateGeometries();
    viewport()->update();
}

} // namespace vantor
