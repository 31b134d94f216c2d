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

-- The site's alerts (insertalert, loadalerts, ackalert): one row for each special-role alert a
-- desk raised (kind 'alert': the desk, its operator, when, and the swipe's twenty message fields)
-- and one for the first acknowledgement of each, at any desk (kind 'ack': the desk, who, when,
-- the seconds it stood open there and the note).  The key is the alert's own, unique per desk and
-- run; site_alert_once keeps one row of each kind for it, so an insert or an acknowledgement sent
-- again (after an outage) or a second desk's acknowledgement changes nothing.  A desk reads the
-- rows after the last id it saw: the primary key is what it reads, so a look costs the same with
-- a million rows as with ten.
CREATE TABLE IF NOT EXISTS site_alert (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind VARCHAR(8) NOT NULL CHECK (kind IN ('alert', 'ack')),
    alert_key VARCHAR(128) NOT NULL,
    desk VARCHAR(64) NOT NULL,
    operator_account VARCHAR(64),
    event_time VARCHAR(19) NOT NULL,
    seconds INTEGER,
    note VARCHAR(500),
    swipe_time VARCHAR(250),
    name VARCHAR(250),
    sex VARCHAR(250),
    nation VARCHAR(250),
    birthday VARCHAR(250),
    address VARCHAR(250),
    id_number VARCHAR(250),
    authority VARCHAR(250),
    valid_from VARCHAR(250),
    valid_until VARCHAR(250),
    device VARCHAR(250),
    verify_result VARCHAR(250),
    door_state VARCHAR(250),
    aux_13 VARCHAR(250),
    direction_code VARCHAR(250),
    aux_15 VARCHAR(250),
    door_number VARCHAR(250),
    fugitive_category VARCHAR(250),
    contact VARCHAR(250),
    aux_19 VARCHAR(250),
    stored_at VARCHAR(19) NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE UNIQUE INDEX IF NOT EXISTS site_alert_once ON site_alert (alert_key, kind);

-- SQLite has no roles or grants: whoever can write the database file (every member of the site's
-- group, for swipes.db in the site folder) can change or delete any row of audit.  A record that
-- resists the desk's own operators needs the PostgreSQL schema's vantor_desk role, whose desks
-- may only add to and read the audit table; the system log keeps a copy of every entry either
-- way.
