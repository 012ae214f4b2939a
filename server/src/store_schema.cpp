// The schema, in SQLite's and PostgreSQL's words side by side, and its
// migration: one version number for both databases.
#include "store.h"
#include "store_sql.h"

namespace pemvaro::server {

namespace {

constexpr const char* kSchemaV1 = R"SQL(
CREATE TABLE clients (
    code          TEXT PRIMARY KEY,
    alipay        TEXT NOT NULL DEFAULT '',
    withdrawable  INTEGER NOT NULL DEFAULT 0 CHECK (withdrawable >= 0),
    created       TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE TABLE accounts (
    id             INTEGER PRIMARY KEY,
    name           TEXT NOT NULL UNIQUE,
    password_hash  TEXT NOT NULL,
    points         INTEGER NOT NULL DEFAULT 10,
    code           TEXT NOT NULL REFERENCES clients (code),
    created        TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE TABLE items (
    id     INTEGER PRIMARY KEY,
    name   TEXT NOT NULL,
    price  INTEGER NOT NULL CHECK (price >= 0),
    ratio  INTEGER NOT NULL CHECK (ratio > 0 AND ratio <= 10000)
);
CREATE TABLE purchases (
    id       INTEGER PRIMARY KEY,
    code     TEXT NOT NULL REFERENCES clients (code),
    item_id  INTEGER NOT NULL,
    name     TEXT NOT NULL,
    ratio    INTEGER NOT NULL,
    amount   INTEGER NOT NULL CHECK (amount >= 0),
    state    TEXT NOT NULL DEFAULT 'pending' CHECK (state IN ('pending', 'confirmed')),
    created  TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX purchases_by_code ON purchases (code, id);
CREATE TABLE mall_purchases (
    id        INTEGER PRIMARY KEY,
    code      TEXT NOT NULL REFERENCES clients (code),
    order_no  TEXT NOT NULL,
    time      TEXT NOT NULL,
    price     INTEGER NOT NULL CHECK (price >= 0),
    amount    INTEGER NOT NULL CHECK (amount >= 0),
    state     TEXT NOT NULL DEFAULT 'pending' CHECK (state IN ('pending', 'confirmed')),
    created   TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX mall_purchases_by_code ON mall_purchases (code, id);
CREATE TABLE payouts (
    id      INTEGER PRIMARY KEY,
    code    TEXT NOT NULL REFERENCES clients (code),
    amount  INTEGER NOT NULL CHECK (amount > 0),
    alipay  TEXT NOT NULL,
    time    TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    paid    INTEGER NOT NULL DEFAULT 0 CHECK (paid IN (0, 1))
);
CREATE INDEX payouts_by_code ON payouts (code, id);
CREATE TABLE malls (
    id    INTEGER PRIMARY KEY,
    kind  TEXT NOT NULL,
    name  TEXT NOT NULL,
    url   TEXT NOT NULL,
    note  TEXT NOT NULL DEFAULT '',
    UNIQUE (kind, name)
);
CREATE TABLE notice (
    id       INTEGER PRIMARY KEY CHECK (id = 1),
    message  TEXT NOT NULL,
    link     TEXT NOT NULL DEFAULT ''
);
PRAGMA user_version = 1;
)SQL";

// Payouts get a state instead of a paid flag; codes get a pending change of
// Alipay account that takes effect after its cooling-off.
constexpr const char* kSchemaV2 = R"SQL(
CREATE TABLE payouts_v2 (
    id      INTEGER PRIMARY KEY,
    code    TEXT NOT NULL REFERENCES clients (code),
    amount  INTEGER NOT NULL CHECK (amount > 0),
    alipay  TEXT NOT NULL,
    time    TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    state   TEXT NOT NULL DEFAULT 'open'
            CHECK (state IN ('open', 'held', 'batched', 'paid', 'failed'))
);
INSERT INTO payouts_v2 (id, code, amount, alipay, time, state)
    SELECT id, code, amount, alipay, time, CASE WHEN paid = 1 THEN 'paid' ELSE 'open' END FROM payouts;
DROP TABLE payouts;
ALTER TABLE payouts_v2 RENAME TO payouts;
CREATE INDEX payouts_by_code ON payouts (code, id);
CREATE INDEX payouts_by_state ON payouts (state, id);
ALTER TABLE clients ADD COLUMN pending_alipay TEXT NOT NULL DEFAULT '';
ALTER TABLE clients ADD COLUMN pending_since INTEGER NOT NULL DEFAULT 0;
PRAGMA user_version = 2;
)SQL";

// Clicks are no purchases: what was bought, for how much and whether it was
// refunded comes from the affiliate programme's order reports. Payout
// requests go out in batches.
constexpr const char* kSchemaV3 = R"SQL(
CREATE TABLE settings (
    name   TEXT PRIMARY KEY,
    value  TEXT NOT NULL
);
CREATE TABLE clicks (
    id      INTEGER PRIMARY KEY,
    code    TEXT NOT NULL REFERENCES clients (code),
    kind    TEXT NOT NULL CHECK (kind IN ('item', 'mall')),
    target  INTEGER NOT NULL,
    time    TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX clicks_by_code ON clicks (code, id);
CREATE TABLE orders (
    id           INTEGER PRIMARY KEY,
    kind         TEXT NOT NULL CHECK (kind IN ('item', 'mall')),
    order_no     TEXT NOT NULL,
    click_id     INTEGER NOT NULL REFERENCES clicks (id),
    code         TEXT NOT NULL REFERENCES clients (code),
    item_id      INTEGER NOT NULL,
    item_name    TEXT NOT NULL,
    paid         INTEGER NOT NULL CHECK (paid >= 0),
    commission   INTEGER NOT NULL CHECK (commission >= 0),
    rebate       INTEGER NOT NULL CHECK (rebate >= 0),
    status       TEXT NOT NULL CHECK (status IN ('paid', 'settled', 'refunded')),
    time         TEXT NOT NULL,
    purchase_id  INTEGER,
    imported     TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    UNIQUE (kind, order_no)
);
CREATE INDEX orders_by_code ON orders (code, id);
ALTER TABLE clients ADD COLUMN owed INTEGER NOT NULL DEFAULT 0 CHECK (owed >= 0);
CREATE TABLE batches (
    id       INTEGER PRIMARY KEY,
    created  TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    settled  INTEGER NOT NULL DEFAULT 0
);
ALTER TABLE payouts ADD COLUMN batch_id INTEGER REFERENCES batches (id);
ALTER TABLE payouts ADD COLUMN batch_line INTEGER;
ALTER TABLE payouts ADD COLUMN reason TEXT NOT NULL DEFAULT '';
PRAGMA user_version = 3;
)SQL";

// Each code keeps the number of its purchases in each list, and each purchase
// its position in its code's list (1 = oldest, in id order), so a page is an
// index range and its total one row: no COUNT(*) nor OFFSET walk that grows
// with the list. The triggers keep both exact in the transaction that adds
// or removes a purchase, whoever writes it. A removal renumbers only the
// purchases after it, and refunds come mostly for recent purchases.
constexpr const char* kSchemaV4 = R"SQL(
ALTER TABLE clients ADD COLUMN market_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE clients ADD COLUMN mall_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE purchases ADD COLUMN seq INTEGER;
ALTER TABLE mall_purchases ADD COLUMN seq INTEGER;
CREATE INDEX purchases_by_seq ON purchases (code, seq);
CREATE INDEX mall_purchases_by_seq ON mall_purchases (code, seq);
CREATE TRIGGER purchases_added AFTER INSERT ON purchases BEGIN
    UPDATE clients SET market_count = market_count + 1 WHERE code = NEW.code;
    UPDATE purchases SET seq = (SELECT market_count FROM clients WHERE code = NEW.code) WHERE id = NEW.id;
END;
CREATE TRIGGER purchases_removed AFTER DELETE ON purchases BEGIN
    UPDATE purchases SET seq = seq - 1 WHERE code = OLD.code AND seq > OLD.seq;
    UPDATE clients SET market_count = market_count - 1 WHERE code = OLD.code;
END;
CREATE TRIGGER mall_purchases_added AFTER INSERT ON mall_purchases BEGIN
    UPDATE clients SET mall_count = mall_count + 1 WHERE code = NEW.code;
    UPDATE mall_purchases SET seq = (SELECT mall_count FROM clients WHERE code = NEW.code) WHERE id = NEW.id;
END;
CREATE TRIGGER mall_purchases_removed AFTER DELETE ON mall_purchases BEGIN
    UPDATE mall_purchases SET seq = seq - 1 WHERE code = OLD.code AND seq > OLD.seq;
    UPDATE clients SET mall_count = mall_count - 1 WHERE code = OLD.code;
END;
UPDATE purchases SET seq = n.seq
    FROM (SELECT id, ROW_NUMBER() OVER (PARTITION BY code ORDER BY id) AS seq FROM purchases) AS n
    WHERE purchases.id = n.id;
UPDATE mall_purchases SET seq = n.seq
    FROM (SELECT id, ROW_NUMBER() OVER (PARTITION BY code ORDER BY id) AS seq FROM mall_purchases) AS n
    WHERE mall_purchases.id = n.id;
UPDATE clients SET
    market_count = (SELECT COUNT(*) FROM purchases WHERE purchases.code = clients.code),
    mall_count = (SELECT COUNT(*) FROM mall_purchases WHERE mall_purchases.code = clients.code);
PRAGMA user_version = 4;
)SQL";

// A page of purchases is read from the index alone: the columns the list
// shows ride in it, so no row of the table is looked up per record.
constexpr const char* kSchemaV5 = R"SQL(
CREATE INDEX purchases_page ON purchases (code, seq, name, ratio, amount, state);
DROP INDEX purchases_by_seq;
PRAGMA user_version = 5;
)SQL";

// PostgreSQL checks each row's visibility in the table anyway, so its
// indexes stay as they are.
constexpr const char* kSchemaPostgresV5 = "UPDATE schema_version SET version = 5;";

// PostgreSQL databases start at the latest version in one step: the tables
// as the SQLite steps above leave them. Times are text in the same format,
// the database's local time; the version is a table's one row. The cached
// counts and positions are kept by triggers, as in SQLite, so that they are
// exact in the transaction that adds or removes a purchase: the count's row
// is locked by the update, so concurrent additions for one code take turns.
// A few more indexes than SQLite has: a serializable transaction that reads
// a whole table conflicts with every writer of it.
constexpr const char* kSchemaPostgres = R"SQL(
CREATE FUNCTION local_now() RETURNS text LANGUAGE sql STABLE
    AS $$ SELECT to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS') $$;
CREATE TABLE clients (
    code            TEXT PRIMARY KEY,
    alipay          TEXT NOT NULL DEFAULT '',
    withdrawable    BIGINT NOT NULL DEFAULT 0 CHECK (withdrawable >= 0),
    created         TEXT NOT NULL DEFAULT local_now(),
    pending_alipay  TEXT NOT NULL DEFAULT '',
    pending_since   BIGINT NOT NULL DEFAULT 0,
    owed            BIGINT NOT NULL DEFAULT 0 CHECK (owed >= 0),
    market_count    BIGINT NOT NULL DEFAULT 0,
    mall_count      BIGINT NOT NULL DEFAULT 0
);
CREATE TABLE accounts (
    id             BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    name           TEXT NOT NULL UNIQUE,
    password_hash  TEXT NOT NULL,
    points         BIGINT NOT NULL DEFAULT 10,
    code           TEXT NOT NULL REFERENCES clients (code),
    created        TEXT NOT NULL DEFAULT local_now()
);
CREATE INDEX accounts_by_code ON accounts (code);
CREATE TABLE items (
    id     BIGINT PRIMARY KEY,
    name   TEXT NOT NULL,
    price  BIGINT NOT NULL CHECK (price >= 0),
    ratio  BIGINT NOT NULL CHECK (ratio > 0 AND ratio <= 10000)
);
CREATE TABLE purchases (
    id       BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    code     TEXT NOT NULL REFERENCES clients (code),
    item_id  BIGINT NOT NULL,
    name     TEXT NOT NULL,
    ratio    BIGINT NOT NULL,
    amount   BIGINT NOT NULL CHECK (amount >= 0),
    state    TEXT NOT NULL DEFAULT 'pending' CHECK (state IN ('pending', 'confirmed')),
    created  TEXT NOT NULL DEFAULT local_now(),
    seq      BIGINT
);
CREATE INDEX purchases_by_code ON purchases (code, id);
CREATE INDEX purchases_by_seq ON purchases (code, seq);
CREATE TABLE mall_purchases (
    id        BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    code      TEXT NOT NULL REFERENCES clients (code),
    order_no  TEXT NOT NULL,
    time      TEXT NOT NULL,
    price     BIGINT NOT NULL CHECK (price >= 0),
    amount    BIGINT NOT NULL CHECK (amount >= 0),
    state     TEXT NOT NULL DEFAULT 'pending' CHECK (state IN ('pending', 'confirmed')),
    created   TEXT NOT NULL DEFAULT local_now(),
    seq       BIGINT
);
CREATE INDEX mall_purchases_by_code ON mall_purchases (code, id);
CREATE INDEX mall_purchases_by_seq ON mall_purchases (code, seq);
CREATE TABLE batches (
    id       BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    created  TEXT NOT NULL DEFAULT local_now(),
    settled  BIGINT NOT NULL DEFAULT 0
);
CREATE TABLE payouts (
    id          BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    code        TEXT NOT NULL REFERENCES clients (code),
    amount      BIGINT NOT NULL CHECK (amount > 0),
    alipay      TEXT NOT NULL,
    time        TEXT NOT NULL DEFAULT local_now(),
    state       TEXT NOT NULL DEFAULT 'open'
                CHECK (state IN ('open', 'held', 'batched', 'paid', 'failed')),
    batch_id    BIGINT REFERENCES batches (id),
    batch_line  BIGINT,
    reason      TEXT NOT NULL DEFAULT ''
);
CREATE INDEX payouts_by_code ON payouts (code, id);
CREATE INDEX payouts_by_state ON payouts (state, id);
CREATE INDEX payouts_by_batch ON payouts (batch_id, batch_line);
CREATE TABLE malls (
    id    BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    kind  TEXT NOT NULL,
    name  TEXT NOT NULL,
    url   TEXT NOT NULL,
    note  TEXT NOT NULL DEFAULT '',
    UNIQUE (kind, name)
);
CREATE TABLE notice (
    id       BIGINT PRIMARY KEY CHECK (id = 1),
    message  TEXT NOT NULL,
    link     TEXT NOT NULL DEFAULT ''
);
CREATE TABLE settings (
    name   TEXT PRIMARY KEY,
    value  TEXT NOT NULL
);
CREATE TABLE clicks (
    id      BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    code    TEXT NOT NULL REFERENCES clients (code),
    kind    TEXT NOT NULL CHECK (kind IN ('item', 'mall')),
    target  BIGINT NOT NULL,
    time    TEXT NOT NULL DEFAULT local_now()
);
CREATE INDEX clicks_by_code ON clicks (code, id);
CREATE TABLE orders (
    id           BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    kind         TEXT NOT NULL CHECK (kind IN ('item', 'mall')),
    order_no     TEXT NOT NULL,
    click_id     BIGINT NOT NULL REFERENCES clicks (id),
    code         TEXT NOT NULL REFERENCES clients (code),
    item_id      BIGINT NOT NULL,
    item_name    TEXT NOT NULL,
    paid         BIGINT NOT NULL CHECK (paid >= 0),
    commission   BIGINT NOT NULL CHECK (commission >= 0),
    rebate       BIGINT NOT NULL CHECK (rebate >= 0),
    status       TEXT NOT NULL CHECK (status IN ('paid', 'settled', 'refunded')),
    time         TEXT NOT NULL,
    purchase_id  BIGINT,
    imported     TEXT NOT NULL DEFAULT local_now(),
    UNIQUE (kind, order_no)
);
CREATE INDEX orders_by_code ON orders (code, id);
CREATE INDEX orders_by_purchase ON orders (kind, purchase_id);
CREATE FUNCTION purchase_added() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    UPDATE clients SET market_count = market_count + 1 WHERE code = NEW.code RETURNING market_count INTO NEW.seq;
    RETURN NEW;
END $$;
CREATE FUNCTION purchase_removed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    UPDATE purchases SET seq = seq - 1 WHERE code = OLD.code AND seq > OLD.seq;
    UPDATE clients SET market_count = market_count - 1 WHERE code = OLD.code;
    RETURN NULL;
END $$;
CREATE FUNCTION mall_purchase_added() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    UPDATE clients SET mall_count = mall_count + 1 WHERE code = NEW.code RETURNING mall_count INTO NEW.seq;
    RETURN NEW;
END $$;
CREATE FUNCTION mall_purchase_removed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    UPDATE mall_purchases SET seq = seq - 1 WHERE code = OLD.code AND seq > OLD.seq;
    UPDATE clients SET mall_count = mall_count - 1 WHERE code = OLD.code;
    RETURN NULL;
END $$;
CREATE TRIGGER purchases_added BEFORE INSERT ON purchases
    FOR EACH ROW EXECUTE FUNCTION purchase_added();
CREATE TRIGGER purchases_removed AFTER DELETE ON purchases
    FOR EACH ROW EXECUTE FUNCTION purchase_removed();
CREATE TRIGGER mall_purchases_added BEFORE INSERT ON mall_purchases
    FOR EACH ROW EXECUTE FUNCTION mall_purchase_added();
CREATE TRIGGER mall_purchases_removed AFTER DELETE ON mall_purchases
    FOR EACH ROW EXECUTE FUNCTION mall_purchase_removed();
CREATE TABLE schema_version (version INTEGER NOT NULL);
INSERT INTO schema_version (version) VALUES (4);
)SQL";

} // namespace

int Store::schema_version()
{
    if (db_->dialect() == db::Dialect::postgres) {
        Stmt exists(*this,
            "SELECT COUNT(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema() "
            "AND tablename = 'schema_version'");
        if (!exists.step() || exists.integer(0) == 0) return 0;
    }
    Stmt s(*this, Sql("PRAGMA user_version", "SELECT version FROM schema_version"));
    return s.step() ? static_cast<int>(s.integer(0)) : 0;
}

namespace {

// Several service nodes may start at once on a new PostgreSQL database:
// one of them creates the schema while the others wait, then find it made.
// A lock of the session, taken before the migration's transaction begins,
// so that the transaction sees what the one before it made.
class MigrationLock {
public:
    explicit MigrationLock(Store& store, bool wanted)
        : store_(wanted ? &store : nullptr)
    {
        if (store_) Stmt(*store_, "SELECT pg_advisory_lock(7262865401)").run();
    }
    ~MigrationLock()
    {
        try {
            if (store_) Stmt(*store_, "SELECT pg_advisory_unlock(7262865401)").run();
        } catch (...) {
            // The connection is gone, and its lock with it.
        }
    }
    MigrationLock(const MigrationLock&) = delete;
    MigrationLock& operator=(const MigrationLock&) = delete;

private:
    Store* store_;
};

} // namespace

void Store::migrate()
{
    // Connections opened after the first find the schema current and skip
    // taking the write lock.
    if (schema_version() == kSchemaVersion) return;
    const bool postgres = db_->dialect() == db::Dialect::postgres;
    MigrationLock lock(*this, postgres);
    Tx tx(*this, TxKind::write);
    const int version = schema_version();
    if (version > kSchemaVersion)
        throw StoreError("database schema version " + std::to_string(version) + " is newer than this program");
    if (postgres) {
        if (version == 0) exec(kSchemaPostgres);
        if (version < 5) exec(kSchemaPostgresV5);
        // Later versions add their steps here, each setting schema_version.
    } else {
        if (version < 1) exec(kSchemaV1);
        if (version < 2) exec(kSchemaV2);
        if (version < 3) exec(kSchemaV3);
        if (version < 4) exec(kSchemaV4);
        if (version < 5) exec(kSchemaV5);
        // Later versions add their steps here, each ending with its user_version.
    }
    tx.commit();
}

} // namespace pemvaro::server
