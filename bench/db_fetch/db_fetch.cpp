// db_fetch: how fast db_load_records reads swipe records, against a plain ODBC loop.
//
//   db_fetch [--rows N] [--repeat R] [--pg CONNECTION] [--dir PARENT]
//
// Fills a table of N rows (default 100,000: the twelve texts of a swipe and a 2 KB photo) on
// SQLite (a file in a temporary directory) and on PostgreSQL (the server of --pg or of
// VANTOR_PG_CONNECTION, in a schema of its own, dropped afterwards), then reads all rows with the
// sample "loadstr" twice over: once through db_load_records, once through a plain loop of
// SQLExecute, SQLFetch and SQLGetData that does the same work (a SwipeRecord a row, the photo
// written to .\img\<id>.bmp chunk by chunk, aside and renamed into place as the program writes
// into the shared store).  Prints rows per second of each, best of R runs, and their ratio; then
// the cost of one db_get_conn + db_release_conn.  The working directory (photo files, SQLite
// file) is made under PARENT, by default /dev/shm when it exists: on a disk the creation of
// 100,000 photo files would be measured rather than the database work.

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/db_exception.h"
#include "db/pool.h"
#include "db/records.h"
#include "db/script.h"
#include "db/stream.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "record/swipe_record.h"

namespace {

using namespace vantor;
using Clock = std::chrono::steady_clock;

// Elapsed time in seconds as a double, read from the steady clock so that a change to the system
// clock during a run cannot skew a measurement.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads the whole file in binary mode, so line endings reach the caller unchanged; if the file
// cannot be opened, nothing is read and the result is an empty string.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Root under which sql/<dialect>/schema.sql and statements.ini are looked up; the value is fixed
// at build time.
const std::filesystem::path source_root = VANTOR_SOURCE_DIR;

// One database under test: label is printed, sql_dir picks the sql subdirectory for schema and
// statements, and connection_string goes both to the layer (through config.ini) and to the plain
// loop.
struct Target {
    std::string label;
    std::string sql_dir; // sqlite or postgresql
    std::string connection_string;
    std::string schema; // PostgreSQL: schema of this run
};

// Bounds that both readers pass as the first two parameters of loadstr; fill puts every row on
// this day, because hours are taken modulo 24, so all rows fall inside.
const char* const span_start = "2024-03-05 00:00:00";
const char* const span_end = "2024-03-05 23:59:59";

// Creates the schema from the dialect's script, then inserts all rows in a single transaction.
void fill(DbConnection& connection, const Target& target, int rows) {
    int applied = 0;
    apply_sql_script(connection, read_text(source_root / "sql" / target.sql_dir / "schema.sql"),
                     applied);
    // Auto-commit is off while inserting, so the rows are committed once, after the stream is
    // closed.
    connection.set_auto_commit(false);
    // Long values are limited to 1 << 20 = 1,048,576 bytes, well above the 2,048-byte photo bound
    // as raw_long.
    connection.set_long_limit(1 << 20);
    DbStream insert;
    // The stream must not commit after each execute; the single commit follows the close.
    insert.set_commit_after_execute(false);
    // Thirteen placeholders, each with its type in angle brackets; the loop below streams thirteen
    // values per row, in placeholder order.
    insert.open(1,
                "INSERT INTO swipe (swipe_time, name, sex, nation, birthday, address, id_number, "
                "authority, valid_from, valid_until, device, verify_result, photo) VALUES ("
                ":t<char[20]>, :n<char[65]>, :s<char[9]>, :na<char[33]>, :b<char[17]>, "
                ":a<char[129]>, :i<char[41]>, :au<char[65]>, :vf<char[17]>, :vu<char[17]>, "
                ":d<char[129]>, :v<char[129]>, :p<raw_long>)",
                connection);
    // The same photo for every row: byte k is k*7+3 cut to a char, so byte 40 gives 283, which is
    // stored as 27.
    std::string photo(2048, '\0');
    for (std::size_t k = 0; k < photo.size(); ++k) {
        photo[k] = static_cast<char>(k * 7 + 3);
    }
    // Texts are converted with gbk once, outside the row loop, so the fill does not convert them
    // again for each row.
    const std::string name = gbk("欧阳明月");
    const std::string address = gbk("北京市海淀区中关村大街二十七号院三号楼");
    const std::string authority = gbk("北京市公安局海淀分局");
    const std::string device = gbk("东门入口") + "-192.168.1.20:65534";
    const std::string result = gbk("正常通行");
    for (int row = 0; row < rows; ++row) {
        char time[32];
        // Time from the row number: row 3725 gives 01:02:05 (3725/3600 = 1, 3725/60 = 62 mod 60 =
        // 2, 3725 mod 60 = 5).
        std::snprintf(time, sizeof time, "2024-03-05 %02d:%02d:%02d", (row / 3600) % 24,
                      (row / 60) % 60, row % 60);
        char id[32];
        // Zero-padded to twelve digits, e.g. row 42 gives 110101000000000042; each row has a
        // distinct id, so each row writes its own photo file.
        std::snprintf(id, sizeof id, "110101%012d", row);
        insert << time << name << gbk("男") << gbk("汉") << "19900101" << address << id << authority
               << "20100101"
               << "20300101" << device << result << photo;
    }
    // Closing the stream comes before the commit, so every streamed row is part of the transaction
    // that is committed.
    insert.close();
    connection.commit();
    connection.set_auto_commit(true);
}

// The plain ODBC loop: the same query, the same records, the same photo files.
std::size_t plain_loop(const std::string& connection_string, const std::string& loadstr,
                       std::vector<SwipeRecord>& list) {
    // scan.prepared is the query text handed to SQLPrepare below.
    const DbPlaceholderScan scan = db_scan_placeholders(loadstr, 102400);
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    // Each call logs on afresh. The ODBC 3 version is set on the environment before the connection
    // handle is allocated, as ODBC requires.
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    // The string is copied because SQLDriverConnect takes a non-const SQLCHAR pointer.
    std::string text = connection_string;
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                        static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT))) {
        std::fprintf(stderr, "plain loop: logon failed\n");
        std::exit(1);
    }
    // The read runs with auto-commit off and is ended by the SQLEndTran after the statement is
    // freed.
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                      0);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    std::string prepared = scan.prepared;
    SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(prepared.data()), SQL_NTS);
    // Four input parameters: the day's two bounds and two empty strings, the same values run gives
    // db_load_records; each indicator holds a byte length, so the empty ones are 0.
    const char* inputs[4] = {span_start, span_end, "", ""};
    char buffers[4][256];
    SQLLEN indicators[4];
    for (int k = 0; k < 4; ++k) {
        std::strcpy(buffers[k], inputs[k]);
        indicators[k] = static_cast<SQLLEN>(std::strlen(inputs[k]));
        // Each parameter is bound as VARCHAR of up to 255 characters from a 256-byte buffer, which
        // leaves room for the terminator copied by strcpy.
        SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(k + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                         SQL_VARCHAR, 255, 0, buffers[k], sizeof buffers[k], &indicators[k]);
    }
    if (!SQL_SUCCEEDED(SQLExecute(stmt))) {
        std::fprintf(stderr, "plain loop: execute failed\n");
        std::exit(1);
    }
    // Text columns are read into 1,024 bytes; the photo column is read in chunks of 65,536 bytes.
    std::vector<char> text_buffer(1024);
    std::vector<unsigned char> chunk(65536);
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        SwipeRecord record;
        // Columns 1 to 12 map to the record fields message_field(record, column - 1); a NULL or
        // empty value (indicator <= 0) leaves the field at its default.
        for (SQLUSMALLINT column = 1; column <= 12; ++column) {
            SQLLEN indicator = 0;
            SQLGetData(stmt, column, SQL_C_CHAR, text_buffer.data(),
                       static_cast<SQLLEN>(text_buffer.size()), &indicator);
            std::string& field = message_field(record, column - 1);
            if (indicator > 0) {
                field.assign(text_buffer.data(), static_cast<std::size_t>(indicator));
            }
        }
        // Written as the program must write into the shared store: aside, then renamed.
        const std::string name = ".\\img\\" + record.id_number + ".bmp";
        ReplacingFile file(name);
        if (file.is_open()) {
            // Repeated SQLGetData calls on column 13 return successive pieces of the photo until
            // the last one.
            for (;;) {
                SQLLEN indicator = 0;
                const SQLRETURN rc = SQLGetData(stmt, 13, SQL_C_BINARY, chunk.data(),
                                                static_cast<SQLLEN>(chunk.size()), &indicator);
                // Stops on no more data, on an error, or on a NULL photo; any chunks already
                // written are still committed.
                if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc) || indicator == SQL_NULL_DATA) {
                    break;
                }
                // A piece is partial when the driver reports SQL_SUCCESS_WITH_INFO with an unknown
                // or larger total; then the whole chunk is filled. A 2,048-byte photo returns
                // indicator 2048, so more is false and one write of 2,048 bytes ends the loop.
                const bool more =
                    rc == SQL_SUCCESS_WITH_INFO &&
                    (indicator == SQL_NO_TOTAL || indicator > static_cast<SQLLEN>(chunk.size()));
                const std::size_t got =
                    more ? chunk.size()
                         : std::min(static_cast<std::size_t>(indicator), chunk.size());
                file.write(chunk.data(), got);
                if (!more) {
                    break;
                }
            }
            // The file is put in place only after all of its chunks are written.
            file.commit();
        }
        list.push_back(record);
    }
    // Handles are released in the reverse order of allocation, with the commit and disconnect
    // between the statement and the connection.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    // The count includes any records already in list on entry; run always passes an empty vector.
    return list.size();
}

// Fills the target once, then runs repeat rounds of the plain loop followed by the layer, keeping
// the best time of each, then times pool loans.
void run(const Target& target, int rows, int repeat) {
    std::printf("== %s, %d rows\n", target.label.c_str(), rows);
    std::fflush(stdout);
    {
        // config.ini in the working directory carries dbstr for the db layer; the inner scope
        // closes the stream so the file is flushed before anything reads it.
        std::ofstream config("config.ini", std::ios::trunc);
        config << "[db]\ndbstr=" << target.connection_string << "\n";
    }
    const std::string loadstr =
        ini_read_string("db", "loadstr", "", 10240,
                        (source_root / "sql" / target.sql_dir / "statements.ini").string());
    {
        DbConnection connection;
        connection.connect(target.connection_string);
        const auto start = Clock::now();
        fill(connection, target, rows);
        std::printf("   filled in %.1f s\n", seconds_since(start));
    }
    std::filesystem::create_directory("img");

    // Starting at 1e30 lets the first run's time become the best.
    double best_layer = 1e30;
    double best_plain = 1e30;
    for (int r = 0; r < repeat; ++r) {
        {
            std::vector<SwipeRecord> list;
            const auto start = Clock::now();
            plain_loop(target.connection_string, loadstr, list);
            const double t = seconds_since(start);
            best_plain = std::min(best_plain, t);
            // A run that returns a different number of rows would time different work, so the
            // benchmark stops.
            if (static_cast<int>(list.size()) != rows) {
                std::fprintf(stderr, "plain loop read %zu rows\n", list.size());
                std::exit(1);
            }
        }
        {
            db_close(0); // each run logs the pool on afresh, as the plain loop logs on
            std::vector<SwipeRecord> list;
            const auto start = Clock::now();
            db_load_records(loadstr, list, span_start, span_end, "", "");
            const double t = seconds_since(start);
            best_layer = std::min(best_layer, t);
            if (static_cast<int>(list.size()) != rows) {
                std::fprintf(stderr, "db_load_records read %zu rows\n", list.size());
                std::exit(1);
            }
        }
    }
    // Rates come from the best times: 100,000 rows in a best time of 0.5 s print 200,000 rows/s.
    std::printf("   plain ODBC loop : %9.0f rows/s (%.3f s)\n", rows / best_plain, best_plain);
    std::printf("   db_load_records : %9.0f rows/s (%.3f s)\n", rows / best_layer, best_layer);
    // A ratio above 1 means db_load_records was faster than the plain loop.
    std::printf("   ratio           : %.2f (goal >= 1.0)\n", best_plain / best_layer);

    constexpr int loans = 100000;
    db_release_conn(db_get_conn(0, __FILE_NAME__, __LINE__), true); // pool made beforehand
    const auto start = Clock::now();
    // Per loan in microseconds is t / loans * 1e6, so a total of 2 s over 100,000 loans prints
    // 20.00 us.
    for (int k = 0; k < loans; ++k) {
        db_release_conn(db_get_conn(0, __FILE_NAME__, __LINE__), true);
    }
    const double t = seconds_since(start);
    std::printf("   db_get_conn + db_release_conn: %.2f us each (%d loans)\n", t / loans * 1e6,
                loans);
    db_close(-1);
    std::fflush(stdout);
}

} // namespace

// Options are read in name/value pairs; an unknown name and a trailing lone argument are ignored.
int main(int argc, char** argv) {
    int rows = 100000;
    int repeat = 3;
    const char* env = std::getenv("VANTOR_PG_CONNECTION");
    std::string pg = env == nullptr ? "" : env;
    std::string parent = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    for (int k = 1; k + 1 < argc; k += 2) {
        const std::string option = argv[k];
        if (option == "--rows") {
            // A non-numeric value gives 0 from atoi, which max raises to 1.
            rows = std::max(1, std::atoi(argv[k + 1]));
        } else if (option == "--repeat") {
            repeat = std::max(1, std::atoi(argv[k + 1]));
        } else if (option == "--pg") {
            pg = argv[k + 1];
        } else if (option == "--dir") {
            parent = argv[k + 1];
        }
    }
    // mkdtemp replaces the XXXXXX in the buffer itself; the chdir then makes config.ini, img and
    // the SQLite file land inside that directory.
    std::string pattern = parent + "/vantor-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) {
        std::perror("temporary directory");
        return 1;
    }
    const std::string dir = pattern;
    std::printf("working directory %s\n", dir.c_str());
    try {
        run({"SQLite", "sqlite", "Driver=SQLite3;Database=" + dir + "/bench.db", ""}, rows, repeat);
        if (pg.empty()) {
            std::printf("== PostgreSQL skipped: no --pg and no VANTOR_PG_CONNECTION\n");
        } else {
            // The schema name is built from the process id, so benchmarks running at the same time
            // on one server use different schemas.
            const std::string schema = "bench_" + std::to_string(::getpid());
            {
                DbConnection admin;
                admin.connect(pg);
                DbStream stream;
                stream.open(1, "CREATE SCHEMA " + schema, admin);
            }
            // Every session must use GBK and the new schema: an existing unbraced ConnSettings is
            // replaced by the braced form that carries both settings, otherwise that form is
            // appended after a ";".
            const std::string plain = "ConnSettings=SET client_encoding TO 'GBK'";
            std::string connection = pg;
            const std::size_t at = connection.find(plain);
            const std::string braced =
                "ConnSettings={SET client_encoding TO 'GBK';SET search_path TO " + schema + "}";
            if (at == std::string::npos) {
                connection += ";" + braced;
            } else {
                connection.replace(at, plain.size(), braced);
            }
            run({"PostgreSQL", "postgresql", connection, schema}, rows, repeat);
            DbConnection admin;
            admin.connect(pg);
            DbStream stream;
            // CASCADE drops the swipe table together with the schema.
            stream.open(1, "DROP SCHEMA " + schema + " CASCADE", admin);
        }
    } catch (const DbException& e) {
        // The report goes to stderr, and the temporary directory is removed before the process
        // exits with 1.
        std::fprintf(stderr, "%s", db_exception_report(e, __FILE_NAME__, __LINE__).c_str());
        std::filesystem::remove_all(dir);
        return 1;
    }
    std::error_code ec;
    // The error_code form keeps a failed cleanup from throwing after the results have been
    // printed.
    std::filesystem::remove_all(dir, ec);
    return 0;
}
