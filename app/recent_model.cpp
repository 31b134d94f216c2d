/*
 * Implements the list's table model over the desk's DayRecords, and a filter proxy for searching.
 * The model keeps its own row count, rows_: records past rows_ exist but are not shown until
 * row_appended or rows_reset tells the view, so id, row_of and data check against rows_ rather
 * than the records' size. Cell texts are converted from GBK when a view asks, and colours come
 * from the row's category, where a negative value means no colour. The proxy reads the records
 * directly by source row and matches its pattern against four text fields.
 */
#include "app/recent_model.h"

#include "app/display.h"
#include "platform/codepage.h"
#include "record/message_line.h"
#include "utility/text.h"

#include <QColor>

namespace vantor {
namespace {

QString shown(std::string_view gbk_text) {
    const std::string utf8 = gbk_to_utf8(std::string(gbk_text));
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

} // namespace

RecentRecordsModel::RecentRecordsModel(const DayRecords& records, QObject* parent)
    : QAbstractTableModel(parent), records_(records), rows_(static_cast<int>(records.size())) {}

RecordId RecentRecordsModel::id(int row) const {
    // Rows outside the shown range, negative or not yet announced, give no_record.
    return row >= 0 && row < rows_ ? records_.at(static_cast<std::size_t>(row)).id : no_record;
}

int RecentRecordsModel::row_of(RecordId id) const {
    const auto row = records_.row_of(id);
    // A record already in DayRecords but past rows_, appended and not yet announced, counts as not
    // listed: -1.
    return row && static_cast<int>(*row) < rows_ ? static_cast<int>(*row) : -1;
}

SwipeRecord RecentRecordsModel::record(int row) const {
    // `row` must lie within the records, since at() is called without the range check that id()
    // makes.
    return records_.at(static_cast<std::size_t>(row)).swipe.record();
}

RowCategory RecentRecordsModel::category(int row) const {
    return records_.at(static_cast<std::size_t>(row)).category;
}

std::string RecentRecordsModel::memo(int row) const {
    const SwipeMarks* marks = records_.marks(id(row));
    // Only a memo the database has saved is shown; a memo in any other state gives the empty text.
    return marks != nullptr && marks->memo_state == SwipeMarks::Memo::saved ? marks->memo
                                                                            : std::string();
}

void RecentRecordsModel::row_appended() {
    const int size = static_cast<int>(records_.size());
    // Several rows appended between calls are announced as one insert: with rows_ at 10 and size
    // 12, rows 10 to 11 are inserted.
    if (size <= rows_) {
        return;
    }
    beginInsertRows(QModelIndex(), rows_, size - 1);
    rows_ = size;
    endInsertRows();
}

void RecentRecordsModel::rows_reset() {
    // A reset drops everything the view knew, so it covers both replacement and emptying; rows_ is
    // resynchronised between the begin and the end.
    beginResetModel();
    rows_ = static_cast<int>(records_.size());
    endResetModel();
}

void RecentRecordsModel::row_changed(RecordId id) {
    const int row = row_of(id);
    // A row not yet listed emits nothing; otherwise the whole row, across every list column, is
    // repainted.
    if (row >= 0) {
        emit dataChanged(index(row, 0), index(row, list_column_count - 1));
    }
}

int RecentRecordsModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: only the invisible root has children.
    return parent.isValid() ? 0 : rows_;
}

int RecentRecordsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : list_column_count;
}

QVariant RecentRecordsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_) {
        return {};
    }
    const ListedSwipe& row = records_.at(static_cast<std::size_t>(index.row()));
    switch (role) {
    case Qt::DisplayRole:
        return shown(list_cell_view(row.swipe, index.column()));
    case Qt::BackgroundRole:
        // QColor(QRgb) ignores the alpha byte, so the colour is always opaque.
        if (const int rgb = row_background(row.category); rgb >= 0) {
            return QColor(QRgb(static_cast<unsigned>(rgb)));
        }
        return {};
    case row_stripe_role:
        if (const int rgb = row_stripe(row.category); rgb >= 0) {
            return QColor(QRgb(static_cast<unsigned>(rgb)));
        }
        return {};
    case Qt::ToolTipRole:
        return shown(gbk("类别：") + row_category_name(row.category));
    default:
        return {};
    }
}

QVariant RecentRecordsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal headers within the column range carry data.
    if (orientation != Qt::Horizontal || section < 0 || section >= list_column_count) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return shown(list_columns()[static_cast<std::size_t>(section)].caption);
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role == Qt::ToolTipRole) {
        // Every column's header tooltip is the same row_legend text.
        return shown(row_legend());
    }
    return {};
}

RecordFilterModel::RecordFilterModel(const DayRecords& records, RecentRecordsModel* source,
                                     QObject* parent)
    : QSortFilterProxyModel(parent), records_(records) {
    setSourceModel(source);
    // Dynamic filtering makes the proxy re-filter rows as the source announces inserts and
    // changes, so new swipes are checked against the pattern without a call here.
    setDynamicSortFilter(true);
}

void RecordFilterModel::set_pattern(const std::string& gbk_pattern) {
    // An unchanged pattern skips the refilter over all rows.
    if (gbk_pattern == pattern_) {
        return;
    }
    pattern_ = gbk_pattern;
    invalidateFilter();
}

bool RecordFilterModel::filterAcceptsRow(int source_row,
                                         const QModelIndex& /*source_parent*/) const {
    if (source_row < 0 || static_cast<std::size_t>(source_row) >= records_.size()) {
        return false;
    }
    const StoredSwipe& swipe = records_.at(static_cast<std::size_t>(source_row)).swipe;
    // A match in any one of the four fields is enough to accept the row.
    for (const std::string_view field :
         {swipe.name(), swipe.id_number(), swipe.device(), swipe.verify_result()}) {
        if (gbk_contains_text(field, pattern_)) {
            return true;
        }
    }
    return false;
}

} // namespace vantor
