#!/usr/bin/env python3
"""Copies tables of a service database from SQLite into PostgreSQL, as they are.

    copy_to_postgres.py SQLITE_DB URI TABLE...

The PostgreSQL database must have been made by the service itself
(`pemvaro-server demo --db URI`), so that its schema is the service's own.
Each TABLE is emptied there and gets the SQLite table's rows, in id order, in
the columns both sides have, through one psql COPY per table. The tables'
own triggers are off during the copy, so that what the SQLite triggers left
(positions, counts per code) arrives as it is and is not counted twice;
sequences then continue after the highest id copied. Needs psql.
"""
import csv
import io
import sqlite3
import subprocess
import sys


def psql(uri, sql, stdin=None):
    return subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-At", "-d", uri, "-c", sql] if stdin is None
                          else ["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", uri],
                          input=stdin, capture_output=True, text=True, check=True).stdout


def main():
    db, uri, tables = sys.argv[1], sys.argv[2], sys.argv[3:]
    con = sqlite3.connect(db)
    script = io.StringIO()
    script.write("BEGIN;\n")
    for table in tables:
        mine = [row[1] for row in con.execute(f"PRAGMA table_info({table})")]
        theirs = set(psql(uri, f"SELECT column_name FROM information_schema.columns "
                               f"WHERE table_schema = current_schema() AND table_name = '{table}'").split())
        if not theirs:
            sys.exit(f"no table {table} in {uri.split('@')[-1]}")
        columns = [c for c in mine if c in theirs]
        names = ", ".join(columns)
        script.write(f"ALTER TABLE {table} DISABLE TRIGGER USER;\n")
        script.write(f"TRUNCATE {table} CASCADE;\n")
        script.write(f"COPY {table} ({names}) FROM STDIN (FORMAT csv);\n")
        # Strings quoted, so that an empty one stays empty and only None is NULL.
        out = csv.writer(script, lineterminator="\n", quoting=csv.QUOTE_NONNUMERIC)
        order = " ORDER BY id" if "id" in mine else ""
        for row in con.execute(f"SELECT {names} FROM {table}{order}"):
            out.writerow(row)
        script.write("\\.\n")
        script.write(f"ALTER TABLE {table} ENABLE TRIGGER USER;\n")
        if "id" in columns:
            script.write(f"SELECT setval(pg_get_serial_sequence('{table}', 'id'), max(id)) FROM {table} "
                         f"WHERE pg_get_serial_sequence('{table}', 'id') IS NOT NULL HAVING max(id) IS NOT NULL;\n")
    script.write("COMMIT;\n")
    con.close()
    psql(uri, None, stdin=script.getvalue())


if __name__ == "__main__":
    main()
