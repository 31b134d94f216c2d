#pragma once
// What the desk's tests, with a window or without, start from: an ordinary person's swipe, and
// the sample SQLite database in a temporary home.  Header-only: only the tests that use it need
// the record and database libraries.

#include "db/connection.h"
#include "db/script.h"
#include "db/stream.h"
#include "platform/codepage.h"
#include "record/swipe_record.h"
#include "tests/support/temp_dir.h"

#include <string>

namespace vantor::test {

// A swipe at the east door; texts are UTF-8 here and GBK in the record.
inline SwipeRecord person(const std::string& id, const std::string& verify = "正常",
                          const std::string& name = "张三") {
    SwipeRecord r;
    r.id_number = id;
    r.name = gbk(name);
    r.device = gbk("东门入口-127.0.0.1:6000");
    r.verify_result = gbk(verify);
    r.swipe_time = "2026-12-12 08:30:05";
    return r;
}

// The settings of the sample SQLite database in `home` (swipes.db): the sample statements and
// the connection string, as config.ini lines.
inline std::string sample_database_settings(const TempDir& home) {
    return TempDir::read(source_dir() / "sql/sqlite/statements.ini") +
           "dbstr=Driver=SQLite3;Database=" + home.file("swipes.db") + "\n";
}

// `db` connected to the swipes.db of `home`, the sample schema applied.
inline void open_sample_database(DbConnection& db, const TempDir& home) {
    db.connect("Driver=SQLite3;Database=" + home.file("swipes.db"));
    int applied = 0;
    apply_sql_script(db, TempDir::read(source_dir() / "sql/sqlite/schema.sql"), applied);
}

// The memo the sample database holds for the swipe of `id` ("" when none).
inline std::string memo_in_database(DbConnection& db, const std::string& id) {
    DbStream stream;
    stream.open(1, "SELECT COALESCE(memo, '') FROM swipe WHERE id_number = '" + id + "'", db);
    std::string memo;
    stream >> memo;
    stream.close();
    return memo;
}

} // namespace vantor::test
