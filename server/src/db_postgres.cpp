// The PostgreSQL driver: libpq, statements prepared once per connection by
// name and run with their parameters apart from the text.
#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db.h"

namespace pemvaro::server::db {

// "?N" becomes "$N", and a bare "?" the next number, outside quoted text
// and names.
std::string postgres_placeholders(std::string_view sql, int& params)
{
    std::string out;
    params = 0;
    int next = 0;
    char quote = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            if (c == quote) quote = 0;
            out.push_back(c);
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out.push_back(c);
            continue;
        }
        if (c != '?') {
            out.push_back(c);
            continue;
        }
        int n = 0;
        while (i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9') n = n * 10 + (sql[++i] - '0');
        if (n == 0) n = ++next;
        params = std::max(params, n);
        out.push_back('$');
        out += std::to_string(n);
    }
    return out;
}

namespace {

// The types parameters are prepared with (pg_type's fixed oids).
constexpr Oid kInt8 = 20;
constexpr Oid kText = 25;

std::string trimmed(const char* message)
{
    std::string s = message ? message : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// One statement text as this connection knows it.
struct Prepared {
    std::string name;
    std::string text;
    int params = 0;
    bool ready = false;
};

class PgConnection;

class PgStatement final : public Statement {
public:
    PgStatement(PgConnection& c, Prepared& p)
        : c_(c)
        , p_(p)
        , values_(static_cast<std::size_t>(p.params))
        , types_(static_cast<std::size_t>(p.params), 0)
    {}
    ~PgStatement() override { PQclear(result_); }
    PgStatement(const PgStatement&) = delete;
    PgStatement& operator=(const PgStatement&) = delete;

    void bind(int i, std::int64_t v) override { set(i, std::to_string(v), kInt8); }
    void bind(int i, std::string_view v) override { set(i, std::string(v), kText); }
    bool step() override
    {
        if (!result_)
            run();
        else
            ++row_;
        return row_ < PQntuples(result_);
    }
    std::int64_t integer(int col) override
    {
        if (PQgetisnull(result_, row_, col)) return 0;
        const char* v = PQgetvalue(result_, row_, col);
        // Booleans come as "t" and "f".
        if (*v == 't') return 1;
        if (*v == 'f') return 0;
        return std::strtoll(v, nullptr, 10);
    }
    std::string text(int col) override { return std::string(text_view(col)); }
    std::string_view text_view(int col) override
    {
        return std::string_view(
            PQgetvalue(result_, row_, col), static_cast<std::size_t>(PQgetlength(result_, row_, col)));
    }
    std::int64_t changes() override { return result_ ? std::strtoll(PQcmdTuples(result_), nullptr, 10) : 0; }
    void reset() noexcept override
    {
        PQclear(result_);
        result_ = nullptr;
        row_ = 0;
    }

private:
    void set(int i, std::string v, Oid type)
    {
        if (i < 1 || i > p_.params) throw StoreError("bind: no parameter " + std::to_string(i));
        values_[static_cast<std::size_t>(i - 1)] = std::move(v);
        types_[static_cast<std::size_t>(i - 1)] = type;
    }
    void run();

    PgConnection& c_;
    Prepared& p_;
    std::vector<std::string> values_;
    std::vector<Oid> types_;
    PGresult* result_ = nullptr;
    int row_ = 0;
};

class PgConnection final : public Connection {
public:
    explicit PgConnection(const std::string& uri)
    {
        // The URI's own settings win over these defaults, as they come after.
        const char* keys[] = {"connect_timeout", "application_name", "client_encoding", "dbname", nullptr};
        const char* values[] = {"10", "pemvaro-server", "UTF8", uri.c_str(), nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            std::string msg = conn_ ? trimmed(PQerrorMessage(conn_)) : "out of memory";
            PQfinish(conn_);
            throw StoreError("cannot connect to database " + shown(uri) + ": " + msg);
        }
        // Notices (a table that exists already, ...) are not for the log.
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
    }
    ~PgConnection() override
    {
        forget_statements();
        PQfinish(conn_);
    }
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    Dialect dialect() const override { return Dialect::postgres; }

    std::unique_ptr<Statement> prepare(const char* sql) override
    {
        auto [it, fresh] = prepared_.try_emplace(sql);
        if (fresh) {
            it->second.name = 's' + std::to_string(prepared_.size());
            it->second.text = postgres_placeholders(sql, it->second.params);
        }
        return std::make_unique<PgStatement>(*this, it->second);
    }

    void exec(const char* fixed_sql) override
    {
        PGresult* r = PQexec(conn_, fixed_sql);
        check(r, "exec");
        PQclear(r);
    }

    bool broken() const override { return PQstatus(conn_) != CONNECTION_OK; }
    bool in_transaction() const override
    {
        const auto t = PQtransactionStatus(conn_);
        return t == PQTRANS_INTRANS || t == PQTRANS_INERROR;
    }

    // Throws for a result that is no success, and frees it.
    void check(PGresult* r, const char* what)
    {
        const ExecStatusType status = PQresultStatus(r);
        if (r && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)) return;
        std::string state;
        if (const char* s = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr) state = s;
        std::string why = r ? trimmed(PQresultErrorMessage(r)) : std::string();
        if (why.empty()) why = trimmed(PQerrorMessage(conn_));
        const std::string msg = std::string(what) + ": " + why;
        PQclear(r);
        if (broken()) throw StoreError("the database connection was lost: " + msg);
        // 40001 serialization failure, 40P01 deadlock: the transaction ran
        // into another one and may run again.
        if (state == "40001" || state == "40P01") throw RetryError(msg);
        if (state.rfind("23", 0) == 0) throw ConstraintError(msg);
        throw StoreError(msg);
    }

    PGconn* conn_ = nullptr;

private:
    // Every statement text this connection has met, by its address. The
    // map's nodes stay put, so statements may hold on to theirs.
    std::unordered_map<const char*, Prepared> prepared_;
};

void PgStatement::run()
{
    if (!p_.ready) {
        // Prepared at its first run, with the types its values are bound as.
        PGresult* r = PQprepare(c_.conn_, p_.name.c_str(), p_.text.c_str(), p_.params, types_.data());
        c_.check(r, "prepare");
        PQclear(r);
        p_.ready = true;
    }
    std::vector<const char*> values(values_.size());
    for (std::size_t i = 0; i < values_.size(); ++i) values[i] = values_[i].c_str();
    PGresult* r = PQexecPrepared(c_.conn_, p_.name.c_str(), p_.params, values.data(), nullptr, nullptr, 0);
    c_.check(r, "step");
    result_ = r;
    row_ = 0;
}

} // namespace

std::unique_ptr<Connection> open_postgres(const std::string& uri)
{
    return std::make_unique<PgConnection>(uri);
}

} // namespace pemvaro::server::db
