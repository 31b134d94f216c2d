#pragma once
// The window's list of recent records, and the table model the list control shows it through.
//
// The model owns the records (oldest first, no size limit).  Showing a swipe appends one row
// (beginInsertRows), so its cost does not grow with the length of the list; a database load
// replaces the whole list and a clear empties it (both reset the model).  Cell texts are the
// records' GBK texts converted for display when a view asks for them.  Each row also carries
// its category (app/display.h), worked out when it is added with the special roles set last:
// the background role gives its colour and the tooltip role its name.  Qt Core only.
// User-interface thread only.

#include "app/display.h"
#include "record/swipe_record.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vantor {

// The colour of a row's category stripe (a QColor; none for a plain row).
inline constexpr int row_stripe_role = Qt::UserRole + 1;

class RecentRecordsModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RecentRecordsModel(QObject* parent = nullptr);

    const std::vector<SwipeRecord>& records() const { return records_; }
    const SwipeRecord& record(int row) const { return records_.at(static_cast<std::size_t>(row)); }
    RowCategory category(int row) const { return categories_.at(static_cast<std::size_t>(row)); }
    std::size_t size() const { return records_.size(); }

    // What the operator did to a listed swipe (the rows of `id_number` at `swipe_time`): its
    // memo saved, its door opened by hand ("2").  The evidence export carries them.
    void note_memo(const std::string& id_number, const std::string& swipe_time,
                   const std::string& memo);
    void note_door_opened(const std::string& id_number, const std::string& swipe_time);
    // The memo saved for a row in this run (empty: none).
    std::string memo(int row) const;

    // The special roles rows added from now on are tested against.
    void set_special_roles(std::set<std::string> roles) { roles_ = std::move(roles); }

    // Appends a copy of `record` as the last row.
    void append(const SwipeRecord& record);
    // Replaces every row (a database load).
    void replace(std::vector<SwipeRecord> records);
    void clear();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::vector<SwipeRecord> records_;
    std::vector<RowCategory> categories_;
    std::map<int, std::string> memos_; // by row; few rows have one
    std::set<std::string> roles_;
};

// The list narrowed to the rows whose name, ID number, device or verification result holds the
// operator's search text (gbk_contains_text: whole characters, ASCII in any case).  Used only
// while a search is typed, so that the list without one costs nothing more per swipe.
class RecordFilterModel final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit RecordFilterModel(RecentRecordsModel* source, QObject* parent = nullptr);
    void set_pattern(const std::string& gbk_pattern);
    const std::string& pattern() const { return pattern_; }

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    RecentRecordsModel* source_;
    std::string pattern_;
};

} // namespace vantor
