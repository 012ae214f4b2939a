// The catalogue the operator keeps: rebate items, the mall directory and
// the start-up notice.
#include "store.h"
#include "store_sql.h"

namespace pemvaro::server {

// The notice is the one row with id 1; nullopt once it has been cleared.
std::optional<Notice> Store::notice()
{
    Stmt s(*this, "SELECT message, link FROM notice WHERE id = 1");
    if (!s.step()) return std::nullopt;
    return Notice{s.text(0), s.text(1)};
}

void Store::set_notice(const Notice& n)
{
    // The upsert keeps the notice to a single row, replacing both fields.
    Stmt(*this,
        "INSERT INTO notice (id, message, link) VALUES (1, ?1, ?2) "
        "ON CONFLICT (id) DO UPDATE SET message = excluded.message, link = excluded.link")
        .bind(1, n.message)
        .bind(2, n.link)
        .run();
}

void Store::clear_notice()
{
    // Deletes every row, so notice() returns nullopt until set_notice runs again.
    Stmt(*this, "DELETE FROM notice").run();
}

std::optional<Item> Store::item(std::int64_t id)
{
    Stmt s(*this, "SELECT id, name, price, ratio FROM items WHERE id = ?1");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return Item{s.integer(0), s.text(1), s.integer(2), s.integer(3)};
}

void Store::put_item(const Item& item)
{
    Stmt(*this,
        "INSERT INTO items (id, name, price, ratio) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT (id) DO UPDATE SET name = excluded.name, price = excluded.price, "
        "ratio = excluded.ratio")
        .bind(1, item.id)
        .bind(2, item.name)
        .bind(3, item.price)
        .bind(4, item.ratio)
        .run();
}

bool Store::remove_item(std::int64_t id)
{
    Stmt s(*this, "DELETE FROM items WHERE id = ?1");
    s.bind(1, id).run();
    // changes() tells whether a row existed, so an unknown id returns false.
    return s.changes() > 0;
}

std::int64_t Store::add_mall(std::string_view kind, std::string_view name, std::string_view url, std::string_view note)
{
    // A mall is keyed by kind and name: adding the same pair again updates its url and note, keeps
    // its id and still returns that id. 0 only when no row comes back.
    Stmt s(*this,
        "INSERT INTO malls (kind, name, url, note) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT (kind, name) DO UPDATE SET url = excluded.url, note = excluded.note "
        "RETURNING id");
    s.bind(1, kind).bind(2, name).bind(3, url).bind(4, note);
    const std::int64_t id = s.step() ? s.integer(0) : 0;
    s.run();
    return id;
}

std::vector<Mall> Store::malls(std::string_view kind)
{
    std::vector<Mall> out;
    // An empty kind matches every mall. Kinds sort by their integer value, so "10" comes after "9"
    // rather than after "1".
    Stmt s(*this,
        "SELECT id, kind, name, url, note FROM malls WHERE ?1 = '' OR kind = ?1 "
        "ORDER BY CAST(kind AS INTEGER), id");
    s.bind(1, kind);
    while (s.step()) out.push_back({s.integer(0), s.text(1), s.text(2), s.text(3), s.text(4)});
    return out;
}

std::optional<Mall> Store::mall(std::int64_t id)
{
    Stmt s(*this, "SELECT id, kind, name, url, note FROM malls WHERE id = ?1");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return Mall{s.integer(0), s.text(1), s.text(2), s.text(3), s.text(4)};
}

} // namespace pemvaro::server
