// Record loads and updates through the pool, against the real drivers.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "db/connection.h"
#include "db/pool.h"
#include "db/records.h"
#include "db/script.h"
#include "db/stream.h"
#include "platform/codepage.h"
#include "platform/ini.h"
#include "record/swipe_record.h"
#include "tests/db/db_fixture.h"

namespace vantor::test {
namespace {

// Fixture run once per driver by the INSTANTIATE_TEST_SUITE_P at the end of the file. SetUp stops
// right after the base SetUp when the driver case is skipped. Otherwise it calls
// forget_first_use_values, so settings that are read once per process can be read again from this
// case's own config. The SaveTypeZeroSavesNoMemo case depends on that. It then creates img, the
// directory relative to the working directory that receives the loaded photos.
class DbRecordQueries : public DbDriverTest {
protected:
    void SetUp() override {
        DbDriverTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        db_testing::forget_first_use_values();
        // Tests that check the absence of a photo directory remove it again, so it must exist by
        // default for the photo assertions elsewhere.
        std::filesystem::create_directory("img");
    }

    // Builds one swipe row whose twelve texts follow the column order of the load statement:
    // swipe_time, name, sex, nation, birthday, address, id_number, authority, valid_from,
    // valid_until, device, verify_result. Index 1 is the name, 6 the id number and 11 the verify
    // result, which later cases overwrite. Chinese texts are stored GBK-encoded, as the loader
    // returns them. Only the time, id number and photo vary between rows.
    SwipeRow row(const std::string& time, const std::string& id_number,
                 const std::string& photo) const {
        SwipeRow r;
        r.texts = {time,
                   gbk("李四"),
                   gbk("女"),
                   gbk("回"),
                   "19851231",
                   gbk("上海市"),
                   id_number,
                   gbk("上海市公安局"),
                   "20150101",
                   "20350101",
                   gbk("西门") + "-10.0.0.9:65534",
                   gbk("黑名单")};
        r.photo = photo;
        return r;
    }

    // Calls db_load_records with the last two inputs empty and returns whatever the call appended
    // to a fresh list.
    std::vector<SwipeRecord> load(const std::string& loadstr, const std::string& start,
                                  const std::string& end) {
        std::vector<SwipeRecord> list;
        db_load_records(loadstr, list, start, end, "", "");
        return list;
    }

    // The span covers all of 5 March, so a row stamped 2024-03-04 23:59:59 falls outside it.
    const std::string day_start = "2024-03-05 00:00:00";
    const std::string day_end = "2024-03-05 23:59:59";
};

// Rows are inserted out of time order (10:00:02 before 10:00:01), so the expected 111, 222, 333
// order can only come from the load sorting by swipe time. The 150000- and 200000-byte photos are
// compared byte for byte against the files on disk.
TEST_P(DbRecordQueries, LoadsTheSpanOldestFirstWithPhotosWrittenExactly) {
    const std::string photo_150k = pattern_bytes(150000, 1);
    const std::string photo_200k = pattern_bytes(200000, 2);
    insert(row("2024-03-05 10:00:02", "222", photo_200k));
    insert(row("2024-03-05 10:00:01", "111", photo_150k));
    // This row lies one second before the span. It must not be loaded, and its photo must not be
    // written.
    insert(row("2024-03-04 23:59:59", "000", "not in the span"));
    insert(row("2024-03-05 10:00:03", "333", ""));
    // Stdout is captured so that any ERROR report printed by the loader fails the test.
    testing::internal::CaptureStdout();
    const std::vector<SwipeRecord> list = load(sample("loadstr"), day_start, day_end);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;

    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id_number, "111");
    EXPECT_EQ(list[1].id_number, "222");
    EXPECT_EQ(list[2].id_number, "333"); // the newest is last
    // The photo argument is irrelevant here, because only the twelve texts are compared field by
    // field.
    const SwipeRow expected = row("2024-03-05 10:00:01", "111", "");
    for (std::size_t k = 0; k < 12; ++k) {
        EXPECT_EQ(message_field(list[0], k), expected.texts[k]) << message_field_name(k);
    }
    EXPECT_TRUE(read_file("img/111.bmp") == photo_150k);
    EXPECT_TRUE(read_file("img/222.bmp") == photo_200k);
    EXPECT_FALSE(file_exists("img/000.bmp"));
    // Zero connections lent after the load shows the loader gave back every connection it took
    // from pool 0.
    EXPECT_EQ(db_pool_lent(0), 0);
}

// NULL name and verify_result columns load as empty strings, and the non-null sex column keeps its
// value.
TEST_P(DbRecordQueries, NullColumnsAndAMissingPhotoLeaveWhatIsThere) {
    SwipeRow r = row("2024-03-05 10:00:00", "444", "");
    r.texts[1] = null_text;
    r.texts[11] = null_text;
    r.photo_null = true;
    insert(r);
    // The file stands for a photo already on disk before the load. With photo_null set, the row
    // has no photo to write over it.
    dir_->write("img/444.bmp", "decoded from the card");
    const std::vector<SwipeRecord> list = load(sample("loadstr"), day_start, day_end);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "");
    EXPECT_EQ(list[0].verify_result, "");
    EXPECT_EQ(list[0].sex, gbk("女"));
    // No photo in the row: the photo already on disk is not replaced by an empty file.
    EXPECT_EQ(read_file("img/444.bmp"), "decoded from the card");
}

// With parse-image=0 written before the first load of this case, the photo bytes are stored as
// they are under a .wlt name, and no .bmp is produced.
TEST_P(DbRecordQueries, ParseImageZeroStoresWlt) {
    insert(row("2024-03-05 10:00:00", "123", "wlt bytes"));
    write_config("[data]\nparse-image=0\n");
    load(sample("loadstr"), day_start, day_end);
    EXPECT_EQ(read_file("img/123.wlt"), "wlt bytes");
    EXPECT_FALSE(file_exists("img/123.bmp"));
}

// Id numbers that contain path separators, a parent reference or a control byte, and one 120 bytes
// long, are all still loaded as records. No photo file is written for any of them.
TEST_P(DbRecordQueries, UnfitIdNumberWritesNoFileButLoadsTheRow) {
    const std::vector<std::string> unfit = {"../escape", "a/b", "a\\b", std::string("x\x01y"),
                                            std::string(120, '7')};
    if (driver() == Driver::postgresql) {
        // PostgreSQL holds varchar(40) to its size; SQLite keeps any length.
        execute("ALTER TABLE swipe ALTER COLUMN id_number TYPE varchar(200)");
    }
    int second = 0;
    for (const std::string& id : unfit) {
        // Seconds 0 to 4 give each unfit row a distinct, increasing time, so list[k] lines up with
        // unfit[k].
        insert(row("2024-03-05 10:00:0" + std::to_string(second++), id, "photo"));
    }
    // At 10:00:09 the fit row sorts last and is the only one whose photo may be written.
    insert(row("2024-03-05 10:00:09", "fit", "photo"));
    const std::vector<SwipeRecord> list = load(sample("loadstr"), day_start, day_end);
    ASSERT_EQ(list.size(), unfit.size() + 1);
    for (std::size_t k = 0; k < unfit.size(); ++k) {
        EXPECT_EQ(list[k].id_number, unfit[k]);
    }
    std::vector<std::string> written;
    // The whole temporary tree is walked, not just img, so a file that escaped img would also be
    // counted.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_->path())) {
        if (entry.is_regular_file() && entry.path().extension() == ".bmp") {
            written.push_back(entry.path().filename().string());
        }
    }
    EXPECT_EQ(written, std::vector<std::string>{"fit.bmp"});
    // The path ../escape, taken relative to img, would end up next to img. This checks that no
    // such file appears there.
    EXPECT_FALSE(file_exists(dir_->path().parent_path() / "escape.bmp"));
}

TEST_P(DbRecordQueries, PhotoIsNeverWrittenThroughALinkPlantedInTheStore) {
    // The store is shared with the service: whoever can write img/ could plant links there.
    const std::string photo = pattern_bytes(200000, 3);
    // img/123.bmp links to an existing file outside the store, and img/124.bmp links to a file
    // that does not exist yet. img/125.bmp is an ordinary file. All three rows carry the same
    // 200000-byte photo.
    const std::string outside = dir_->write("outside/profile", "precious");
    std::filesystem::create_symlink(outside, "img/123.bmp");
    std::filesystem::create_symlink(dir_->path() / "outside" / "created", "img/124.bmp");
    dir_->write("img/125.bmp", "older photo");
    insert(row("2024-03-05 10:00:00", "123", photo));
    insert(row("2024-03-05 10:00:01", "124", photo));
    insert(row("2024-03-05 10:00:02", "125", photo));
    testing::internal::CaptureStdout();
    const std::vector<SwipeRecord> list = load(sample("loadstr"), day_start, day_end);
    const std::string out = testing::internal::GetCapturedStdout();

    ASSERT_EQ(list.size(), 3u); // every row is loaded
    EXPECT_EQ(list[0].id_number, "123");
    // The link targets are untouched: the existing file keeps its content and the dangling target
    // is not created.
    EXPECT_EQ(read_file("outside/profile"), "precious");
    EXPECT_FALSE(file_exists("outside/created"));
    EXPECT_TRUE(std::filesystem::is_symlink("img/123.bmp"));
    EXPECT_TRUE(std::filesystem::is_symlink("img/124.bmp"));
    EXPECT_TRUE(read_file("img/125.bmp") == photo); // a plain file is replaced as before
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    // Refusing a linked path is reported as a "photo not written" line rather than an ERROR, and
    // the row is still returned.
    EXPECT_NE(out.find("photo not written"), std::string::npos) << out;
    // Nothing half-written is left in the store.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("img")) {
        ++entries;
    }
    // Three entries are expected: the two links and the replaced 125.bmp.
    EXPECT_EQ(entries, 3u);
}

// Without img, the row is still loaded and the loader prints nothing at all.
TEST_P(DbRecordQueries, MissingPhotoDirectoryIsSkippedSilently) {
    std::filesystem::remove_all("img");
    insert(row("2024-03-05 10:00:00", "555", "photo"));
    testing::internal::CaptureStdout();
    const std::vector<SwipeRecord> list = load(sample("loadstr"), day_start, day_end);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(out, "");
}

TEST_P(DbRecordQueries, EmptyResultLeavesTheListEmpty) {
    const std::vector<SwipeRecord> list = load(sample("loadstr"), day_start, day_end);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(db_pool_lent(0), 0);
}

// The list already holds one element, and after the failed load it still has exactly one. The
// failure adds no rows to what the caller passed in.
TEST_P(DbRecordQueries, FailedLoadPrintsTheExceptionReport) {
    insert(row("2024-03-05 10:00:00", "1", "a"));
    // The fourth input does not fit its char[2] placeholder.
    const std::string bad_second_row =
        "SELECT swipe_time, name, sex, nation, birthday, address, id_number, authority, "
        "valid_from, valid_until, device, verify_result, photo FROM swipe "
        "WHERE swipe_time >= :s<char[20]> AND swipe_time <= :e<char[20]> "
        "AND :x<char[2]> = '' AND :y<char[2]> = '' ORDER BY swipe_time";
    std::vector<SwipeRecord> list(1); // what the window already had
    testing::internal::CaptureStdout();
    // The sixth argument binds to :y. Being longer than a char[2] buffer (one character plus the
    // terminating zero), it raises the "too large" error before any row is read.
    db_load_records(bad_second_row, list, day_start, day_end, "", "not empty, too long");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(list.size(), 1u);
    // rfind at position 0 is a starts-with check: the report must open the output, prefixed by
    // "ERROR:".
    EXPECT_EQ(out.rfind("ERROR:Exception Handled at records.cpp:", 0), 0u) << out;
    EXPECT_NE(out.find("MESSAGE: Input string value is too large to fit into the buffer\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("SQLTEXT: " + bad_second_row + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("VARINFO: Variable: :y<CHAR>, datatype in operator <</>>: CHAR\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(db_pool_lent(0), 0);
}

// The first record is read completely, so it stays in the list and its photo is written. The next
// read asks for a CHAR for the second record's swipe_time but meets the INT column 14, which
// raises the incompatible-types error.
TEST_P(DbRecordQueries, NumericColumnFailsTheLoadAfterEarlierRows) {
    insert(row("2024-03-05 10:00:00", "1", "a"));
    insert(row("2024-03-05 10:00:01", "2", "b"));
    // A fourteenth column, numeric: it is read as the first text of the second record, so the
    // failure comes after one whole row.
    const std::string loadstr =
        "SELECT swipe_time, name, sex, nation, birthday, address, id_number, authority, "
        "valid_from, valid_until, device, verify_result, photo, 1+1 FROM swipe "
        "WHERE swipe_time >= :s<char[20]> AND swipe_time <= :e<char[20]> "
        "AND :x<char[2]> = '' AND :y<char[2]> = '' ORDER BY swipe_time";
    std::vector<SwipeRecord> list;
    testing::internal::CaptureStdout();
    db_load_records(loadstr, list, day_start, day_end, "", "");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id_number, "1");
    EXPECT_TRUE(file_exists("img/1.bmp"));
    EXPECT_NE(out.find("MESSAGE: Incompatible data types in stream operation\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("VARINFO: Column: 14<INT>, datatype in operator <</>>: CHAR\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(db_pool_lent(0), 0);
}

// db_exec_update binds its three text inputs in order and returns 0 on success and -255 on an
// exception. The two rows share id 777 but differ in time, so the update statements must select by
// both.
TEST_P(DbRecordQueries, UpdatesRunWithThreeInputsAndRollBackOtherwise) {
    insert(row("2024-03-05 10:00:00", "777", ""));
    insert(row("2024-03-05 10:00:01", "777", ""));
    const std::string memo_of_first =
        "SELECT COALESCE(memo, 'none') FROM swipe WHERE swipe_time = '2024-03-05 10:00:00'";
    const std::string state_of_first =
        "SELECT COALESCE(door_state, 'none') FROM swipe WHERE swipe_time = '2024-03-05 10:00:00'";

    // Only the 10:00:00 row gets the memo. The 10:00:01 row stays NULL, which the next check reads
    // as 'none'.
    EXPECT_EQ(db_exec_update(sample("updatememo"), gbk("来访登记"), "777", "2024-03-05 10:00:00"),
              0);
    EXPECT_EQ(scalar(memo_of_first), gbk("来访登记"));
    EXPECT_EQ(scalar("SELECT COALESCE(memo, 'none') FROM swipe WHERE swipe_time = "
                     "'2024-03-05 10:00:01'"),
              "none");
    EXPECT_EQ(db_exec_update(sample("updatestate"), "2", "777", "2024-03-05 10:00:00"), 0);
    EXPECT_EQ(scalar(state_of_first), "2");

    // Two placeholders: the first row (memo, id_number) runs at once and changes both rows, the
    // third value starts a second row that is never complete: 32001 at close, all rolled back.
    const std::string two = "UPDATE swipe SET memo = :m<char[40]> WHERE id_number = :i<char[41]>";
    testing::internal::CaptureStdout();
    // The memo check that follows shows that the first row's update was not kept either.
    EXPECT_EQ(db_exec_update(two, "overwritten", "777", "2024-03-05 10:00:00"), -255);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("MESSAGE: Row must be full for flushing output stream\n"), std::string::npos)
        << out;
    EXPECT_EQ(scalar(memo_of_first), gbk("来访登记"));

    // Four placeholders: three values leave the row short.
    const std::string four = "UPDATE swipe SET memo = :m<char[40]>, door_state = :d<char[9]> "
                             "WHERE id_number = :i<char[41]> AND swipe_time = :t<char[20]>";
    testing::internal::CaptureStdout();
    // Three values for four placeholders leave the only row incomplete, and closing the stream
    // reports it.
    EXPECT_EQ(db_exec_update(four, "x", "777", "2024-03-05 10:00:00"), -255);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("MESSAGE: Row must be full for flushing output stream\n"), std::string::npos)
        << out;

    testing::internal::CaptureStdout();
    // A failing statement also returns -255 and prints the exception report beginning with
    // "ERROR:Exception Handled at ".
    EXPECT_EQ(db_exec_update("UPDATE no_such_table SET a = :a<char[2]>, b = :b<char[2]>, "
                             "c = :c<char[2]>",
                             "1", "2", "3"),
              -255);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("ERROR:Exception Handled at ", 0), 0u) << out;
    EXPECT_EQ(db_pool_lent(0), 0);
}

TEST_P(DbRecordQueries, EmptyStatementDoesNotTouchThePool) {
    // An empty statement returns -1 before any pool exists, which is why pool 0 has size 0.
    EXPECT_EQ(db_exec_update("", "memo", "1", "2024-03-05 10:00:00"), -1);
    EXPECT_EQ(db_pool_size(0), 0);
}

// With save-type=0, db_save_memo returns 0 without creating the pool.
TEST_P(DbRecordQueries, SaveTypeZeroSavesNoMemo) {
    insert(row("2024-03-05 10:00:00", "888", ""));
    write_config("[common]\nsave-type=0\n");
    EXPECT_EQ(db_save_memo(sample("updatememo"), "memo", "888", "2024-03-05 10:00:00"), 0);
    EXPECT_EQ(db_pool_size(0), 0);
    // Read once per process: switching it back on in the file changes nothing now.
    write_config("[common]\nsave-type=1\n");
    db_save_memo(sample("updatememo"), "memo", "888", "2024-03-05 10:00:00");
    EXPECT_EQ(scalar("SELECT COALESCE(memo, 'none') FROM swipe"), "none");
}

TEST_P(DbRecordQueries, NoConnectionShowsTheMessageAndPrintsTheLine) {
    // The config names a load statement but no dbstr, so getting a connection fails for both
    // calls.
    dir_->write("config.ini", "[db]\nloadstr=" + sample("loadstr") + "\n");
    RecordingSink sink;
    // Two elements go in and two stay, so the failed load leaves the list as it was.
    std::vector<SwipeRecord> list(2);
    testing::internal::CaptureStdout();
    db_load_records(sample("loadstr"), list, day_start, day_end, "", "");
    const int result = db_exec_update(sample("updatememo"), "m", "1", day_start);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(list.size(), 2u);
    // Here the update reports 0 even though no connection was obtained.
    EXPECT_EQ(result, 0);
    // RecordingSink collects the user-facing messages: one per failed call, each the same GBK
    // text.
    EXPECT_EQ(sink.messages, std::vector<std::string>(2, gbk("打开数据库失败或者连接已用完！")));
    std::size_t lines = 0;
    // Searching again from at + 1 counts every occurrence of the error line in the captured
    // output.
    for (std::size_t at = out.find("ERROR: failed to get connection\n"); at != std::string::npos;
         at = out.find("ERROR: failed to get connection\n", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 2u) << out;
}

// Each TEST_P above runs once for SQLite and once for PostgreSQL, with test names taken from
// driver_name.
INSTANTIATE_TEST_SUITE_P(Drivers, DbRecordQueries,
                         testing::Values(Driver::sqlite, Driver::postgresql), driver_name);

} // namespace
} // namespace vantor::test

namespace vantor::test {
namespace {

// A PostgreSQL server of this test's own, so that restarting it disturbs no other test.
class PrivateServer {
public:
    // mkdtemp replaces the XXXXXX with a unique suffix and creates the directory. The permissions
    // then give the owner full access and let group and others pass through it without listing it.
    // The start action's output becomes the connection string. If mkdtemp fails, both strings stay
    // empty, and the test asserts on the empty connection string.
    PrivateServer() {
        char pattern[] = "/tmp/vantor-pg-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            parent_ = pattern;
            std::filesystem::permissions(parent_, std::filesystem::perms::owner_all |
                                                      std::filesystem::perms::group_exec |
                                                      std::filesystem::perms::others_exec);
            connection_string_ = run("start");
        }
    }
    // Stops the server and removes the directory only if the directory was created. The error_code
    // overload keeps a failed removal from throwing out of the destructor.
    ~PrivateServer() {
        if (!parent_.empty()) {
            run("stop");
            std::error_code ec;
            std::filesystem::remove_all(parent_, ec);
        }
    }
    const std::string& connection_string() const { return connection_string_; }
    // Only the exit status counts here: true when the restart action exits with 0.
    bool restart() { return run("restart", true) == "ok"; }

private:
    // Runs the pg-server script through bash with the action and parent_/pg as the data directory,
    // both single-quoted. It collects stdout in 512-byte pieces. It returns the trimmed output
    // when the exit status is 0, and an empty string on a nonzero status or when popen fails. With
    // status_only it returns "ok" or "failed" instead.
    std::string run(const std::string& action, bool status_only = false) {
        const std::string command = "bash '" + (source_dir() / "scripts" / "pg-server").string() +
                                    "' " + action + " '" + parent_ + "/pg'";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return {};
        }
        std::string out;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        const int status = ::pclose(pipe);
        // Trailing line ends are stripped so the start output can be used directly as a connection
        // string.
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
            out.pop_back();
        }
        if (status_only) {
            return status == 0 ? "ok" : "failed";
        }
        return status == 0 ? out : std::string();
    }

    std::string parent_;
    std::string connection_string_;
};

// The pool is filled by one load, the server is restarted underneath it, and the next load,
// update, person load and statement must all succeed. The whole load therefore depends on the pool
// coping with connections that died in the restart.
TEST(DbRecordQueriesRestart, NextLoadSucceedsAfterTheServerRestartedUnderALivePool) {
    if (postgres_connection_from_environment().empty()) {
        GTEST_SKIP() << "PostgreSQL case skipped: VANTOR_PG_CONNECTION is not set "
                        "(scripts/test starts a server and sets it)";
    }
    PrivateServer server;
    ASSERT_FALSE(server.connection_string().empty()) << "scripts/pg-server start failed";
    TempDir dir(true);
    const std::string sql_dir = (source_dir() / "sql" / "postgresql").string();
    const std::string loadstr =
        ini_read_string("db", "loadstr", "", 10240, sql_dir + "/statements.ini");
    // dbstr points the pool at this private server rather than the shared one named in the
    // environment.
    dir.write("config.ini", "[db]\ndbstr=" + server.connection_string() + "\n");
    std::filesystem::create_directory("img");
    {
        DbConnection setup;
        setup.connect(server.connection_string());
        int applied = 0;
        apply_sql_script(setup, TempDir::read(sql_dir + "/schema.sql"), applied);
        DbStream stream;
        stream.open(1,
                    "INSERT INTO swipe (swipe_time, id_number, photo) VALUES "
                    "('2024-03-05 10:00:00', '42', :p<raw_long>)",
                    setup);
        stream << "photo";
        stream.close();
    }

    std::vector<SwipeRecord> before;
    db_load_records(loadstr, before, "2024-03-05 00:00:00", "2024-03-05 23:59:59", "", "");
    ASSERT_EQ(before.size(), 1u);
    // The first load leaves pool 0 holding three connections, all of which the restart then
    // breaks.
    ASSERT_EQ(db_pool_size(0), 3);

    ASSERT_TRUE(server.restart());

    testing::internal::CaptureStdout();
    std::vector<SwipeRecord> after;
    db_load_records(loadstr, after, "2024-03-05 00:00:00", "2024-03-05 23:59:59", "", "");
    const std::string out = testing::internal::GetCapturedStdout();
    // The captured output is printed if the reload fails, to show any error report.
    ASSERT_EQ(after.size(), 1u) << out;
    EXPECT_EQ(after[0].id_number, "42");
    EXPECT_EQ(out.find("ERROR:"), std::string::npos) << out;
    EXPECT_EQ(db_pool_lent(0), 0);
    EXPECT_EQ(db_exec_update("UPDATE swipe SET memo = :m<char[9]> WHERE id_number = :i<char[41]> "
                             "AND swipe_time = :t<char[20]>",
                             "after", "42", "2024-03-05 10:00:00"),
              0);

    // The statements beside the record queries come through a restart the same way.
    ASSERT_TRUE(server.restart());
    std::vector<PersonSwipe> history;
    DbOutcome outcome;
    testing::internal::CaptureStdout();
    db_load_person("SELECT swipe_time, device, verify_result, door_state, memo FROM swipe "
                   "WHERE id_number = :i<char[41]>",
                   "42", 10, history, &outcome);
    // A second restart between the person load and the statement checks each call on its own.
    ASSERT_TRUE(server.restart());
    const DbOutcome updated = db_run_statement(
        "UPDATE swipe SET door_state = :d<char[9]> WHERE id_number = :i<char[41]>", {"2", "42"});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(outcome.kind, DbOutcome::Kind::done) << outcome.reason;
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].memo, "after");
    EXPECT_EQ(updated.kind, DbOutcome::Kind::done) << updated.reason;
    EXPECT_EQ(db_pool_lent(0), 0);
    // Closes the pool before the server goes out of scope, since its destructor stops the server.
    db_close(-1);
}

} // namespace
} // namespace vantor::test
