/*
 * Keeps the day's listed swipes as rows in id order, each holding its twenty message-line texts
 * packed into one heap block, with the operator's marks held apart in a map keyed by id.
 * StoredSwipe packs a SwipeRecord on construction and unpacks it through field() and record().
 * DayRecords hands out ids that only grow, so a row is found by binary search. replace() rebuilds
 * the whole list after a load and carries the marks over by ID number and swipe time.
 */
#include "app/desk/day_records.h"

#include "record/message_line.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace vantor {
namespace {

constexpr std::size_t field_count = message_field_count;
constexpr std::size_t ends_bytes = field_count * sizeof(std::uint32_t);

// Reads the end offset of field `index` from the table at the head of the block; memcpy reads the
// stored bytes without treating the char array as a uint32 array.
std::uint32_t end_of(const char* block, std::size_t index) {
    std::uint32_t end = 0;
    std::memcpy(&end, block + index * sizeof end, sizeof end);
    return end;
}

} // namespace

// Ends are cumulative: for fields "ab", "" and "c" the table holds 2, 2, 3, and the text area
// holds "abc" right after the table.
StoredSwipe::StoredSwipe(const SwipeRecord& record) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < field_count; ++i) {
        total += message_field(record, i).size();
    }
    block_ = std::make_unique<char[]>(ends_bytes + total);
    std::uint32_t end = 0;
    for (std::size_t i = 0; i < field_count; ++i) {
        const std::string& text = message_field(record, i);
        std::memcpy(block_.get() + ends_bytes + end, text.data(), text.size());
        end += static_cast<std::uint32_t>(text.size());
        // Each field's end is stored only after its bytes are copied, so the table always gives
        // the running total up to that field.
        std::memcpy(block_.get() + i * sizeof end, &end, sizeof end);
    }
}

// block_ starts empty here, so the assignment below either copies the other block or leaves this
// one empty.
StoredSwipe::StoredSwipe(const StoredSwipe& other) {
    *this = other;
}

StoredSwipe& StoredSwipe::operator=(const StoredSwipe& other) {
    if (this != &other) {
        if (!other.block_) {
            block_.reset();
        } else {
            const std::size_t bytes = other.size();
            block_ = std::make_unique<char[]>(bytes);
            std::memcpy(block_.get(), other.block_.get(), bytes);
        }
    }
    return *this;
}

std::size_t StoredSwipe::size() const {
    // The last end is the total of all text bytes, so the block's size needs no separate field; a
    // default-constructed swipe has no block and counts 0.
    return block_ ? ends_bytes + end_of(block_.get(), field_count - 1) : 0;
}

std::size_t StoredSwipe::heap_bytes() const {
    return size();
}

std::string_view StoredSwipe::field(std::size_t index) const {
    // With no block or an index past the last field, the result is an empty view, the same as an
    // empty field.
    if (!block_ || index >= field_count) {
        return {};
    }
    // Field 0 begins at offset 0; every later field begins where the one before it ends.
    const std::uint32_t begin = index == 0 ? 0 : end_of(block_.get(), index - 1);
    const std::uint32_t end = end_of(block_.get(), index);
    return std::string_view(block_.get() + ends_bytes + begin, end - begin);
}

SwipeRecord StoredSwipe::record() const {
    SwipeRecord record;
    for (std::size_t i = 0; i < field_count; ++i) {
        message_field(record, i).assign(field(i));
    }
    return record;
}

std::string_view list_cell_view(const StoredSwipe& swipe, int column) {
    switch (column) {
    case 0:
        return swipe.swipe_time();
    case 1:
        return swipe.device();
    case 2:
        // A swipe with no name shows its ID number in this column.
        return swipe.name().empty() ? swipe.id_number() : swipe.name();
    case 3:
        return swipe.field(2);
    case 4:
        return swipe.field(3);
    case 5:
        return swipe.verify_result();
    default:
        return {};
    }
}

// The binary search is valid only because append() gives ids from next_id_++ and clear() and
// replace() never lower next_id_, so rows stay sorted by id.
std::optional<std::size_t> DayRecords::row_of(RecordId id) const {
    const auto found =
        std::lower_bound(rows_.begin(), rows_.end(), id,
                         [](const ListedSwipe& row, RecordId wanted) { return row.id < wanted; });
    if (found == rows_.end() || found->id != id) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - rows_.begin());
}

const ListedSwipe* DayRecords::find(RecordId id) const {
    const auto row = row_of(id);
    return row ? &rows_[*row] : nullptr;
}

RecordId DayRecords::append(const SwipeRecord& record, RowCategory category) {
    const RecordId id = next_id_++;
    rows_.push_back(ListedSwipe{id, StoredSwipe(record), category});
    return id;
}

void DayRecords::replace(const std::vector<SwipeRecord>& records,
                         const std::set<std::string>& roles) {
    // The marks follow their swipe into the new list.
    std::map<std::pair<std::string, std::string>, SwipeMarks> kept;
    // Marks of ids that are no longer listed are not found here and are dropped.
    for (const auto& [id, marks] : marks_) {
        if (const ListedSwipe* row = find(id)) {
            kept[{std::string(row->swipe.id_number()), std::string(row->swipe.swipe_time())}] =
                marks;
        }
    }
    rows_.clear();
    marks_.clear();
    rows_.reserve(records.size());
    for (const SwipeRecord& record : records) {
        const RecordId id = append(record, row_category(record.verify_result, roles));
        // Every new row with the same ID number and swipe time gets a copy of the kept marks.
        const auto found = kept.find({record.id_number, record.swipe_time});
        if (found != kept.end()) {
            marks_[id] = found->second;
        }
    }
}

void DayRecords::clear() {
    rows_.clear();
    marks_.clear();
}

const SwipeMarks* DayRecords::marks(RecordId id) const {
    const auto found = marks_.find(id);
    return found == marks_.end() ? nullptr : &found->second;
}

// The first call for an id creates an empty SwipeMarks entry.
SwipeMarks& DayRecords::mark(RecordId id) {
    return marks_[id];
}

std::vector<RecordId> DayRecords::ids_of(std::string_view id_number,
                                         std::string_view swipe_time) const {
    std::vector<RecordId> ids;
    // A linear scan in row order, so the ids come back oldest first.
    for (const ListedSwipe& row : rows_) {
        if (row.swipe.id_number() == id_number && row.swipe.swipe_time() == swipe_time) {
            ids.push_back(row.id);
        }
    }
    return ids;
}

} // namespace vantor
