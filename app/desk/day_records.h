#pragma once
// The swipes the desk lists today, each under an id of its own that never changes and is never
// given again in this run: what the operator chose, pressed or was asked about is found by its
// id, never by a row number that an arriving swipe or a reload can move.
//
// A listed swipe keeps the twenty texts of the message line (everything a record shows) in one
// block of memory, and the operator's marks (a memo saved or waiting, a door opened by hand)
// beside the few rows that have them: a day of three hundred thousand swipes stays small.
// Rows are ordered as listed; ids grow with the rows, so a row is found by a binary search.
// Texts are GBK.  No Qt; one thread (the desk's).

#include "app/display.h"
#include "record/swipe_record.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantor {

using RecordId = std::uint64_t;
inline constexpr RecordId no_record = 0;

// The twenty message-line texts of a record, in one allocation: the ends of the fields, then
// their bytes.
class StoredSwipe {
public:
    StoredSwipe() = default;
    explicit StoredSwipe(const SwipeRecord& record);
    StoredSwipe(const StoredSwipe& other);
    StoredSwipe& operator=(const StoredSwipe& other);
    StoredSwipe(StoredSwipe&&) noexcept = default;
    StoredSwipe& operator=(StoredSwipe&&) noexcept = default;

    // Field `index` of the message line (0 swipe_time ... 19 aux_19; message_field_name()).
    std::string_view field(std::size_t index) const;
    std::string_view swipe_time() const { return field(0); }
    std::string_view name() const { return field(1); }
    std::string_view id_number() const { return field(6); }
    std::string_view device() const { return field(10); }
    std::string_view verify_result() const { return field(11); }
    // A whole record again, for the details, the alert and the exports.
    SwipeRecord record() const;
    // Bytes held on the heap (for the memory figures).
    std::size_t heap_bytes() const;

private:
    std::size_t size() const;
    std::unique_ptr<char[]> block_;
};

// Column `column` of the list for a stored swipe, as list_cell_text() gives it for a record.
std::string_view list_cell_view(const StoredSwipe& swipe, int column);

// What the operator did to a listed swipe in this run.
struct SwipeMarks {
    enum class Memo { none, waiting, saved, failed };
    Memo memo_state = Memo::none;
    std::string memo;   // the memo saved or waiting to be saved (GBK)
    std::string reason; // why the memo was not saved (failed)
    bool door_opened = false;
};

struct ListedSwipe {
    RecordId id = no_record;
    StoredSwipe swipe;
    RowCategory category = RowCategory::other;
};

class DayRecords {
public:
    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const ListedSwipe& at(std::size_t row) const { return rows_.at(row); }
    const ListedSwipe& back() const { return rows_.back(); }
    // The row of `id`, when it is still listed.
    std::optional<std::size_t> row_of(RecordId id) const;
    const ListedSwipe* find(RecordId id) const;

    // Lists `record` as the last row under a new id.
    RecordId append(const SwipeRecord& record, RowCategory category);
    // Lists `records` instead of everything listed (a database load), each under a new id.  The
    // marks of a swipe listed before (the same ID number at the same time) go with it.
    void replace(const std::vector<SwipeRecord>& records, const std::set<std::string>& roles);
    void clear();

    // The marks of `id` (nullptr: none).
    const SwipeMarks* marks(RecordId id) const;
    SwipeMarks& mark(RecordId id);
    // The ids listed for the swipe of `id_number` at `swipe_time`, oldest first.
    std::vector<RecordId> ids_of(std::string_view id_number, std::string_view swipe_time) const;

    // The next id append() will give.
    RecordId next_id() const { return next_id_; }

private:
    std::vector<ListedSwipe> rows_;
    std::unordered_map<RecordId, SwipeMarks> marks_;
    RecordId next_id_ = 1;
};

} // namespace vantor
