#pragma once
// One row of the monitor's loadstr, read as the monitor reads it: twelve texts into a
// SwipeRecord, then the photo as a long column, counted here rather than written to a file.

#include "record/swipe_record.h"

namespace vantor {

class DbStream;

namespace admin {

struct LoadRow {
    SwipeRecord record;
    long long photo_bytes = 0;
};

// Reads the current row of `stream` (a loadstr opened in long-column mode).  Throws DbException.
LoadRow read_load_row(DbStream& stream);

} // namespace admin
} // namespace vantor
