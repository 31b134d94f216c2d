#include "db/pool.h"

#include <ace/Guard_T.h>
#include <ace/OS_NS_unistd.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "db/connection.h"
#include "db/db_exception.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "utility/config.h"
#include "utility/log.h"
#include "utility/text.h"

namespace vantor {
namespace {

enum State { state_free = 0, state_in_use = 1, state_closed = 2 };

struct LoanSite {
    const char* file = "";
    int line = 0;
};

struct Pool {
    ACE_Recursive_Thread_Mutex request_lock;
    ACE_Thread_Mutex data_lock;
    // Index, then connection (ordered by identity).
    std::map<int, std::map<DbConnection*, int>> states;
    std::map<int, std::map<DbConnection*, long>> holders;
    std::map<int, std::map<DbConnection*, LoanSite>> sites;
    std::map<DbConnection*, std::unique_ptr<DbConnection>> owned;
    std::atomic<bool> leak_report_written{false};
};

// Lives until the process ends; never destroyed, so no exit-time teardown races other statics.
Pool& pool() {
    static Pool* const instance = new Pool;
    return *instance;
}

// Taken before main: the locks and tables exist before any thread can ask for a connection.
[[maybe_unused]] Pool& created_at_start = pool();

void log_error(const std::string& report) {
    log_write_entry(gbk("错误：%s").c_str(), report);
}

DbConnection* try_take(int index, const char* file, int line) {
    Pool& p = pool();
    ACE_Guard<ACE_Thread_Mutex> guard(p.data_lock);
    auto found = p.states.find(index);
    if (found == p.states.end()) {
        return nullptr;
    }
    for (auto& [connection, state] : found->second) {
        if (state == state_free) {
            state = state_in_use;
            p.holders[index][connection] = static_cast<long>(thread_id());
            p.sites[index][connection] = LoanSite{file, line};
            return connection;
        }
    }
    return nullptr;
}

bool has_connections(int index) {
    Pool& p = pool();
    ACE_Guard<ACE_Thread_Mutex> guard(p.data_lock);
    const auto found = p.states.find(index);
    return found != p.states.end() && !found->second.empty();
}

void mark_closed(DbConnection* connection, int index) {
    Pool& p = pool();
    ACE_Guard<ACE_Thread_Mutex> guard(p.data_lock);
    p.holders[index][connection] = -1;
    p.states[index][connection] = state_closed;
}

bool all_closed(int index) {
    Pool& p = pool();
    ACE_Guard<ACE_Thread_Mutex> guard(p.data_lock);
    const auto found = p.states.find(index);
    if (found == p.states.end()) {
        return true;
    }
    for (const auto& [connection, state] : found->second) {
        if (state != state_closed) {
            return false;
        }
    }
    return true;
}

// Hands a connection back as free without ending its transaction (used when a logon fails).
void mark_free(DbConnection* connection) {
    Pool& p = pool();
    ACE_Guard<ACE_Thread_Mutex> guard(p.data_lock);
    for (auto& [index, connections] : p.states) {
        const auto it = connections.find(connection);
        if (it != connections.end()) {
            it->second = state_free;
            p.holders[index][connection] = 0;
            p.sites[index][connection] = LoanSite{};
            return;
        }
    }
}

void setup(DbConnection& connection) {
    connection.set_long_limit(db_pool_long_limit);
    connection.set_auto_commit(false);
}

// Logs the pool of `index` on; true when at least one connection was created.
bool create_pool(int index) {
    Pool& p = pool();
    const std::string crypt = db_config_string(index, "dbstr-crypt");
    const std::string connection_string =
        crypt.empty() ? db_config_string(index, "dbstr") : descramble_hex(crypt);
    const int size = db_config_int(index, "pool-size", db_default_pool_size);
    const int timeout = db_timeout_seconds();
    const std::string bounded = db_bounded_connection_string(connection_string, timeout);
    bool created = false;
    for (int k = 0; k < size; ++k) {
        auto connection = std::make_unique<DbConnection>();
        connection->set_timeout(timeout);
        try {
            connection->connect(bounded);
            ACE_Guard<ACE_Thread_Mutex> guard(p.data_lock);
            setup(*connection);
            DbConnection* raw = connection.get();
            p.states[index][raw] = state_free;
            p.owned[raw] = std::move(connection);
            created = true;
        } catch (...) {
            log_error(db_current_exception_report(__FILE_NAME__, __LINE__));
            break; // the failed connection is destroyed here; those entered stay
        }
    }
    return created;
}

// The loan of a connection that a failed statement left broken: log it on again first.
bool revive(DbConnection* connection) {
    if (!connection->broken()) {
        return true;
    }
    try {
        connection->reconnect();
        setup(*connection);
        return true;
    } catch (...) {
        log_error(db_current_exception_report(__FILE_NAME__, __LINE__));
        mark_free(connection);
        return false;
    }
}

DbConnection* get_conn(int index, const char* file, int line, bool revive_broken) {
    Pool& p = pool();
    ACE_Guard<ACE_Recursive_Thread_Mutex> request(p.request_lock);
    if (has_connections(index)) {
        for (long tries = 0;; ++tries) {
            if (DbConnection* connection = try_take(index, file, line)) {
                if (revive_broken && !revive(connection)) {
                    return nullptr;
                }
                return connection;
            }
            if (tries >= db_leak_report_tries && !p.leak_report_written) {
                p.leak_report_written = true;
                log_write_entry(gbk("可能有连接未释放！连接信息：\n%s").c_str(), db_leak_report());
            }
            // Wait for a hand-back without spinning a core.
            ACE_OS::sleep(ACE_Time_Value(0, 1000));
        }
    }
    if (!create_pool(index)) {
        return nullptr;
    }
    return get_conn(index, file, line, revive_broken);
}

} // namespace

DbConnection* db_get_conn(int index, const char* file, int line) {
    return get_conn(index, file, line, true);
}

void db_release_conn(DbConnection* connection, bool commit) {
    if (connection == nullptr) {
        return;
    }
    try {
        // The hand-back is an operation of its own: a rollback after a failed statement must
        // raise its own failure, not be counted as a later error of that statement and
        // swallowed.
        connection->reset_error_count();
        if (commit) {
            connection->commit();
        } else {
            connection->rollback();
        }
    } catch (...) {
        // The caller hands back outside its own error handling: report here, and make sure the
        // next loan starts on a fresh session rather than on a failed transaction.
        log_error(db_current_exception_report(__FILE_NAME__, __LINE__));
        connection->mark_broken();
    }
    mark_free(connection);
}

void db_close(int index) {
    if (index == -1) {
        for (int k = 0; k <= 9; ++k) {
            db_close(k);
        }
        return;
    }
    while (!all_closed(index)) {
        // A closing pool takes its connections as they are: no fresh logon for a broken one.
        if (DbConnection* connection = get_conn(index, db_pool_source, __LINE__, false)) {
            mark_closed(connection, index);
        }
    }
    std::vector<std::unique_ptr<DbConnection>> doomed;
    {
        Pool& p = pool();
        ACE_Guard<ACE_Thread_Mutex> guard(p.data_lock);
        for (const auto& [connection, state] : p.states[index]) {
            const auto owned = p.owned.find(connection);
            if (owned != p.owned.end()) {
                doomed.push_back(std::move(owned->second));
                p.owned.erase(owned);
            }
        }
        p.states.erase(index);
        p.holders.erase(index);
        p.sites.erase(index);
    }
    // Logged off outside the data lock, so that a failure can be written to the log.
    for (auto& connection : doomed) {
        try {
            connection->disconnect();
        } catch (...) {
            log_error(db_current_exception_report(__FILE_NAME__, __LINE__));
        }
        connection.reset();
    }
}

std::string db_leak_report() {
    Pool& p = pool();
    std::string report;
    ACE_Guard<ACE_Thread_Mutex> guard(p.data_lock);
    for (const auto& [index, connections] : p.sites) {
        for (const auto& [connection, site] : connections) {
            // Only the loans still out: a connection that came home has nothing to report.
            const auto states = p.states.find(index);
            if (states == p.states.end() || states->second.count(connection) == 0 ||
                states->second.at(connection) != state_in_use) {
                continue;
            }
            long holder = 0;
            const auto holders = p.holders.find(index);
            if (holders != p.holders.end() && holders->second.count(connection) != 0) {
                holder = holders->second.at(connection);
            }
            char line[1024];
            std::snprintf(line, sizeof line, "db=%d, conn=%p, thread=%ld, file=%s, line=%d\n",
                          index, static_cast<void*>(connection), holder, site.file, site.line);
            report += line;
        }
    }
    return report;
}

bool db_leak_report_written() {
    return pool().leak_report_written.load();
}

int db_pool_size(int index) {
    Pool& p = pool();
    ACE_Guard<ACE_Thread_Mutex> guard(p.data_lock);
    const auto found = p.states.find(index);
    return found == p.states.end() ? 0 : static_cast<int>(found->second.size());
}

int db_pool_lent(int index) {
    Pool& p = pool();
    ACE_Guard<ACE_Thread_Mutex> guard(p.data_lock);
    const auto found = p.states.find(index);
    int lent = 0;
    if (found != p.states.end()) {
        for (const auto& [connection, state] : found->second) {
            lent += state == state_in_use ? 1 : 0;
        }
    }
    return lent;
}

} // namespace vantor
