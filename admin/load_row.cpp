/*
 * Reads one loadstr row: the twelve texts in field order 0 to 11, then the photo's long column
 * chunk by chunk, keeping only the summed length.
 */
#include "admin/load_row.h"

#include "db/stream.h"

namespace vantor::admin {

LoadRow read_load_row(DbStream& stream) {
    LoadRow row;
    for (std::size_t k = 0; k < 12; ++k) {
        stream >> message_field(row.record, k);
    }
    DbLobReader reader;
    stream >> reader;
    while (!reader.eof()) {
        DbChunk chunk;
        reader >> chunk;
        row.photo_bytes += static_cast<long long>(chunk.length());
    }
    return row;
}

} // namespace vantor::admin
