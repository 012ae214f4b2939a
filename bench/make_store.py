#!/usr/bin/env python3
"""Fills a service database with purchases, fast, in one transaction.

    make_store.py DB PREFIX CODES PER_CODE

DB must have been made by the service itself (`pemvaro-server demo --db DB`),
so that its schema is the service's own. Adds CODES client codes PREFIX0000,
PREFIX0001, ... with PER_CODE marketplace purchases each. Every record has the
same length, so every code's first page has the same size. Columns this script
does not know are left to their defaults, or given an empty value when they
have none, so that it keeps working as the schema grows. The database's own
triggers number the purchases and count them per code, as for the service's
own writes.
"""
import sqlite3
import sys


def inserter(con, table, known):
    names = list(known)
    fillers = []
    for _, name, kind, notnull, default, pk in con.execute(f"PRAGMA table_info({table})"):
        if name in known or pk or not notnull or default is not None:
            continue
        names.append(name)
        fillers.append(0 if "INT" in kind.upper() or "REAL" in kind.upper() else "")
    sql = f"INSERT INTO {table} ({', '.join(names)}) VALUES ({', '.join('?' * len(names))})"
    return sql, tuple(fillers)


def main():
    db, prefix, codes, per_code = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    con = sqlite3.connect(db)
    client_sql, client_fill = inserter(con, "clients", ["code"])
    purchase_sql, purchase_fill = inserter(con, "purchases", ["code", "item_id", "name", "ratio", "amount", "state"])
    width = max(4, len(str(codes - 1)))
    with con:
        for c in range(codes):
            code = f"{prefix}{c:0{width}d}"
            con.execute(client_sql, (code,) + client_fill)
            con.executemany(
                purchase_sql,
                ((code, 520001, f"韩版修身连衣裙 夏季新款 {i % 100000:05d}", 500, 350 + i % 9,
                  "confirmed" if i % 3 == 0 else "pending") + purchase_fill for i in range(per_code)))
    con.close()


if __name__ == "__main__":
    main()
