#pragma once
// One body of database tests for every driver: a fixture per driver, given as the test parameter.
//
// SQLite always runs, on a fresh file in the test's temporary directory.  PostgreSQL runs when
// VANTOR_PG_CONNECTION holds a connection string (scripts/test starts a throwaway server and sets
// it); each test then works in a schema of its own, so tests can run side by side on one server.
// The working directory is a fresh temporary directory holding config.ini with [db] dbstr and
// the sample statements of sql/<driver>/statements.ini; the sample schema is applied.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/records.h"
#include "tests/support/temp_dir.h"

namespace vantor::test {

enum class Driver { sqlite, postgresql };

std::string driver_name(const testing::TestParamInfo<Driver>& info);

// The server given to the test run, or empty.
std::string postgres_connection_from_environment();

// Sets search_path to `schema` through the ConnSettings of a psqlODBC connection string.
std::string with_search_path(const std::string& connection_string, const std::string& schema);

// Every ODBC row the tests insert: the twelve texts (line order of message_field) and the photo.
struct SwipeRow {
    std::vector<std::string> texts; // 12 values; "\x01NULL" stands for NULL
    std::string photo;              // bytes; photo_null for NULL
    bool photo_null = false;
};
inline const std::string null_text = std::string("\x01NULL");

class DbDriverTest : public testing::TestWithParam<Driver> {
protected:
    void SetUp() override;
    void TearDown() override;

    Driver driver() const { return GetParam(); }
    // The string the pool logs on with.
    const std::string& connection_string() const { return connection_string_; }
    // A sample statement of sql/<driver>/statements.ini.
    std::string sample(const char* key) const;
    // Rewrites config.ini: [db] dbstr, the sample statements, then `extra` lines.
    void write_config(const std::string& extra = "") const;
    // A session of its own (auto-commit on, long limit 1 MB) for preparing and checking data.
    DbConnection& direct();
    void execute(const std::string& sql);
    void insert(const SwipeRow& row);
    // The first column of the first row of a query, as text.
    std::string scalar(const std::string& sql);

    std::unique_ptr<TempDir> dir_;

private:
    std::string connection_string_;
    std::string schema_;
    std::unique_ptr<DbConnection> direct_;
};

// Records the message boxes of the database layer while it lives.
class RecordingSink : public DbMessageSink {
public:
    RecordingSink() { set_db_message_sink(this); }
    ~RecordingSink() override { set_db_message_sink(nullptr); }
    void show_message(const std::string& gbk_text) override { messages.push_back(gbk_text); }
    std::vector<std::string> messages;
};

// Reads a file of the working directory whole ("" when missing).
std::string read_file(const std::string& name);
bool file_exists(const std::string& name);
// `count` bytes of a pattern that no shift or cut leaves unnoticed.
std::string pattern_bytes(std::size_t count, unsigned seed = 1);

} // namespace vantor::test
