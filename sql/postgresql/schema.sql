-- Swipe records of the desk monitor, PostgreSQL (through psqlODBC, "PostgreSQL ANSI").
-- The twelve texts are varchar (reported as SQL_VARCHAR, read as character columns); the photo
-- is bytea (reported as SQL_LONGVARBINARY with ByteaAsLongVarBinary=1, read chunk by chunk).
-- Times are text "%Y-%m-%d %H:%M:%S", so text order is time order.  The database is UTF8; the
-- connection string sets client_encoding GBK, so the program reads and writes GBK.
CREATE TABLE IF NOT EXISTS swipe (
    id bigserial PRIMARY KEY,
    swipe_time varchar(19) NOT NULL,
    name varchar(64),
    sex varchar(8),
    nation varchar(32),
    birthday varchar(16),
    address varchar(128),
    id_number varchar(40),
    authority varchar(64),
    valid_from varchar(16),
    valid_until varchar(16),
    device varchar(128),
    verify_result varchar(128),
    photo bytea,
    memo varchar(255),
    door_state varchar(8)
);

CREATE INDEX IF NOT EXISTS swipe_time_index ON swipe (swipe_time);
CREATE INDEX IF NOT EXISTS swipe_person_index ON swipe (id_number, swipe_time);

-- The operators' record (insertaudit, loadaudit): one row for each action taken at a desk.  The
-- texts are as long as the monitor keeps them; seconds is the time an alert stood open before it
-- was acknowledged (NULL for the other actions).
CREATE TABLE IF NOT EXISTS audit (
    id bigserial PRIMARY KEY,
    audit_time varchar(19) NOT NULL,
    desk varchar(64),
    operator_account varchar(64),
    action varchar(32) NOT NULL,
    id_number varchar(40),
    result varchar(8) NOT NULL,
    reason varchar(1000),
    note varchar(500),
    seconds integer
);

CREATE INDEX IF NOT EXISTS audit_time_index ON audit (audit_time);
