#pragma once
// The monitor's database work: loading swipe records of a span (photos copied into .\img\ on the
// way) and running the configured update statements.
//
// Every operation borrows one connection of database_index() for its own duration and hands it
// back with commit when it succeeded, with rollback when it raised.  Nothing is thrown:
//  - no connection: the message box "打开数据库失败或者连接已用完！" (through the DbMessageSink)
//    and the console line "ERROR: failed to get connection";
//  - a statement that raised: rollback and "ERROR:" + the exception report on standard output.
// When the statement failed because the database link was lost (a restarted server) and nothing
// had been delivered yet, the operation is run once more on a connection logged on afresh.
// Call from one thread at a time (the window's worker); the message sink is called on it.

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "record/swipe_record.h"

namespace vantor {

// The window's message boxes as far as the database needs them.  The window implements it and
// sets itself; tests record the texts.  Not owned; nullptr (the default) shows nothing.
class DbMessageSink {
public:
    virtual ~DbMessageSink() = default;
    // An OK box with a GBK text; returns when the operator has closed it.
    virtual void show_message(const std::string& gbk_text) = 0;
};
void set_db_message_sink(DbMessageSink* sink);
DbMessageSink* db_message_sink();

// How one operation went, for the window's status (the codes and messages above stay as they
// are).  `reason` is the exception report of a failed statement (GBK), empty otherwise.
struct DbOutcome {
    enum class Kind {
        done,          // the statement ran (and was committed)
        skipped,       // nothing to run: no statement configured, or save-type 0
        no_connection, // the pool could not lend a connection (logon failed or timed out)
        failed,        // the statement raised and was rolled back
    };
    Kind kind = Kind::done;
    std::string reason;
    // done: the rows the statement changed, as the driver counts them (-1: it cannot say, or the
    // statement is a query).
    long long rows = -1;
    bool ok() const { return kind == Kind::done || kind == Kind::skipped; }
};

// The configured statements of section "db<application_id>", else "db" (working directory).
struct DbStatements {
    std::string loadstr;
    std::string updatememo;
    std::string updatestate;
    std::string personstr; // the person's last swipes; may be empty
    // The site's alerts ([site] share-alerts): stored, read and acknowledged; each may be empty.
    std::string insertalert;
    std::string loadalerts;
    std::string ackalert;
};
DbStatements read_db_statements();

// Appends the rows of `loadstr` for the four inputs to `list`: columns 1-12 into swipe_time,
// name, sex, nation, birthday, address, id_number, authority, valid_from, valid_until, device,
// verify_result (NULL as empty); column 13, a long column, chunk by chunk into
// ".\img\<id_number>.bmp" (".wlt" when [data] parse-image, read once per process, is 0).  A photo
// file that cannot be created, or an id_number that is no fit file name, writes nothing; the row
// is loaded all the same.  Rows appended before a failure stay in the list.
// `outcome`, when given, receives how it went.
void db_load_records(const std::string& loadstr, std::vector<SwipeRecord>& list,
                     const std::string& start, const std::string& end, const std::string& extra1,
                     const std::string& extra2, DbOutcome* outcome = nullptr);

// Runs one update statement with three text inputs.  -1 when `sql` is empty (the pool is not
// touched), -255 when the statement raised, 0 otherwise (also when no connection was had).
int db_exec_update(const std::string& sql, const std::string& value, const std::string& id_number,
                   const std::string& swipe_time, DbOutcome* outcome = nullptr);

// The memo command: does nothing (returns 0) when [common] save-type, read once per process, is
// 0; otherwise db_exec_update(updatememo, memo, id_number, swipe_time).
int db_save_memo(const std::string& updatememo, const std::string& memo,
                 const std::string& id_number, const std::string& swipe_time,
                 DbOutcome* outcome = nullptr);

// --- Statements beside the record queries (the person's history, the operator's record) ---
//
// These run quietly: no message box and no console line of their own (the caller reports what
// the outcome says); a failure is written to the log with its exception report.  A statement
// whose placeholders do not match the inputs given, or a query whose select list does not match
// the columns asked for, fails with a report that says so, before anything is written or read.
// Like the operations above: one connection of database_index() for the operation, commit or
// rollback, run once more on a fresh logon when the link was lost before anything took effect.

// Runs `sql`, a statement that returns no rows, with one text input per placeholder.  Empty
// `sql`: skipped, the pool is not touched.
DbOutcome db_run_statement(const std::string& sql, const std::vector<std::string>& inputs);

// Runs the query `sql` with one text input per placeholder and hands each row, its `columns`
// columns read as texts (NULL as empty; they must be character columns), to `row`, at most
// `limit` rows; the rest of the result is not read.  Empty `sql`: skipped, nothing read.  Rows
// handed out before a failure stay handed out.  `row` runs on the calling thread while the
// connection is held: keep it short.
void db_query_texts(const std::string& sql, const std::vector<std::string>& inputs,
                    std::size_t columns, std::size_t limit,
                    const std::function<void(std::vector<std::string>& texts)>& row,
                    DbOutcome* outcome = nullptr);

// One swipe of a person's history (GBK texts as the database holds them).  `door_state` is the
// stored door-state code ("2" after a manual opening, usually empty): door_state_name() of the
// record library gives its name.
struct PersonSwipe {
    std::string swipe_time, device, verify_result, door_state, memo;
};
// [db...] personstr: one input, the id_number; returns those five columns, newest first; at most
// `limit` rows are read into `out` (appended).  Empty statement: outcome skipped, nothing read.
void db_load_person(const std::string& personstr, const std::string& id_number, std::size_t limit,
                    std::vector<PersonSwipe>& out, DbOutcome* outcome = nullptr);

// The inputs of the two loads.
struct DbSpan {
    std::string start;
    std::string end;
};
// The recent records: one minute before `now` ("%Y-%m-%d %H:%M:%S") to the end of `last_day`.
DbSpan recent_span(std::time_t now, const std::tm& last_day);
// By date: the start of `first_day` to the end of `last_day`.
DbSpan date_span(const std::tm& first_day, const std::tm& last_day);

// "共有%d条记录，选中记录查看详细信息，双击记录打开头像原文件" with the count (GBK).
std::string record_count_text(std::size_t count);

// ".\img\<id_number>.<extension>", or the empty text when the id_number is no fit file name:
// '/', '\', "..", a control byte, or a name longer than its 128-byte buffer or the file system
// allows.
std::string photo_file_name(const std::string& id_number, const char* extension);

// Where a loaded row's photo comes from: its long column, piece by piece.
class DbChunk;
class DbPhotoSource {
public:
    virtual ~DbPhotoSource() = default;
    // Fills `chunk` with the next piece (length 0 once the value is exhausted, or for NULL).
    // May throw what the column's reader throws.
    virtual void next(DbChunk& chunk) = 0;
    // True once the whole value has been handed out.
    virtual bool eof() const = 0;
};

// The photo step of db_load_records for one row: the pieces of `source` into
// photo_file_name(id_number, "bmp"), or "wlt" when `parse_image` is false, written aside and
// renamed into place once whole.  Nothing is read for an id_number that is no fit file name, and
// nothing is written for an empty photo (a photo already there stays); a link or anything but a
// regular file at the name is refused and logged, never followed; a file that cannot be written
// leaves the old one as it was.  Throws what the source throws (nothing is then left behind).
void store_row_photo(const std::string& id_number, bool parse_image, DbPhotoSource& source);

namespace db_testing {
// Forgets the values read once per process (parse-image, save-type), so one test process can
// try several.
void forget_first_use_values();
} // namespace db_testing

} // namespace vantor
