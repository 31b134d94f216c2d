#pragma once
// The table model through which the list control shows the desk's swipes of the day.
//
// The model holds no records: the desk's DayRecords does (app/desk/day_records.h), and the model
// is told when a row was appended (one beginInsertRows: the cost of a swipe does not grow with
// the list), when the rows were replaced or emptied (a reset), and when a row's marks changed.
// Cell texts are the swipes' GBK texts converted for display when a view asks for them, shown as
// plain text.  Each row's category (app/display.h) gives its colour, its stripe and its tooltip.
// Qt Core, and Qt Gui for the colours.  User-interface thread only.

#include "app/desk/day_records.h"
#include "app/display.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <string>

namespace vantor {

// The colour of a row's category stripe (a QColor; none for a plain row).
inline constexpr int row_stripe_role = Qt::UserRole + 1;

class RecentRecordsModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    // Shows `records`, which must outlive the model.
    explicit RecentRecordsModel(const DayRecords& records, QObject* parent = nullptr);

    std::size_t size() const { return records_.size(); }
    RecordId id(int row) const;
    // The row of `id`, or -1 when it is not listed.
    int row_of(RecordId id) const;
    // A whole record of the row (a copy).
    SwipeRecord record(int row) const;
    RowCategory category(int row) const;
    // The memo the database confirmed for the row in this run (empty: none).
    std::string memo(int row) const;

    // What the desk did to its records.
    void row_appended();
    void rows_reset();
    void row_changed(RecordId id);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    const DayRecords& records_;
    int rows_ = 0; // the rows the view has been told of
};

// The list narrowed to the rows whose name, ID number, device or verification result holds the
// operator's search text (gbk_contains_text: whole characters, ASCII in any case).  Used only
// while a search is typed, so that the list without one costs nothing more per swipe.
class RecordFilterModel final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    RecordFilterModel(const DayRecords& records, RecentRecordsModel* source,
                      QObject* parent = nullptr);
    void set_pattern(const std::string& gbk_pattern);
    const std::string& pattern() const { return pattern_; }

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    const DayRecords& records_;
    std::string pattern_;
};

} // namespace vantor
