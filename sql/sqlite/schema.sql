-- Swipe records of the desk monitor, SQLite (through the SQLite3 ODBC driver).
-- The twelve texts are VARCHAR (the driver reports them as SQL_VARCHAR, read as character
-- columns); the photo is LONGVARBINARY (reported as SQL_LONGVARBINARY, read chunk by chunk).
-- Times are text "%Y-%m-%d %H:%M:%S", so text order is time order.
CREATE TABLE IF NOT EXISTS swipe (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    swipe_time VARCHAR(19) NOT NULL,
    name VARCHAR(64),
    sex VARCHAR(8),
    nation VARCHAR(32),
    birthday VARCHAR(16),
    address VARCHAR(128),
    id_number VARCHAR(40),
    authority VARCHAR(64),
    valid_from VARCHAR(16),
    valid_until VARCHAR(16),
    device VARCHAR(128),
    verify_result VARCHAR(128),
    photo LONGVARBINARY,
    memo VARCHAR(255),
    door_state VARCHAR(8)
);

CREATE INDEX IF NOT EXISTS swipe_time_index ON swipe (swipe_time);
CREATE INDEX IF NOT EXISTS swipe_person_index ON swipe (id_number, swipe_time);

-- The operators' record (insertaudit, loadaudit): one row for each action taken at a desk.  The
-- texts are as long as the monitor keeps them; seconds is the time an alert stood open before it
-- was acknowledged (NULL for the other actions).
CREATE TABLE IF NOT EXISTS audit (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    audit_time VARCHAR(19) NOT NULL,
    desk VARCHAR(64),
    operator_account VARCHAR(64),
    action VARCHAR(32) NOT NULL,
    id_number VARCHAR(40),
    result VARCHAR(8) NOT NULL,
    reason VARCHAR(1000),
    note VARCHAR(500),
    seconds INTEGER
);

CREATE INDEX IF NOT EXISTS audit_time_index ON audit (audit_time);

-- SQLite has no roles or grants: whoever can write the database file (every member of the site's
-- group, for swipes.db in the site folder) can change or delete any row of audit.  A record that
-- resists the desk's own operators needs the PostgreSQL schema's vantor_desk role, whose desks
-- may only add to and read the audit table; the system log keeps a copy of every entry either
-- way.
