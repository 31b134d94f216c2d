/*
 * Supports the parameterized database tests: SetUp builds a working area for the chosen driver,
 * and TearDown closes the pools, the direct session, any schema and the directory. For PostgreSQL
 * it creates a schema and points the connection string at it through search_path. For SQLite it
 * uses a database file in a fresh temporary directory. write_config then writes config.ini from
 * that string and the driver's sample statements, and schema.sql is applied through the lazily
 * opened direct() session, which execute, insert and scalar share.
 */
#include "tests/db/db_fixture.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "db/pool.h"
#include "db/script.h"
#include "db/stream.h"
#include "platform/ini.h"

namespace vantor::test {

std::string driver_name(const testing::TestParamInfo<Driver>& info) {
    return info.param == Driver::sqlite ? "SQLite" : "PostgreSQL";
}

std::string postgres_connection_from_environment() {
    const char* value = std::getenv("VANTOR_PG_CONNECTION");
    // An unset or empty variable yields an empty string, which SetUp takes as the signal to skip
    // PostgreSQL cases.
    if (value == nullptr || *value == '\0') {
        return std::string();
    }
    std::string connection(value);
    // The driver's registration may switch its communication log on (Debian's does): every
    // connection would leave a psqlodbc_*.log in /tmp.  A string of its own decides.
    std::string lower = connection;
    // Lower-cases a copy so a CommLog key in any letter case counts as given; the returned string
    // keeps its own case.
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // For example "...;commlog=1" is returned unchanged, while a string without the key gets
    // ";CommLog=0" appended.
    if (lower.find("commlog=") == std::string::npos) {
        connection += ";CommLog=0";
    }
    return connection;
}

std::string with_search_path(const std::string& connection_string, const std::string& schema) {
    const std::string plain = "ConnSettings=SET client_encoding TO 'GBK'";
    const std::string braced =
        "ConnSettings={SET client_encoding TO 'GBK';SET search_path TO " + schema + "}";
    std::string result = connection_string;
    // If the exact plain client_encoding setting is present, it is replaced in place by the braced
    // form, which keeps the encoding and adds search_path; otherwise the braced setting is
    // appended.
    const std::size_t at = result.find(plain);
    if (at != std::string::npos) {
        result.replace(at, plain.size(), braced);
    } else {
        result += ";" + braced;
    }
    return result;
}

std::string read_file(const std::string& name) {
    return TempDir::read(name);
}

bool file_exists(const std::string& name) {
    return std::filesystem::exists(name);
}

std::string pattern_bytes(std::size_t count, unsigned seed) {
    std::string bytes(count, '\0');
    // The seed is mixed once, then each byte takes one linear congruential step and keeps bits 16
    // to 23 of the state, so equal count and seed always give equal bytes.
    unsigned x = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<char>((x >> 16) & 0xff);
    }
    return bytes;
}

void DbDriverTest::SetUp() {
    if (driver() == Driver::postgresql) {
        const std::string server = postgres_connection_from_environment();
        if (server.empty()) {
            GTEST_SKIP() << "PostgreSQL case skipped: VANTOR_PG_CONNECTION is not set "
                            "(scripts/test starts a server and sets it)";
        }
        // The process id together with a counter shared by all tests of the process keeps schema
        // names apart between parallel test processes and between tests of one process.
        static std::atomic<int> counter{0};
        schema_ = "vt_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        DbConnection setup;
        setup.connect(server);
        DbStream create;
        // Dropping first clears a schema of the same name left behind by an earlier run.
        create.open(1, "DROP SCHEMA IF EXISTS " + schema_ + " CASCADE", setup);
        create.open(1, "CREATE SCHEMA " + schema_, setup);
        create.close();
        connection_string_ = with_search_path(server, schema_);
    }
    dir_ = std::make_unique<TempDir>(true);
    if (driver() == Driver::sqlite) {
        connection_string_ = "Driver=SQLite3;Database=" + dir_->file("swipes.db");
    }
    // config.ini embeds connection_string_, so this must come after both driver branches have set
    // it.
    write_config();
    const std::string schema =
        TempDir::read(source_dir() / "sql" /
                      (driver() == Driver::sqlite ? "sqlite" : "postgresql") / "schema.sql");
    ASSERT_FALSE(schema.empty());
    int applied = 0;
    // The direct session opens here for the first time.
    apply_sql_script(direct(), schema, applied);
}

void DbDriverTest::TearDown() {
    // Index -1 closes every pool before the direct session and the schema go, so no pooled session
    // still uses the schema when it is dropped.
    db_close(-1);
    direct_.reset();
    // schema_ is only set on the PostgreSQL path; a failed drop becomes a test failure instead of
    // an exception escaping TearDown.
    if (!schema_.empty()) {
        try {
            DbConnection cleanup;
            cleanup.connect(postgres_connection_from_environment());
            DbStream drop;
            drop.open(1, "DROP SCHEMA IF EXISTS " + schema_ + " CASCADE", cleanup);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "dropping schema " << schema_ << ": " << e.what();
        }
    }
    dir_.reset();
}

std::string DbDriverTest::sample(const char* key) const {
    const std::string path =
        (source_dir() / "sql" / (driver() == Driver::sqlite ? "sqlite" : "postgresql") /
         "statements.ini")
            .string();
    // An empty default means a missing key gives an empty statement.
    return ini_read_string("db", key, "", 10240, path);
}

void DbDriverTest::write_config(const std::string& extra) const {
    std::string text = "[db]\ndbstr=" + connection_string_ + "\n";
    // Only these three statements go into config.ini; other keys such as personstr are read by the
    // tests themselves through sample().
    for (const char* key : {"loadstr", "updatememo", "updatestate"}) {
        text += std::string(key) + "=" + sample(key) + "\n";
    }
    text += extra;
    dir_->write("config.ini", text);
}

DbConnection& DbDriverTest::direct() {
    // Connects once on first use and keeps the session until TearDown resets it; the limit is 1 <<
    // 20 = 1048576 bytes.
    if (!direct_) {
        direct_ = std::make_unique<DbConnection>();
        direct_->connect(connection_string_);
        direct_->set_long_limit(1 << 20);
    }
    return *direct_;
}

void DbDriverTest::execute(const std::string& sql) {
    DbStream stream;
    stream.open(1, sql, direct());
    stream.close();
}

void DbDriverTest::insert(const SwipeRow& row) {
    // NULLs are written by leaving the column out of the statement.
    static const char* const columns[] = {
        "swipe_time", "name",      "sex",        "nation",      "birthday", "address",
        "id_number",  "authority", "valid_from", "valid_until", "device",   "verify_result"};
    std::string names;
    std::string values;
    std::vector<std::string> inputs;
    // Each of the 12 texts maps by position to columns[k]; a null_text entry drops the column, its
    // placeholder and its input together, so a row with texts[1] null gives placeholders :c0, :c2,
    // and so on.
    for (std::size_t k = 0; k < 12; ++k) {
        if (row.texts.at(k) == null_text) {
            continue;
        }
        names += std::string(names.empty() ? "" : ", ") + columns[k];
        values +=
            std::string(values.empty() ? "" : ", ") + ":c" + std::to_string(k) + "<varchar_long>";
        inputs.push_back(row.texts[k]);
    }
    if (!row.photo_null) {
        names += ", photo";
        values += ", :photo<raw_long>";
        inputs.push_back(row.photo);
    }
    DbStream stream;
    stream.set_commit_after_execute(false);
    stream.open(1, "INSERT INTO swipe (" + names + ") VALUES (" + values + ")", direct());
    // Inputs are streamed in the order their placeholders were added, with the photo last.
    for (const std::string& value : inputs) {
        stream << value;
    }
    stream.close();
}

std::string DbDriverTest::scalar(const std::string& sql) {
    DbStream stream;
    stream.open(1, sql, direct());
    std::string value;
    // An empty result gives an empty string instead of reading past the end.
    if (!stream.eof()) {
        stream >> value;
    }
    stream.close();
    return value;
}

} // namespace vantor::test
