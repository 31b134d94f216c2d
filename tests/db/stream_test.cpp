// The statement layer against the real drivers: one body of tests, a fixture per driver.

#include <gtest/gtest.h>

#include <stdexcept>

#include "db/db_exception.h"
#include "db/stream.h"
#include "platform/codepage.h"
#include "record/swipe_record.h"
#include "tests/db/db_fixture.h"

namespace vantor::test {
namespace {

// Each TEST_P below runs once for every driver listed in the instantiation at the end of the file,
// so one test body checks the statement layer against SQLite and PostgreSQL alike.
class DbStatementTest : public DbDriverTest {};

// The twelve texts follow the column order of select_texts. Chinese texts pass through gbk, so the
// row holds GBK bytes, and only the swipe time and the ID number vary between calls. The device
// text appends an address and port to a GBK door name, so one field mixes GBK and ASCII bytes.
SwipeRow sample_row(const std::string& time, const std::string& id_number) {
    SwipeRow row;
    row.texts = {time,
                 gbk("张三"),
                 gbk("男"),
                 gbk("汉"),
                 "19900101",
                 gbk("北京市海淀区中关村大街1号"),
                 id_number,
                 gbk("北京市公安局海淀分局"),
                 "20100101",
                 "20300101",
                 gbk("东门") + "-192.168.1.20:65534",
                 gbk("正常")};
    return row;
}

// The twelve texts of the first row of `sql`.
std::vector<std::string> read_texts(DbConnection& connection, const std::string& sql) {
    // Lob mode is on and commit after execute is off, as in most tests here. A query with no
    // placeholders runs at open, so eof is already known before the first read.
    DbStream stream;
    stream.set_lob_mode(true);
    stream.set_commit_after_execute(false);
    stream.open(1, sql, connection);
    // Each >> fills the next column of the current row, so the vector must hold exactly as many
    // strings as select_texts names columns.
    std::vector<std::string> texts(12);
    // EXPECT_FALSE rather than ASSERT_FALSE: gtest's ASSERT macros return void, which a function
    // returning a vector cannot do.
    EXPECT_FALSE(stream.eof());
    for (auto& text : texts) {
        stream >> text;
    }
    stream.close();
    return texts;
}

const char* const select_texts =
    "SELECT swipe_time, name, sex, nation, birthday, address, id_number, authority, valid_from, "
    "valid_until, device, verify_result FROM swipe ORDER BY id";

TEST_P(DbStatementTest, GbkTextsRoundTripByteForByte) {
    SwipeRow row = sample_row("2024-03-05 10:00:00", "11010119900101123X");
    // A character whose second GBK byte is a backslash, and a column filled to its declared size
    // in characters: eight Chinese characters are sixteen bytes in a varchar(8).
    row.texts[1] = gbk("乗淺") + "\\" + gbk("欧阳");
    // Replaces the sex text with sixteen GBK bytes, eight characters at two bytes each.
    row.texts[2] = gbk("一二三四五六七八");
    insert(row);
    // The whole row is compared, so any column whose bytes change between insert and read fails
    // the test.
    EXPECT_EQ(read_texts(direct(), select_texts), row.texts);
}

TEST_P(DbStatementTest, NullReadsAsEmpty) {
    SwipeRow row = sample_row("2024-03-05 10:00:00", "1");
    // k starts at 1, so the swipe time in texts[0] keeps its value while the eleven other columns
    // are written as null.
    for (std::size_t k = 1; k < 12; ++k) {
        row.texts[k] = null_text;
    }
    row.photo_null = true;
    insert(row);

    DbStream stream;
    stream.set_lob_mode(true);
    stream.open(1, "SELECT name, address, photo FROM swipe", direct());
    // Both strings are pre-filled, so the test proves that a null column clears the target rather
    // than leaving it untouched.
    std::string name = "was here";
    std::string address = "was here";
    stream >> name >> address;
    EXPECT_EQ(name, "");
    EXPECT_EQ(address, "");
    // A null LOB still binds a reader. Its first chunk has length 0 and the reader is then at eof.
    DbLobReader reader;
    stream >> reader;
    DbChunk chunk;
    reader >> chunk;
    EXPECT_EQ(chunk.length(), 0u);
    EXPECT_TRUE(reader.eof());
    // There is one row, so once its three columns are read the stream is at eof.
    EXPECT_TRUE(stream.eof());
}

TEST_P(DbStatementTest, LongCharacterColumnReadsWhole) {
    // Longer than the 32,760-byte long limit of a fresh connection, and than any chunk.
    const std::string text = std::string(70000, 'a') + gbk("尾");
    DbConnection& connection = direct();
    execute("CREATE TABLE notes (body TEXT, title VARCHAR(10))");
    DbStream insert_note;
    insert_note.open(1, "INSERT INTO notes VALUES (:b<varchar_long>, :t<char[11]>)", connection);
    // With both placeholders written, the insert runs; close ends the statement before the table
    // is queried.
    insert_note << text << gbk("标题");
    insert_note.close();

    // Both drivers report a TEXT column as SQL_LONGVARCHAR.
    connection.set_long_limit(DbConnection::default_long_limit);
    DbStream stream;
    stream.set_lob_mode(true);
    stream.open(1, "SELECT body, title FROM notes", connection);
    ASSERT_FALSE(stream.eof());
    std::string value;
    std::string title;
    stream >> value >> title;
    // The first column's kind is reported as the long character kind.
    EXPECT_STREQ(db_kind_name(stream.columns().at(0).kind), "VARCHAR LONG");
    EXPECT_EQ(value.size(), text.size());
    // EXPECT_TRUE on == rather than EXPECT_EQ keeps a failure from printing two strings of over
    // 70,000 bytes each.
    EXPECT_TRUE(value == text);
    EXPECT_EQ(title, gbk("标题"));
}

// No chunk exceeds 65536 bytes. For example, 150000 = 65536 × 2 + 18928 and 200000 = 65536 × 3 +
// 3392. A photo of exactly 65536 bytes comes as a single chunk, and an empty one still yields one
// chunk of length 0.
TEST_P(DbStatementTest, LargeObjectsArriveInChunks) {
    const struct {
        std::size_t size;
        std::vector<std::size_t> chunks;
    } cases[] = {
        {150000, {65536, 65536, 18928}},
        {200000, {65536, 65536, 65536, 3392}},
        {65536, {65536}},
        {1, {1}},
        {0, {0}},
    };
    for (const auto& c : cases) {
        // Clearing the table leaves only this case's row, so the query reads one row.
        execute("DELETE FROM swipe");
        SwipeRow row = sample_row("2024-03-05 10:00:00", "1");
        row.photo = pattern_bytes(c.size, static_cast<unsigned>(c.size));
        insert(row);

        DbStream stream;
        stream.set_lob_mode(true);
        stream.set_commit_after_execute(false);
        stream.open(1, "SELECT id_number, photo FROM swipe", direct());
        std::string id_number;
        // Columns must be taken in select order: id_number first, then photo through the reader.
        stream >> id_number;
        DbLobReader reader;
        stream >> reader;
        std::vector<std::size_t> lengths;
        std::string bytes;
        // Eof is false before the first read even for an empty photo, so the loop always records
        // at least one length. That is why the size-0 case expects {0}.
        while (!reader.eof()) {
            DbChunk chunk(65536);
            reader >> chunk;
            lengths.push_back(chunk.length());
            bytes.append(reinterpret_cast<const char*>(chunk.data()), chunk.length());
        }
        EXPECT_EQ(lengths, c.chunks) << c.size;
        EXPECT_TRUE(bytes == row.photo) << c.size;
        // The photo was the last column of the only row, so the stream ends with it.
        EXPECT_TRUE(stream.eof());
        stream.close();
    }
}

TEST_P(DbStatementTest, RowsComeInOrderAndEndWithEof) {
    // The rows are inserted out of order (02, 01, 03); the ORDER BY must return them as 01, 02,
    // 03.
    for (const char* time : {"2024-03-05 10:00:02", "2024-03-05 10:00:01", "2024-03-05 10:00:03"}) {
        insert(sample_row(time, "1"));
    }
    DbStream stream;
    stream.set_lob_mode(true);
    stream.open(1, "SELECT swipe_time, photo FROM swipe ORDER BY swipe_time", direct());
    std::vector<std::string> times;
    // Each pass reads both columns of one row. The loop ends when the row after the last one is
    // sought.
    while (!stream.eof()) {
        std::string time;
        DbLobReader reader; // bound and left unread: the next row still comes
        stream >> time >> reader;
        times.push_back(time);
    }
    EXPECT_EQ(times, (std::vector<std::string>{"2024-03-05 10:00:01", "2024-03-05 10:00:02",
                                               "2024-03-05 10:00:03"}));
}

TEST_P(DbStatementTest, QueryWithoutPlaceholdersRunsAtOpenAndQuotedColonsAreText) {
    DbStream stream;
    // Both colons sit inside quoted literals, so neither '12:30' nor ':x<char[3]>' becomes a
    // placeholder. With no placeholders the query runs at open.
    stream.open(1, "SELECT '12:30' || ':x<char[3]>'", direct());
    ASSERT_FALSE(stream.eof());
    std::string value;
    stream >> value;
    EXPECT_EQ(value, "12:30:x<char[3]>");
    EXPECT_TRUE(stream.eof());
}

// label names the case in failure messages. code and variable_info are the exact values expected
// from DbException.
struct ErrorCase {
    const char* label;
    std::int32_t code;
    const char* variable_info;
};

// Runs `body`, which must raise the layer's error of `expected`.
template <typename Body>
void expect_error(const ErrorCase& expected, const std::string& sql, Body body) {
    // If body returns normally, the case fails. An exception of any other type escapes and fails
    // the test.
    try {
        body();
        ADD_FAILURE() << expected.label << ": nothing raised";
    } catch (const DbException& e) {
        // Layer errors carry an empty SQL state, the message of their code from db_error_message,
        // and the statement text as given.
        EXPECT_EQ(e.code(), expected.code) << expected.label;
        EXPECT_STREQ(e.message(), db_error_message(expected.code)) << expected.label;
        EXPECT_STREQ(e.sql_state(), "") << expected.label;
        EXPECT_EQ(std::string(e.sql_text()), sql) << expected.label;
        EXPECT_STREQ(e.variable_info(), expected.variable_info) << expected.label;
    }
}

TEST_P(DbStatementTest, LayerErrorsCarryCodeMessageAndVariable) {
    insert(sample_row("2024-03-05 10:00:00", "1"));
    DbConnection& connection = direct();
    // With a long limit of 10, a varchar_long placeholder accepts at most 10 bytes.
    connection.set_long_limit(10);
    const std::string char33 = "UPDATE swipe SET memo = :a<char[33]>";
    const std::string long10 = "UPDATE swipe SET memo = :a<varchar_long>";
    const std::string number = "UPDATE swipe SET memo = :a<int>";
    const std::string numeric_column = "SELECT 1+1, name FROM swipe";
    const std::string char_column = "SELECT name FROM swipe";
    const std::string bad_type = "UPDATE swipe SET memo = :a<char[1]>";

    // The largest values that fit are taken.
    DbStream fits;
    fits.open(1, char33, connection);
    // A char[33] placeholder takes 32 bytes. The case below shows that 33 bytes are refused.
    fits << std::string(32, 'x');
    fits.open(1, long10, connection);
    fits << std::string(10, 'y');
    fits.close();

    expect_error(
        {"char[33] given 33 bytes", 32005, "Variable: :a<CHAR>, datatype in operator <</>>: CHAR"},
        char33, [&] {
            DbStream s;
            s.open(1, char33, connection);
            s << std::string(33, 'x');
        });
    expect_error({"long variable given 11 bytes", 32006,
                  "Variable: :a<VARCHAR LONG>, datatype in operator <</>>: CHAR"},
                 long10, [&] {
                     DbStream s;
                     s.open(1, long10, connection);
                     s << std::string(11, 'y');
                 });
    expect_error({"text into an int placeholder", 32000,
                  "Variable: :a<INT>, datatype in operator <</>>: CHAR"},
                 number, [&] {
                     DbStream s;
                     s.open(1, number, connection);
                     s << "1";
                 });
    // Columns are counted from 1 in the variable info, and 1+1 is reported as INT.
    expect_error(
        {"numeric column read as text", 32000, "Column: 1<INT>, datatype in operator <</>>: CHAR"},
        numeric_column, [&] {
            DbStream s;
            s.open(1, numeric_column, connection);
            std::string value;
            s >> value;
        });
    expect_error({"reader on a character column", 32000,
                  "Column: 1<CHAR>, datatype in operator <</>>: LOB READER"},
                 char_column, [&] {
                     DbStream s;
                     s.open(1, char_column, connection);
                     DbLobReader reader;
                     s >> reader;
                 });
    // This error is raised by open itself. Its variable info is only the placeholder text.
    expect_error({"char[1]", 32013, ":a<char[1]>"}, bad_type, [&] {
        DbStream s;
        s.open(1, bad_type, connection);
    });
}

TEST_P(DbStatementTest, DriverErrorsCarryTheDiagnostic) {
    const std::string sql = "SELEKT name FROM swipe";
    try {
        DbStream stream;
        stream.open(1, sql, direct());
        std::string value;
        stream >> value; // drivers that prepare lazily report at the first execution
        FAIL() << "nothing raised";
    } catch (const DbException& e) {
        // A driver error carries a five-character SQLSTATE and a non-empty message, but no
        // variable info.
        EXPECT_EQ(std::string(e.sql_state()).size(), 5u);
        EXPECT_NE(std::string(e.message()), "");
        EXPECT_EQ(std::string(e.sql_text()), sql);
        EXPECT_STREQ(e.variable_info(), "");
    }
}

TEST_P(DbStatementTest, UpdateRunsWhenTheLastPlaceholderIsWritten) {
    insert(sample_row("2024-03-05 10:00:00", "7"));
    DbConnection& connection = direct();
    // With auto commit off and commit after execute off, the update stays inside a transaction
    // that rollback can undo.
    connection.set_auto_commit(false);
    const std::string three =
        "UPDATE swipe SET memo = :m<char[20]> WHERE id_number = :i<char[20]> AND swipe_time = "
        ":t<char[20]>";
    DbStream stream;
    stream.set_commit_after_execute(false);
    stream.open(1, three, connection);
    stream << "first"
           << "7";
    // Two of the three placeholders are written, so nothing has run yet and memo is still null.
    EXPECT_EQ(scalar("SELECT COALESCE(memo, 'none') FROM swipe"), "none");
    stream << "2024-03-05 10:00:00";
    // Executed now, before close, inside the open transaction.
    EXPECT_EQ(scalar("SELECT COALESCE(memo, 'none') FROM swipe"), "first");
    stream.close();
    // The rollback undoes the update that ran when the third value was written, so memo reads
    // "none" again.
    connection.rollback();
    EXPECT_EQ(scalar("SELECT COALESCE(memo, 'none') FROM swipe"), "none");
    connection.set_auto_commit(true);
}

TEST_P(DbStatementTest, PartlyWrittenRowFailsAtClose) {
    const std::string four =
        "UPDATE swipe SET memo = :m<char[20]>, door_state = :d<char[9]> WHERE id_number = "
        ":i<char[20]> AND swipe_time = :t<char[20]>";
    // The statement has four placeholders but only three values are written. Close raises code
    // 32001 with empty variable info.
    expect_error({"four placeholders, three values", 32001, ""}, four, [&] {
        DbStream stream;
        stream.open(1, four, direct());
        stream << "memo"
               << "2"
               << "7";
        stream.close();
    });
}

TEST_P(DbStatementTest, OnlyTheFirstErrorIsRaised) {
    DbConnection& connection = direct();
    const std::string sql = "UPDATE swipe SET memo = :m<char[4]>, door_state = :d<char[4]>";
    DbStream stream;
    stream.open(1, sql, connection);
    // "too long" is 8 bytes, more than a char[4] placeholder takes.
    EXPECT_THROW(stream << "too long", DbException);
    // The stream is unusable now; later failures of the same operation are swallowed.
    EXPECT_NO_THROW(stream << "more");
    EXPECT_NO_THROW(stream.close());
    EXPECT_TRUE(stream.eof());
    // The swallowed failures still count on the connection: at least one error is recorded.
    EXPECT_GE(connection.error_count(), 1);

    // A new operation raises again.
    DbStream next;
    next.open(1, sql, connection);
    EXPECT_THROW(next << "too long", DbException);
}

TEST_P(DbStatementTest, NothingIsRaisedWhileAnExceptionPropagates) {
    struct CloseOnExit {
        DbStream& stream;
        // The guard is declared after stream, so it is destroyed first during unwinding, while the
        // stream is still alive. It closes a row with one of its two placeholders written, the
        // state that raises at close when no exception is in flight.
        ~CloseOnExit() { stream.close(); } // noexcept: a throw here would terminate the test
    };
    const std::string sql = "UPDATE swipe SET memo = :m<char[9]>, door_state = :d<char[9]>";
    try {
        DbStream stream;
        stream.open(1, sql, direct());
        stream << "half";
        CloseOnExit guard{stream};
        throw std::runtime_error("elsewhere");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "elsewhere");
    }
}

// driver_name gives each instance its name in test output.
INSTANTIATE_TEST_SUITE_P(Drivers, DbStatementTest,
                         testing::Values(Driver::sqlite, Driver::postgresql), driver_name);

} // namespace
} // namespace vantor::test
