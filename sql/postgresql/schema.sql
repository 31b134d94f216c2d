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

-- The site's alerts (insertalert, loadalerts, ackalert): one row for each special-role alert a
-- desk raised (kind 'alert': the desk, its operator, when, and the swipe's twenty message fields)
-- and one for the first acknowledgement of each, at any desk (kind 'ack': the desk, who, when,
-- the seconds it stood open there and the note).  The key is the alert's own, unique per desk and
-- run; site_alert_once keeps one row of each kind for it, so an insert or an acknowledgement sent
-- again (after an outage) or a second desk's acknowledgement changes nothing.  A desk reads the
-- rows after the last id it saw: the primary key is what it reads, so a look costs the same with
-- a million rows as with ten.
CREATE TABLE IF NOT EXISTS site_alert (
    id bigserial PRIMARY KEY,
    kind varchar(8) NOT NULL CHECK (kind IN ('alert', 'ack')),
    alert_key varchar(128) NOT NULL,
    desk varchar(64) NOT NULL,
    operator_account varchar(64),
    event_time varchar(19) NOT NULL,
    seconds integer,
    note varchar(500),
    swipe_time varchar(250),
    name varchar(250),
    sex varchar(250),
    nation varchar(250),
    birthday varchar(250),
    address varchar(250),
    id_number varchar(250),
    authority varchar(250),
    valid_from varchar(250),
    valid_until varchar(250),
    device varchar(250),
    verify_result varchar(250),
    door_state varchar(250),
    aux_13 varchar(250),
    direction_code varchar(250),
    aux_15 varchar(250),
    door_number varchar(250),
    fugitive_category varchar(250),
    contact varchar(250),
    aux_19 varchar(250),
    stored_at timestamptz NOT NULL DEFAULT now()
);

CREATE UNIQUE INDEX IF NOT EXISTS site_alert_once ON site_alert (alert_key, kind);

-- A new alert wakes the desks that LISTEN on vantor_site_alert (the payload is its id); a desk that
-- does not listen finds it at its next look.  Acknowledgements wake nobody: every desk closes the
-- alert at its next look (alert-poll), and fifty desks looking at once for each of them would
-- double the looks that the alerts themselves ask for.
CREATE OR REPLACE FUNCTION site_alert_notify() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    PERFORM pg_notify('vantor_site_alert', NEW.id::text);
    RETURN NULL;
END
$$;

CREATE OR REPLACE TRIGGER site_alert_notify AFTER INSERT ON site_alert
    FOR EACH ROW WHEN (NEW.kind = 'alert') EXECUTE FUNCTION site_alert_notify();

-- The desks' role.  The account that applied this schema owns the tables and may change or delete
-- any row of them; an account that every desk's config.ini holds (and so every member of the
-- site's group can read) must not.  vantor_desk may read the swipes, set their memo and door
-- state, and only add to and read the operators' record: no UPDATE, DELETE or TRUNCATE of
-- audit; they may add to and read the site's alerts.  Give each site (or each desk) a logon of its own in this role and put that account,
-- not the owner, in dbstr:
--     CREATE ROLE desk_east LOGIN PASSWORD '...' IN ROLE vantor_desk;
-- Making the role needs CREATEROLE: an owner account without it leaves a warning, and a
-- database administrator makes the role (CREATE ROLE vantor_desk NOLOGIN) and applies the schema
-- once more to grant it.  Roles belong to the whole server; the grants, to this schema.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'vantor_desk') THEN
        CREATE ROLE vantor_desk NOLOGIN;
    END IF;
EXCEPTION
    WHEN duplicate_object OR unique_violation THEN
        NULL; -- made at the same moment by another session
    WHEN insufficient_privilege THEN
        RAISE WARNING 'role vantor_desk not made: this account may not create roles';
END
$$;

DO $$
BEGIN
    IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'vantor_desk') THEN
        EXECUTE format('GRANT USAGE ON SCHEMA %I TO vantor_desk', current_schema());
        GRANT SELECT, UPDATE (memo, door_state) ON swipe TO vantor_desk;
        GRANT SELECT, INSERT ON audit TO vantor_desk;
        GRANT USAGE ON SEQUENCE audit_id_seq TO vantor_desk;
        GRANT SELECT, INSERT ON site_alert TO vantor_desk;
        GRANT USAGE ON SEQUENCE site_alert_id_seq TO vantor_desk;
    END IF;
END
$$;
