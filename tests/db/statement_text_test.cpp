// The text rules of the statement layer and the pure helpers of the record queries: no database.

#include <gtest/gtest.h>

#include <sqlext.h>

#include "db/db_exception.h"
#include "db/records.h"
#include "db/script.h"
#include "db/stream.h"
#include "platform/codepage.h"

namespace vantor {
namespace {

// db_is_query skips blanks and opening parentheses, then compares the next six characters with
// select or the next four with with, ignoring case. A leading comment therefore makes the text a
// non-query, and "selectx" still counts as a query.
TEST(DbStatementText, QueryIsSelectOrWithAfterBlanksAndParentheses) {
    const struct {
        const char* sql;
        bool query;
    } cases[] = {
        {" \t\n(( select a from t)", true},
        {"SELECT 1", true},
        {"with a as (select 1) select * from a", true},
        {"  (WITH", true},
        {"selectx", true}, // only the first six characters count
        {"update t set a = 1", false},
        {"insert into t values (1)", false},
        {"selec", false},
        {"", false},
        {"-- select\nselect 1", false}, // nothing else of the text is interpreted
    };
    for (const auto& c : cases) {
        EXPECT_EQ(db_is_query(c.sql), c.query) << c.sql;
    }
}

// One expected placeholder: its name with the colon, its kind and its buffer size.
struct Expected {
    const char* name;
    DbKind kind;
    std::int32_t size;
};

// Each :name<type> placeholder becomes ? in the prepared text. Quoted literals, comments, ::
// casts, names without a type and a backslash-escaped colon stay as text, the escape losing its
// backslash. char sizes are taken from the declaration, long kinds take long_limit, and numbers
// and timestamps take fixed byte sizes. Blanks between the name and < and after <, and CHAR(33)
// with parentheses, are all accepted.
TEST(DbStatementText, PlaceholdersAreScannedWithTheirTypes) {
    constexpr std::int32_t long_limit = 102400;
    const struct {
        const char* sql;
        const char* prepared;
        std::vector<Expected> variables;
    } cases[] = {
        {"update t set a = :a<char[33]>", "update t set a = ?", {{":a", DbKind::char_text, 33}}},
        {":a< char[33]>", "?", {{":a", DbKind::char_text, 33}}},
        {":a<CHAR(33)>", "?", {{":a", DbKind::char_text, 33}}},
        {":a <char[2]>", "?", {{":a", DbKind::char_text, 2}}},
        {":n#1_x<varchar_long>", "?", {{":n#1_x", DbKind::varchar_long, long_limit}}},
        {"select '12:30', 'it''s :x<char[3]>' from t where b = :b<int>",
         "select '12:30', 'it''s :x<char[3]>' from t where b = ?",
         {{":b", DbKind::int_number, 4}}},
        {"select a\\:b", "select a:b", {}},
        {"select x::varchar(10) from t", "select x::varchar(10) from t", {}},
        {"select :plain from t", "select :plain from t", {}},
        {"-- :c<char[5]>\nselect :d<raw_long>",
         "-- :c<char[5]>\nselect ?",
         {{":d", DbKind::raw_long, long_limit}}},
        {"/* :c<bad> */ :e<clob>, :f<blob>",
         "/* :c<bad> */ ?, ?",
         {{":e", DbKind::clob, long_limit}, {":f", DbKind::blob, long_limit}}},
        {":a<double>:b<float>:c<unsigned>:d<short>:e<long>",
         "?????",
         {{":a", DbKind::double_number, 8},
          {":b", DbKind::float_number, 4},
          {":c", DbKind::unsigned_int, 4},
          {":d", DbKind::short_int, 2},
          {":e", DbKind::long_int, 4}}},
        {":a<timestamp>:b<tz_timestamp>:c<ltz_timestamp>:d<db2time>:e<db2date>",
         "?????",
         {{":a", DbKind::timestamp, 16},
          {":b", DbKind::timestamp_tz, 16},
          {":c", DbKind::timestamp_ltz, 16},
          {":d", DbKind::db2_time, 16},
          {":e", DbKind::db2_date, 16}}},
    };
    for (const auto& c : cases) {
        const DbPlaceholderScan scan = db_scan_placeholders(c.sql, long_limit);
        ASSERT_TRUE(scan.valid) << c.sql;
        EXPECT_EQ(scan.prepared, c.prepared) << c.sql;
        ASSERT_EQ(scan.variables.size(), c.variables.size()) << c.sql;
        for (std::size_t k = 0; k < c.variables.size(); ++k) {
            EXPECT_EQ(scan.variables[k].name, c.variables[k].name) << c.sql;
            EXPECT_EQ(db_kind_name(scan.variables[k].kind), db_kind_name(c.variables[k].kind))
                << c.sql;
            EXPECT_EQ(scan.variables[k].size, c.variables[k].size) << c.sql;
        }
    }
}

// char[1] is refused while char[2] is accepted, so a character buffer needs room for at least one
// character and the zero. Unknown type words, a missing '>', an empty or oversized size and
// missing brackets all mark the scan invalid and name the bad declaration.
TEST(DbStatementText, UnreadableTypesAreInvalidDeclarations) {
    for (const char* sql : {":a<char[1]>", ":a<char>", ":a<char[]>", ":a<cursor>", ":a<refcur>",
                            ":a<raw[10]>", ":a<bigint>", ":a<date>", ":a<lx>", ":a<text>", ":a<>",
                            ":a<char[33]", ":a<char[99999999999]>", "select 1, :b<zzz>"}) {
        const DbPlaceholderScan scan = db_scan_placeholders(sql, 100);
        EXPECT_FALSE(scan.valid) << sql;
        EXPECT_FALSE(scan.bad_declaration.empty()) << sql;
    }
}

// A character column gets four bytes per reported character plus one for the zero: 10 gives 41 and
// 1 gives 5. Size 0 or a long character type gives varchar_long with long_limit. Numeric and
// bigint columns are read as doubles of 8 bytes. Binary columns take the reported size. Types
// without a mapping give unknown with buffer 0. The position is passed through unchanged.
TEST(DbStatementText, ColumnKindsFollowTheReportedSqlType) {
    constexpr std::int32_t long_limit = 102400;
    const struct {
        SQLSMALLINT type;
        SQLULEN size;
        DbKind kind;
        std::int32_t buffer;
    } cases[] = {
        // Character sizes are characters: four bytes each leave room for any multi-byte text.
        {SQL_VARCHAR, 10, DbKind::char_text, 41},
        {SQL_CHAR, 1, DbKind::char_text, 5},
        {SQL_WVARCHAR, 8, DbKind::char_text, 33},
        {-95, 4, DbKind::char_text, 17},
        {SQL_VARCHAR, 0, DbKind::varchar_long, long_limit},
        {SQL_LONGVARCHAR, 65536, DbKind::varchar_long, long_limit},
        {SQL_WLONGVARCHAR, 8190, DbKind::varchar_long, long_limit},
        {-97, 0, DbKind::varchar_long, long_limit},
        {SQL_NUMERIC, 28, DbKind::double_number, 8},
        {SQL_BIGINT, 19, DbKind::double_number, 8},
        {SQL_INTEGER, 10, DbKind::int_number, 4},
        {SQL_BIT, 1, DbKind::short_int, 2},
        {SQL_TINYINT, 3, DbKind::short_int, 2},
        {SQL_TYPE_TIMESTAMP, 26, DbKind::timestamp, 16},
        {-154, 16, DbKind::timestamp, 16},
        {SQL_BINARY, 255, DbKind::raw, 255},
        {SQL_GUID, 36, DbKind::raw, 36},
        {SQL_LONGVARBINARY, 0, DbKind::raw_long, long_limit},
        {SQL_INTERVAL_DAY, 10, DbKind::unknown, 0},
        {SQL_TYPE_TIME + 100, 10, DbKind::unknown, 0},
    };
    for (const auto& c : cases) {
        const DbColumn column = db_column_kind(3, c.type, c.size, long_limit);
        EXPECT_EQ(column.position, 3);
        EXPECT_STREQ(db_kind_name(column.kind), db_kind_name(c.kind)) << c.type;
        EXPECT_EQ(column.buffer_size, c.buffer) << c.type;
    }
}

// Codes of the library's own errors map to fixed messages, what() returns the same text, and the
// SQL state stays empty.
TEST(DbException, OwnErrorsCarryTheirMessages) {
    const struct {
        std::int32_t code;
        const char* message;
    } cases[] = {
        {32000, "Incompatible data types in stream operation"},
        {32001, "Row must be full for flushing output stream"},
        {32005, "Input string value is too large to fit into the buffer"},
        {32006, "Input otl_long_string is too large to fit into the buffer"},
        {32013, "Invalid bind variable declaration"},
        {32028, "Unsupported column data type"},
    };
    for (const auto& c : cases) {
        const DbException e(c.code, "select 1", "Variable: :a<CHAR>");
        EXPECT_STREQ(e.message(), c.message);
        EXPECT_STREQ(e.what(), c.message);
        EXPECT_EQ(e.code(), c.code);
        EXPECT_STREQ(e.sql_state(), "");
        EXPECT_STREQ(e.sql_text(), "select 1");
        EXPECT_STREQ(e.variable_info(), "Variable: :a<CHAR>");
    }
}

// With 5000-character inputs, the message and SQL state are cut to 999 characters, the SQL text to
// 2047 and the variable info to 255. Each cut leaves one byte of its buffer for the terminating
// zero.
TEST(DbException, LongTextsAreCutSoThatTheZeroFits) {
    const std::string long_text(5000, 'x');
    const DbException e(long_text, long_text, 7, long_text, long_text);
    EXPECT_EQ(std::string(e.message()), long_text.substr(0, 999));
    EXPECT_EQ(std::string(e.sql_state()), long_text.substr(0, 999));
    EXPECT_EQ(std::string(e.sql_text()), long_text.substr(0, 2047));
    EXPECT_EQ(std::string(e.variable_info()), long_text.substr(0, 255));
}

// The report puts the location, message, SQL text and variable info on four lines, each ending in
// a newline.
TEST(DbException, ReportHasOneItemALine) {
    const DbException e(32005, "insert :a<char[3]>", "Variable: :a<CHAR>, datatype");
    EXPECT_EQ(db_exception_report(e, "records.cpp", 42),
              "Exception Handled at records.cpp:42\n"
              "MESSAGE: Input string value is too large to fit into the buffer\n"
              "SQLTEXT: insert :a<char[3]>\n"
              "VARINFO: Variable: :a<CHAR>, datatype\n");
    EXPECT_EQ(db_unknown_exception_report(), "unknown exception");
}

TEST(DbScript, SplitsAtSemicolonsOutsideLiteralsAndComments) {
    const struct {
        const char* script;
        std::vector<std::string> statements;
    } cases[] = {
        {"create table a (x int);\n\ncreate index i on a (x);\n",
         {"create table a (x int)", "create index i on a (x)"}},
        {"insert into a values ('x;y'); -- a; comment\n/* b; */ select \"c;d\" from a",
         {"insert into a values ('x;y')", "select \"c;d\" from a"}},
        {"-- only a comment;\n ; ;", {}},
        {"select 'it''s; fine'", {"select 'it''s; fine'"}},
        {"do $$ begin null; end $$; select 1", {"do $$ begin null; end $$", "select 1"}},
        {"do $x$ begin perform '$$;'; end $x$;", {"do $x$ begin perform '$$;'; end $x$"}},
        {"select $1; select 2", {"select $1", "select 2"}},
        {"select a$b$c; select 2", {"select a$b$c", "select 2"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_sql_script(c.script), c.statements) << c.script;
    }
}

// Names are built as .\img\<id>.<ext>. An empty result means the id is refused: separators, "..",
// bytes below 0x20 or 0x7f, or too long. With 117 digits the name is 6 + 117 + 4 = 127 bytes plus
// the zero, which fills 128 bytes, so 118 digits no longer fit.
TEST(DbRecords, PhotoFileNamesRefuseUnfitIdNumbers) {
    const std::string trail_5c = gbk("乗"); // GBK 0x81 0x5C: a backslash byte inside a character
    const struct {
        std::string id_number;
        const char* extension;
        std::string name;
    } cases[] = {
        {"110101199001011234", "bmp", ".\\img\\110101199001011234.bmp"},
        {"123", "wlt", ".\\img\\123.wlt"},
        {trail_5c, "bmp", ".\\img\\" + trail_5c + ".bmp"},
        {"a/b", "bmp", ""},
        {"a\\b", "bmp", ""},
        {"..", "bmp", ""},
        {"x..y", "bmp", ""},
        {std::string("a\x01z"), "bmp", ""},
        {std::string("a\x7fz"), "bmp", ""},
        {std::string(117, '9'), "bmp", ".\\img\\" + std::string(117, '9') + ".bmp"},
        {std::string(118, '9'), "bmp", ""}, // no longer fits the 128-byte name
    };
    for (const auto& c : cases) {
        EXPECT_EQ(photo_file_name(c.id_number, c.extension), c.name) << c.id_number;
    }
}

// tm_isdst = -1 lets mktime work out whether daylight saving applies to the given time.
std::tm day(int year, int month, int mday, int hour = 0, int minute = 0, int second = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = mday;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return t;
}

// The start is 60 seconds before the given moment, 10:00:30 giving 09:59:30. The end is 23:59:59
// of the chosen day. At 00:00:20 on 1 March the start falls back to 29 February, since 2024 is a
// leap year.
TEST(DbRecords, RecentSpanIsTheLastMinuteToTheEndOfTheChosenDay) {
    std::tm at = day(2024, 3, 5, 10, 0, 30);
    const DbSpan recent = recent_span(std::mktime(&at), day(2024, 3, 5));
    EXPECT_EQ(recent.start, "2024-03-05 09:59:30");
    EXPECT_EQ(recent.end, "2024-03-05 23:59:59");

    std::tm after_midnight = day(2024, 3, 1, 0, 0, 20);
    const DbSpan across = recent_span(std::mktime(&after_midnight), day(2024, 3, 1));
    EXPECT_EQ(across.start, "2024-02-29 23:59:20");
    EXPECT_EQ(across.end, "2024-03-01 23:59:59");
}

// The span may cross a month boundary: it starts at midnight of the first day and ends at 23:59:59
// of the last.
TEST(DbRecords, DateSpanRunsFromDayStartToDayEnd) {
    const DbSpan span = date_span(day(2024, 1, 31), day(2024, 2, 2));
    EXPECT_EQ(span.start, "2024-01-31 00:00:00");
    EXPECT_EQ(span.end, "2024-02-02 23:59:59");
}

// The count is inserted without digit grouping (1234), and the text comes back GBK-encoded, so it
// is converted to UTF-8 before the comparison.
TEST(DbRecords, RecordCountTextIsGbk) {
    EXPECT_EQ(record_count_text(0),
              gbk("共有0条记录，选中记录查看详细信息，双击记录打开头像原文件"));
    EXPECT_EQ(gbk_to_utf8(record_count_text(1234)),
              "共有1234条记录，选中记录查看详细信息，双击记录打开头像原文件");
}

} // namespace
} // namespace vantor
