#include "db/records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "db/connection.h"
#include "db/db_exception.h"
#include "db/pool.h"
#include "db/stream.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/files.h"
#include "utility/clock.h"
#include "utility/config.h"
#include "utility/log.h"
#include "utility/text.h"

namespace vantor {
namespace {

DbMessageSink* message_sink = nullptr;
std::optional<int> parse_image;
std::optional<int> save_type;

// The photo file name is built in a buffer of this size (terminating zero included).
constexpr std::size_t photo_name_buffer = 128;
// Longest file name the file systems the program runs on take, in bytes.
constexpr std::size_t file_name_limit = 255;

void console(const std::string& text) {
    console_write(stdout, text);
    if (text.empty() || text.back() != '\n') {
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

void no_connection() {
    if (message_sink != nullptr) {
        message_sink->show_message(gbk("打开数据库失败或者连接已用完！"));
    }
    console("ERROR: failed to get connection");
}

// A row's long column as the photo's source.
class LobPhotoSource final : public DbPhotoSource {
public:
    explicit LobPhotoSource(DbLobReader& reader) : reader_(reader) {}
    void next(DbChunk& chunk) override { reader_ >> chunk; }
    bool eof() const override { return reader_.eof(); }

private:
    DbLobReader& reader_;
};

void store_photo(const std::string& id_number, DbLobReader& reader) {
    if (!parse_image) {
        parse_image = working_config_int("data", "parse-image", 1);
    }
    LobPhotoSource source(reader);
    store_row_photo(id_number, *parse_image != 0, source);
}

// One try of a load; the rows go to `list` as they come.  Returns the exception report, empty
// on success; `lost` tells whether the link to the database was lost.
std::string load_once(DbConnection& connection, const std::string& loadstr,
                      std::vector<SwipeRecord>& list, const std::string& start,
                      const std::string& end, const std::string& extra1,
                      const std::string& extra2) {
    try {
        DbStream stream;
        stream.set_lob_mode(true);
        stream.set_commit_after_execute(false);
        stream.open(1, loadstr, connection);
        stream << start << end << extra1 << extra2;
        while (!stream.eof()) {
            SwipeRecord record;
            for (std::size_t k = 0; k < 12; ++k) {
                stream >> message_field(record, k);
            }
            DbLobReader reader;
            stream >> reader;
            store_photo(record.id_number, reader);
            list.push_back(record);
        }
        stream.close();
        // Committed here rather than at hand-back, so that a failing commit is reported and
        // rolled back like any other failure of the load.
        connection.commit();
        return {};
    } catch (...) {
        return db_current_exception_report(__FILE_NAME__, __LINE__);
    }
}

std::string update_once(DbConnection& connection, const std::string& sql, const std::string& value,
                        const std::string& id_number, const std::string& swipe_time, bool& executed,
                        long long& rows) {
    executed = false;
    rows = -1;
    try {
        DbStream stream;
        stream.set_lob_mode(true);
        stream.set_commit_after_execute(false);
        stream.open(1, sql, connection);
        stream << value << id_number << swipe_time;
        rows = stream.is_query() ? -1 : stream.rows_affected();
        stream.close();
        executed = true;
        connection.commit();
        return {};
    } catch (...) {
        return db_current_exception_report(__FILE_NAME__, __LINE__);
    }
}

// A statement whose placeholders do not take the inputs one for one would spread them over rows
// (or never run): said before anything is written.
void check_inputs(const DbStream& stream, std::size_t given) {
    const std::size_t declared = stream.variables().size();
    if (declared != given) {
        throw DbException(
            format_text("The statement declares %zu placeholders; the call gives %zu inputs",
                        declared, given),
            "", 0, stream.sql(), "");
    }
}

// Opens `sql` on the stream and writes the inputs, one a placeholder.
void open_with_inputs(DbStream& stream, DbConnection& connection, const std::string& sql,
                      const std::vector<std::string>& inputs) {
    stream.set_lob_mode(true);
    stream.set_commit_after_execute(false);
    stream.open(1, sql, connection);
    check_inputs(stream, inputs.size());
    for (const std::string& input : inputs) {
        stream << input;
    }
}

void quiet_failure(const char* what, const std::string& report) {
    log_write_entry((gbk("错误：") + what + ": %s").c_str(), report);
}

// One quiet operation: a loan of database_index(), `once` on it (the exception report, empty on
// success; `once` commits itself), the hand-back with commit or rollback, and one more try on a
// fresh logon when the link was lost and `repeatable()` says nothing had taken effect.
DbOutcome run_quietly(const std::string& sql, const std::function<std::string(DbConnection&)>& once,
                      const std::function<bool()>& repeatable) {
    DbOutcome result;
    if (sql.empty()) {
        result.kind = DbOutcome::Kind::skipped;
        return result;
    }
    for (int attempt = 0;; ++attempt) {
        DbConnection* connection = db_get_conn(database_index(), __FILE_NAME__, __LINE__);
        if (connection == nullptr) {
            result.kind = DbOutcome::Kind::no_connection;
            quiet_failure("no connection", sql);
            return result;
        }
        const std::string report = once(*connection);
        const bool lost = !report.empty() && connection->broken();
        db_release_conn(connection, report.empty());
        if (report.empty()) {
            return result;
        }
        if (lost && attempt == 0 && repeatable()) {
            log_write_entry(gbk("错误：%s").c_str(), report);
            continue;
        }
        result.kind = DbOutcome::Kind::failed;
        result.reason = report;
        quiet_failure("statement", report);
        return result;
    }
}

} // namespace

void set_db_message_sink(DbMessageSink* sink) {
    message_sink = sink;
}

DbMessageSink* db_message_sink() {
    return message_sink;
}

DbStatements read_db_statements() {
    DbStatements statements;
    statements.loadstr = db_config_string(application_id(), "loadstr");
    statements.updatememo = db_config_string(application_id(), "updatememo");
    statements.updatestate = db_config_string(application_id(), "updatestate");
    statements.personstr = db_config_string(application_id(), "personstr");
    statements.insertalert = db_config_string(application_id(), "insertalert");
    statements.loadalerts = db_config_string(application_id(), "loadalerts");
    statements.ackalert = db_config_string(application_id(), "ackalert");
    return statements;
}

void db_load_records(const std::string& loadstr, std::vector<SwipeRecord>& list,
                     const std::string& start, const std::string& end, const std::string& extra1,
                     const std::string& extra2, DbOutcome* outcome) {
    DbOutcome ignored;
    DbOutcome& result = outcome != nullptr ? *outcome : ignored;
    result = DbOutcome{};
    for (int attempt = 0;; ++attempt) {
        DbConnection* connection = db_get_conn(database_index(), __FILE_NAME__, __LINE__);
        if (connection == nullptr) {
            result.kind = DbOutcome::Kind::no_connection;
            no_connection();
            return;
        }
        const std::size_t before = list.size();
        const std::string report =
            load_once(*connection, loadstr, list, start, end, extra1, extra2);
        const bool lost = !report.empty() && connection->broken();
        db_release_conn(connection, report.empty());
        if (report.empty()) {
            return;
        }
        if (lost && attempt == 0 && list.size() == before) {
            // The server went away under the pooled session (a restart): the next loan logs on
            // afresh, and nothing was delivered that a second run would repeat.
            log_write_entry(gbk("错误：%s").c_str(), report);
            continue;
        }
        result.kind = DbOutcome::Kind::failed;
        result.reason = report;
        console("ERROR:" + report);
        return;
    }
}

int db_exec_update(const std::string& sql, const std::string& value, const std::string& id_number,
                   const std::string& swipe_time, DbOutcome* outcome) {
    DbOutcome ignored;
    DbOutcome& result = outcome != nullptr ? *outcome : ignored;
    result = DbOutcome{};
    if (sql.empty()) {
        result.kind = DbOutcome::Kind::skipped;
        return -1;
    }
    for (int attempt = 0;; ++attempt) {
        DbConnection* connection = db_get_conn(database_index(), __FILE_NAME__, __LINE__);
        if (connection == nullptr) {
            result.kind = DbOutcome::Kind::no_connection;
            no_connection();
            return 0;
        }
        bool executed = false;
        long long rows = -1;
        const std::string report =
            update_once(*connection, sql, value, id_number, swipe_time, executed, rows);
        const bool lost = !report.empty() && connection->broken();
        db_release_conn(connection, report.empty());
        if (report.empty()) {
            result.rows = rows;
            return 0;
        }
        // Run again only when the link broke before the commit was asked for: the lost
        // session's transaction never took effect.
        if (lost && attempt == 0 && !executed) {
            log_write_entry(gbk("错误：%s").c_str(), report);
            continue;
        }
        result.kind = DbOutcome::Kind::failed;
        result.reason = report;
        console("ERROR:" + report);
        return -255;
    }
}

int db_save_memo(const std::string& updatememo, const std::string& memo,
                 const std::string& id_number, const std::string& swipe_time, DbOutcome* outcome) {
    if (!save_type) {
        save_type = working_config_int("common", "save-type", 1);
    }
    if (*save_type == 0) {
        if (outcome != nullptr) {
            *outcome = DbOutcome{DbOutcome::Kind::skipped, {}};
        }
        return 0;
    }
    return db_exec_update(updatememo, memo, id_number, swipe_time, outcome);
}

DbOutcome db_run_statement(const std::string& sql, const std::vector<std::string>& inputs) {
    bool executed = false;
    return run_quietly(
        sql,
        [&](DbConnection& connection) -> std::string {
            executed = false;
            try {
                DbStream stream;
                open_with_inputs(stream, connection, sql, inputs);
                stream.close();
                executed = true;
                connection.commit();
                return {};
            } catch (...) {
                return db_current_exception_report(__FILE_NAME__, __LINE__);
            }
        },
        // The lost session's transaction never took effect when the commit was not asked for.
        [&] { return !executed; });
}

void db_query_texts(const std::string& sql, const std::vector<std::string>& inputs,
                    std::size_t columns, std::size_t limit,
                    const std::function<void(std::vector<std::string>&)>& row, DbOutcome* outcome) {
    std::size_t delivered = 0;
    const DbOutcome result = run_quietly(
        sql,
        [&](DbConnection& connection) -> std::string {
            try {
                DbStream stream;
                open_with_inputs(stream, connection, sql, inputs);
                // The stream reads the columns of all rows as one sequence: a select list of
                // another length would shift every row after the first.
                const std::size_t returned = stream.is_query() ? stream.columns().size() : 0;
                if (returned != columns) {
                    throw DbException(
                        format_text("The query returns %zu columns; the call reads %zu", returned,
                                    columns),
                        "", 0, sql, "");
                }
                std::vector<std::string> texts(columns);
                while (delivered < limit && !stream.eof()) {
                    for (std::string& text : texts) {
                        stream >> text;
                    }
                    ++delivered;
                    row(texts);
                }
                stream.close();
                connection.commit();
                return {};
            } catch (...) {
                return db_current_exception_report(__FILE_NAME__, __LINE__);
            }
        },
        // Nothing handed out yet: a second run repeats nothing.
        [&] { return delivered == 0; });
    if (outcome != nullptr) {
        *outcome = result;
    }
}

void db_load_person(const std::string& personstr, const std::string& id_number, std::size_t limit,
                    std::vector<PersonSwipe>& out, DbOutcome* outcome) {
    db_query_texts(
        personstr, {id_number}, 5, limit,
        [&out](std::vector<std::string>& texts) {
            out.push_back({std::move(texts[0]), std::move(texts[1]), std::move(texts[2]),
                           std::move(texts[3]), std::move(texts[4])});
        },
        outcome);
}

DbSpan recent_span(std::time_t now, const std::tm& last_day) {
    return DbSpan{format_time("%Y-%m-%d %H:%M:%S", local_time(now - 60)),
                  format_time("%Y-%m-%d 23:59:59", last_day)};
}

DbSpan date_span(const std::tm& first_day, const std::tm& last_day) {
    return DbSpan{format_time("%Y-%m-%d 00:00:00", first_day),
                  format_time("%Y-%m-%d 23:59:59", last_day)};
}

std::string record_count_text(std::size_t count) {
    return format_text(gbk("共有%d条记录，选中记录查看详细信息，双击记录打开头像原文件").c_str(),
                       static_cast<int>(count));
}

void store_row_photo(const std::string& id_number, bool parse_image, DbPhotoSource& source) {
    const std::string name = photo_file_name(id_number, parse_image ? "bmp" : "wlt");
    if (name.empty()) {
        return; // no fit file name: the photo is not read
    }
    // The first chunk decides whether there is a photo at all: a row without one (NULL or empty)
    // must not replace a photo already on disk with an empty file.
    auto chunk = std::make_unique<DbChunk>(DbChunk::default_capacity);
    source.next(*chunk);
    if (chunk->length() == 0 && source.eof()) {
        return;
    }
    // Written aside and renamed into place once whole: the store is shared with the service,
    // and a link planted at the photo's name must never carry the bytes into another file.
    ReplacingFile file(name);
    if (!file.is_open()) {
        if (file.result() == WriteResult::refused) {
            log_write_entry("photo not written: something other than a regular file stands at %s",
                            name);
        }
        return; // cannot be created: the row is loaded all the same
    }
    for (;;) {
        if (!file.write(chunk->data(), chunk->length())) {
            return; // a short write leaves the old photo as it was
        }
        if (source.eof()) {
            break;
        }
        chunk = std::make_unique<DbChunk>(DbChunk::default_capacity); // a fresh buffer a chunk
        source.next(*chunk);
    }
    if (file.commit() == WriteResult::refused) {
        log_write_entry("photo not written: something other than a regular file stands at %s",
                        name);
    }
}

std::string photo_file_name(const std::string& id_number, const char* extension) {
    for (const unsigned char c : id_number) {
        if (c < 0x20 || c == 0x7f) {
            return {};
        }
    }
    // Checked on the text the file system sees: a GBK trail byte may be 0x5C.
    const std::string utf8 = has_non_ascii(id_number) ? gbk_to_utf8(id_number) : id_number;
    if (utf8.find('/') != std::string::npos || utf8.find('\\') != std::string::npos ||
        utf8.find("..") != std::string::npos) {
        return {};
    }
    const std::size_t extension_length = std::strlen(extension);
    if (6 + id_number.size() + 1 + extension_length + 1 > photo_name_buffer ||
        utf8.size() + 1 + extension_length > file_name_limit) {
        return {};
    }
    return ".\\img\\" + id_number + "." + extension;
}

namespace db_testing {
void forget_first_use_values() {
    parse_image.reset();
    save_type.reset();
}
} // namespace db_testing

} // namespace vantor
