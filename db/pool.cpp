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
    // The thread logging a pool on, by index, and the count of write-offs of each index: a
    // logon that was written off while it ran keeps none of its connections.
    std::map<int, long> creating;
    std::map<int, unsigned> generation;
    // Connections written off while lent: no longer the pool's; freed when their holder hands
    // them back, if it ever does.
    std::map<DbConnection*, std::unique_ptr<DbConnection>> orphans;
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

// Logs the pool of `index` on, outside every lock (a logon may wait on the network); true when at
// least one connection was entered.  The connections are entered only while `generation` is
// still the index's: a logon written off meanwhile is logged off again.
bool create_pool(int index, unsigned generation) {
    Pool& p = pool();
    const std::string connection_string = db_connection_string(index);
    const int size = db_config_int(index, "pool-size", db_default_pool_size);
    const int timeout = db_timeout_seconds();
    const std::string bounded = db_bounded_connection_string(connection_string, timeout);
    std::vector<std::unique_ptr<DbConnection>> made;
    for (int k = 0; k < size; ++k) {
        auto connection = std::make_unique<DbConnection>();
        connection->set_timeout(timeout);
        try {
            connection->connect(bounded);
            setup(*connection);
            made.push_back(std::move(connection));
        } catch (...) {
            log_error(db_current_exception_report(__FILE_NAME__, __LINE__));
            break; // the failed connection is destroyed here; those made stay
        }
    }
    {
        ACE_Guard<ACE_Thread_Mutex> guard(p.data_lock);
        if (p.generation[index] == generation) {
            for (auto& connection : made) {
                DbConnection* raw = connection.get();
                p.states[index][raw] = state_free;
                p.owned[raw] = std::move(connection);
            }
            return !made.empty();
        }
    }
    for (auto& connection : made) {
        try {
            connection->disconnect();
        } catch (...) {
            log_error(db_current_exception_report(__FILE_NAME__, __LINE__));
        }
    }
    return false;
}

// Under the request lock: whether this thread is to log the pool of `index` on (nobody else is),
// and the generation its connections belong to.
bool begin_creating(int index, unsigned& generation) {
    Pool& p = pool();
    ACE_Guard<ACE_Thread_Mutex> guard(p.data_lock);
    if (p.creating.count(index) != 0) {
        return false;
    }
    p.creating[index] = static_cast<long>(thread_id());
    generation = p.generation[index];
    return true;
}

void end_creating(int index, unsigned generation) {
    Pool& p = pool();
    ACE_Guard<ACE_Thread_Mutex> guard(p.data_lock);
    if (p.generation[index] == generation) {
        p.creating.erase(index);
    }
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

// The request lock is held while a loan is taken or a logon is claimed, never across a wait on
// the network: a logon that hangs must not hold up the thread that goes on after it was written
// off (db_write_off_thread).
DbConnection* get_conn(int index, const char* file, int line, bool revive_broken) {
    Pool& p = pool();
    for (long tries = 0;; ++tries) {
        DbConnection* connection = nullptr;
        bool create = false;
        unsigned generation = 0;
        {
            ACE_Guard<ACE_Recursive_Thread_Mutex> request(p.request_lock);
            if (has_connections(index)) {
                connection = try_take(index, file, line);
            } else {
                create = begin_creating(index, generation);
            }
        }
        if (connection != nullptr) {
            if (revive_broken && !revive(connection)) {
                return nullptr;
            }
            return connection;
        }
        if (create) {
            const bool created = create_pool(index, generation);
            end_creating(index, generation);
            if (!created) {
                return nullptr;
            }
            continue;
        }
        if (tries >= db_leak_report_tries && !p.leak_report_written) {
            p.leak_report_written = true;
            log_write_entry(gbk("可能有连接未释放！连接信息：\n%s").c_str(), db_leak_report());
        }
        // Wait for a hand-back (or another thread's logon) without spinning a core.
        ACE_OS::sleep(ACE_Time_Value(0, 1000));
    }
}

} // namespace

std::string db_connection_string(int index) {
    const std::string crypt = db_config_string(index, "dbstr-crypt");
    return crypt.empty() ? db_config_string(index, "dbstr") : descramble_hex(crypt);
}

DbConnection* db_get_conn(int index, const char* file, int line) {
    return get_conn(index, file, line, true);
}

void db_release_conn(DbConnection* connection, bool commit) {
    if (connection == nullptr) {
        return;
    }
    std::unique_ptr<DbConnection> orphan;
    {
        Pool& p = pool();
        ACE_Guard<ACE_Thread_Mutex> guard(p.data_lock);
        const auto found = p.orphans.find(connection);
        if (found != p.orphans.end()) {
            orphan = std::move(found->second);
            p.orphans.erase(found);
        }
    }
    if (orphan) {
        // Written off while it was lent: its transaction is dropped and the session ends here.
        try {
            orphan->reset_error_count();
            orphan->rollback();
            orphan->disconnect();
        } catch (...) {
            log_error(db_current_exception_report(__FILE_NAME__, __LINE__));
        }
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

int db_write_off_thread(long thread) {
    Pool& p = pool();
    ACE_Guard<ACE_Thread_Mutex> guard(p.data_lock);
    int written_off = 0;
    for (auto& [index, connections] : p.states) {
        for (auto it = connections.begin(); it != connections.end();) {
            DbConnection* connection = it->first;
            if (it->second != state_in_use || p.holders[index][connection] != thread) {
                ++it;
                continue;
            }
            const auto owned = p.owned.find(connection);
            if (owned != p.owned.end()) {
                p.orphans[connection] = std::move(owned->second);
                p.owned.erase(owned);
            }
            p.holders[index].erase(connection);
            p.sites[index].erase(connection);
            it = connections.erase(it);
            ++written_off;
        }
    }
    for (auto it = p.creating.begin(); it != p.creating.end();) {
        if (it->second == thread) {
            ++p.generation[it->first];
            it = p.creating.erase(it);
            ++written_off;
        } else {
            ++it;
        }
    }
    return written_off;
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
