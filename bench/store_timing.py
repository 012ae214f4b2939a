#!/usr/bin/env python3
"""Times the statements behind a getlist page in a service database.

    store_timing.py DB CODE PAGES

Prints, as JSON, the median time in ms (over 15 runs, through Python's
sqlite3 on the same file) of: the count of CODE's purchases alone; the page
query of the service (a page and, as a subquery, that count) for the first
and for the last of PAGES pages of 20; the last page without the count; and
the last page read by key (id below the last one shown) instead of by OFFSET;
and, where the schema keeps positions, the service's own page statement (the
total from the code's row, the page an index range of positions) for the
first and the last page.
"""
import json
import sqlite3
import statistics
import sys
import time

db, code, pages = sys.argv[1], sys.argv[2], int(sys.argv[3])
con = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
page_sql = ("SELECT name, ratio, amount, state, (SELECT COUNT(*) FROM purchases WHERE code = ?1) "
            "FROM purchases WHERE code = ?1 ORDER BY id DESC LIMIT 20 OFFSET ?2")


def ms(sql, args):
    times = []
    for _ in range(15):
        start = time.perf_counter()
        con.execute(sql, args).fetchall()
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1e3


last_offset = (pages - 1) * 20
boundary = con.execute("SELECT id FROM purchases WHERE code = ?1 ORDER BY id DESC LIMIT 1 OFFSET ?2",
                       (code, last_offset - 1)).fetchone()[0]
figures = {
    "count_alone": ms("SELECT COUNT(*) FROM purchases WHERE code = ?1", (code,)),
    "first_page": ms(page_sql, (code, 0)),
    "last_page": ms(page_sql, (code, last_offset)),
    "last_page_without_count": ms(
        "SELECT name, ratio, amount, state FROM purchases WHERE code = ?1 ORDER BY id DESC LIMIT 20 OFFSET ?2",
        (code, last_offset)),
    "last_page_by_key": ms(
        "SELECT name, ratio, amount, state FROM purchases WHERE code = ?1 AND id < ?2 ORDER BY id DESC LIMIT 20",
        (code, boundary)),
}
columns = [row[1] for row in con.execute("PRAGMA table_info(purchases)")]
if "seq" in columns:
    range_sql = ("SELECT p.name, p.ratio, p.amount, p.state, c.market_count FROM clients AS c "
                 "JOIN purchases AS p ON p.code = c.code AND p.seq > c.market_count - ?3 "
                 "AND p.seq <= c.market_count - ?2 WHERE c.code = ?1 ORDER BY p.seq DESC")
    figures["first_page_by_position"] = ms(range_sql, (code, 0, 20))
    figures["last_page_by_position"] = ms(range_sql, (code, last_offset, last_offset + 20))
print(json.dumps(figures))
