// bench_desk: the desk without a window while its database is silent (an SQLite database held
// under an exclusive lock by another session, db-timeout 10 s).
//
//   bench_desk [--presses N]   door: N presses (default 20), each while a reload and the person's
//                              history wait on the database; from the press to the datagram at
//                              a door device on 127.0.0.1; p50, p99 and the worst in ms
//                              close: a memo pending on the silent database, then the close;
//                              how long the close took and whether the memo waits in the journal
//
// The door device is a UDP socket on loopback (dev-version 0, the datagram route).

#include "app/desk/desk.h"
#include "app/desk/journal.h"
#include "app/dialogs.h"
#include "db/connection.h"
#include "db/script.h"
#include "db/stream.h"
#include "platform/codepage.h"
#include "utility/environment.h"

#include <QCoreApplication>
#include <QTest>

#include <ace/INET_Addr.h>
#include <ace/SOCK_Dgram.h>
#include <ace/Time_Value.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void execute(vantor::DbConnection& db, const std::string& sql) {
    vantor::DbStream stream;
    stream.open(1, sql, db);
    stream.close();
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int presses = 20;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--presses") == 0) {
            presses = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    const fs::path home = fs::temp_directory_path() / ("bench-desk-" + std::to_string(::getpid()));
    fs::create_directories(home / "img");
    fs::create_directories(home / "tmp");
    vantor::set_program_directory(vantor::utf8_to_gbk(home.string()));

    ACE_SOCK_Dgram device;
    device.open(ACE_INET_Addr(static_cast<u_short>(0), "127.0.0.1"), AF_INET);
    ACE_INET_Addr bound;
    device.get_local_addr(bound);
    const std::string database = (home / "swipes.db").string();
    std::ofstream(home / "config.ini")
        << "[options]\ndb-timeout=10\n[common]\ndev-version=0\n[net]\ndev-admin-port="
        << bound.get_port_number() << "\n"
        << read(fs::path(VANTOR_SOURCE_DIR) / "sql/sqlite/statements.ini")
        << "dbstr=Driver=SQLite3;Database=" << database << "\n";
    vantor::DbConnection other;
    other.connect("Driver=SQLite3;Database=" + database);
    int applied = 0;
    vantor::apply_sql_script(other, read(fs::path(VANTOR_SOURCE_DIR) / "sql/sqlite/schema.sql"),
                             applied);

    vantor::ScriptedDialogs dialogs;
    auto desk = std::make_unique<vantor::Desk>(dialogs);
    desk->start(::getpid());
    execute(other, "BEGIN EXCLUSIVE");
    std::vector<double> door;
    for (int i = 0; i < presses; ++i) {
        vantor::SwipeRecord r;
        r.id_number = "door-" + std::to_string(i);
        r.device = "east-127.0.0.1:6000";
        r.verify_result = vantor::gbk("正常");
        desk->refresh();
        desk->show_record(r); // its history waits behind the reload
        const auto pressed = Clock::now();
        desk->open_door(desk->shown().id, desk->shown().texts);
        char buffer[256];
        ACE_INET_Addr from;
        const ACE_Time_Value wait(5, 0);
        ssize_t got = -1;
        while (got < 0 && ms_since(pressed) < 5000) {
            QCoreApplication::processEvents();
            const ACE_Time_Value poll(0, 1000);
            got = device.recv(buffer, sizeof buffer, from, 0, &poll);
        }
        door.push_back(got < 0 ? 5000.0 : ms_since(pressed));
        (void)QTest::qWaitFor([&] { return !desk->door_busy(desk->shown().id); }, 5000);
    }
    std::printf("door command while the database is silent, %d presses: p50 %.2f  p99 %.2f  "
                "worst %.2f ms (press to the datagram at the device)\n",
                presses, percentile(door, 0.5), percentile(door, 0.99),
                *std::max_element(door.begin(), door.end()));

    desk->save_memo(desk->shown().id, "while silent");
    const auto closing = Clock::now();
    desk->close(3000);
    const double closed = ms_since(closing);
    desk.reset();
    vantor::Outbox journal;
    journal.open();
    std::size_t memos = 0;
    for (const vantor::OwedWrite& write : journal.waiting()) {
        memos += write.kind == vantor::OwedWrite::Kind::memo ? 1 : 0;
    }
    std::printf("close with a memo pending on the silent database: %.0f ms; writes left in the "
                "journal for the next start: %zu (the memo: %s)\n",
                closed, journal.size(), memos == 1 ? "yes" : "NO");
    execute(other, "COMMIT");
    other.disconnect();
    fs::current_path("/");
    fs::remove_all(home);
    return 0;
}
