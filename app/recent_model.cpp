#include "app/recent_model.h"

#include "app/display.h"
#include "platform/codepage.h"
#include "utility/text.h"

#include <QColor>

namespace vantor {
namespace {

QString shown(const std::string& gbk_text) {
    const std::string utf8 = gbk_to_utf8(gbk_text);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

} // namespace

RecentRecordsModel::RecentRecordsModel(QObject* parent) : QAbstractTableModel(parent) {}

void RecentRecordsModel::append(const SwipeRecord& record) {
    const int row = static_cast<int>(records_.size());
    beginInsertRows(QModelIndex(), row, row);
    records_.push_back(record);
    categories_.push_back(row_category(record.verify_result, roles_));
    endInsertRows();
}

void RecentRecordsModel::replace(std::vector<SwipeRecord> records) {
    beginResetModel();
    memos_.clear();
    records_ = std::move(records);
    categories_.clear();
    categories_.reserve(records_.size());
    for (const SwipeRecord& record : records_) {
        categories_.push_back(row_category(record.verify_result, roles_));
    }
    endResetModel();
}

void RecentRecordsModel::clear() {
    replace({});
}

void RecentRecordsModel::note_memo(const std::string& id_number, const std::string& swipe_time,
                                   const std::string& memo) {
    for (int row = static_cast<int>(records_.size()) - 1; row >= 0; --row) {
        const SwipeRecord& r = records_[static_cast<std::size_t>(row)];
        if (r.id_number == id_number && r.swipe_time == swipe_time) {
            memos_[row] = memo;
        }
    }
}

void RecentRecordsModel::note_door_opened(const std::string& id_number,
                                          const std::string& swipe_time) {
    for (int row = static_cast<int>(records_.size()) - 1; row >= 0; --row) {
        SwipeRecord& r = records_[static_cast<std::size_t>(row)];
        if (r.id_number == id_number && r.swipe_time == swipe_time) {
            r.door_state.assign(1, '2'); // (assigning "2" trips a false GCC 12 -Wrestrict)
        }
    }
}

std::string RecentRecordsModel::memo(int row) const {
    const auto found = memos_.find(row);
    return found == memos_.end() ? std::string() : found->second;
}

int RecentRecordsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int RecentRecordsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : list_column_count;
}

QVariant RecentRecordsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= records_.size()) {
        return {};
    }
    const auto row = static_cast<std::size_t>(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return shown(list_cell_text(records_[row], index.column()));
    case Qt::BackgroundRole:
        if (const int rgb = row_background(categories_[row]); rgb >= 0) {
            return QColor(QRgb(static_cast<unsigned>(rgb)));
        }
        return {};
    case row_stripe_role:
        if (const int rgb = row_stripe(categories_[row]); rgb >= 0) {
            return QColor(QRgb(static_cast<unsigned>(rgb)));
        }
        return {};
    case Qt::ToolTipRole:
        return shown(gbk("类别：") + row_category_name(categories_[row]));
    default:
        return {};
    }
}

QVariant RecentRecordsModel::headerData(int section, Qt::Orientation orientation, int role) const {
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
        return shown(row_legend());
    }
    return {};
}

RecordFilterModel::RecordFilterModel(RecentRecordsModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source) {
    setSourceModel(source);
    setDynamicSortFilter(true);
}

void RecordFilterModel::set_pattern(const std::string& gbk_pattern) {
    if (gbk_pattern == pattern_) {
        return;
    }
    pattern_ = gbk_pattern;
    invalidateFilter();
}

bool RecordFilterModel::filterAcceptsRow(int source_row,
                                         const QModelIndex& /*source_parent*/) const {
    const SwipeRecord& record = source_->record(source_row);
    for (const std::string* field :
         {&record.name, &record.id_number, &record.device, &record.verify_result}) {
        if (gbk_contains_text(*field, pattern_)) {
            return true;
        }
    }
    return false;
}

} // namespace vantor
