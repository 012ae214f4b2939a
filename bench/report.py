#!/usr/bin/env python3
"""Prints the table of scripts/bench from the raw results it left.

    report.py RESULTS_DIR ROUNDS

Every figure is a median over the rounds, beside a baseline measured in the
same run; exits 1 when a target is not met.
"""
import functools
import glob
import json
import os
import re
import statistics
import sys

results, rounds = sys.argv[1], int(sys.argv[2])
med = statistics.median


def path(name):
    return os.path.join(results, name)


def startup(platform):
    """Median wall time and CPU time (user + system; hyperfine keeps only the
    mean of each round) in ms, ours and the baseline's."""
    wall, cpu = startup_runs(platform)
    return [med(d[who]) * 1e3 for d in (wall, cpu) for who in ("pemvaro", "minimal")]


@functools.lru_cache(maxsize=None)
def startup_runs(platform):
    """Every run's wall time and each round's mean CPU time, in s, by program
    (minimal, pemvaro, widgets: pemvaro's window controls alone and, when
    listed, texts: the minimal window drawing pemvaro's texts)."""
    wall = {"minimal": [], "pemvaro": [], "texts": [], "widgets": []}
    cpu = {"minimal": [], "pemvaro": [], "texts": [], "widgets": []}
    for f in glob.glob(path(f"startup-{platform}-*.json")):
        for r in json.load(open(f))["results"]:
            wall[r["command"]] += r["times"]
            cpu[r["command"]].append(r["user"] + r["system"])
    return wall, cpu


def memory(who, field):
    return med(json.load(open(f))[field] / 1024 for f in glob.glob(path(f"mem-{who}-*.json")))


def gbench(name):
    data = json.load(open(path(name)))["benchmarks"]

    def runs(prefix):
        found = [b for b in data if b.get("run_type") == "iteration" and b["name"].startswith(prefix)]
        if not found:
            sys.exit(f"{name}: no result for {prefix}")
        for b in found:
            if b.get("error_occurred"):
                sys.exit(f"{prefix}: {b.get('error_message')}")
        return found

    return lambda prefix, field: med(b[field] for b in runs(prefix))


def wrk(pattern):
    rates = []
    for f in glob.glob(path(pattern)):
        text = open(f).read()
        m = re.search(r"Requests/sec:\s+([\d.]+)", text)
        if not m or re.search(r"Non-2xx|Socket errors", text):
            sys.exit(f"{os.path.basename(f)}: wrk saw errors or no rate:\n{text}")
        rates.append(float(m.group(1)))
    return med(rates)


rows = []  # (figure, ours, baseline, ratio text, target text, met)


def row(name, ours, base, ratio, op, goal, extra_ok=True):
    ok = extra_ok and (ratio <= goal if op == "<=" else ratio >= goal)
    rows.append((name, ours, base, f"{ratio:.2f}", f"{op} {goal}", ok))


minimal = "minimal window, one line of Chinese"
for platform, label in (("xcb", "Xvfb (X11)"), ("offscreen", "offscreen")):
    ours, base, ours_cpu, base_cpu = startup(platform)
    row(f"start-up to first paint, {label}", f"{ours:.1f} ms (CPU {ours_cpu:.0f} ms)",
        f"{base:.1f} ms, CPU {base_cpu:.0f} ms ({minimal})", ours / base, "<=", 1.15)
    wall, _ = startup_runs(platform)
    if wall["widgets"]:
        controls = med(wall["widgets"]) * 1e3
        rows.append((f"  for reference: the same window's controls alone, no program, {label}", f"{controls:.1f} ms",
                     f"{base:.1f} ms ({minimal})", f"{controls / base:.2f}; pemvaro {ours / controls:.2f} of it",
                     "none", None))

for field, label in (("private_dirty_kib", "private dirty"), ("rss_kib", "resident")):
    ours, base = memory("pemvaro", field), memory("minimal", field)
    row(f"memory at rest, {label} (X11)", f"{ours:.1f} MiB", f"{base:.1f} MiB (same window)", ours / base, "<=", 1.5)

ch = gbench("channel.json")
ours, base = ch("BM_RequestChannel/", "items_per_second"), ch("BM_CurlEasy/", "items_per_second")
row("channel exchanges/s, new connection each, peer process", f"{ours:.0f}/s", f"{base:.0f}/s (libcurl easy)",
    ours / base, ">=", 0.8)
bare = ch("BM_BlockingSocketClient/", "items_per_second")
handover = ch("BM_BareSocketsOnWorkerThread/", "items_per_second")
rows.append(("  for reference: bare blocking socket", f"{bare:.0f}/s", "-", f"{ours / bare:.2f} (ours/bare)", "none",
             None))
rows.append(("  for reference: bare sockets on a worker thread + event loop", f"{handover:.0f}/s", "-",
             f"{handover / bare:.2f} (of bare)", "none", None))

st = gbench("stall.json")
idle = st("BM_IdleWindow/", "longest_stall_ms")
page = st("BM_Page/100000/", "longest_stall_ms")
row("longest stall, 100,000-record page arrives and fills", f"{page:.1f} ms", f"{idle:.1f} ms (idle window)",
    page / idle, "<=", 2)
big = st("BM_Page/1000000/", "longest_stall_ms")
shown = st("BM_Page/1000000/", "rows_shown")
failed = st("BM_Page/1000000/", "failed")
what = f"{big:.1f} ms, {shown:.0f} rows shown" + (", FAILED" if failed else "")
row("1,000,000-record page: shown, longest stall", what, f"{idle:.1f} ms (idle window)", big / idle, "<=", 2,
    extra_ok=not failed and shown == 1_000_000)
idle_busy = st("BM_IdleWindow/", "longest_busy_ms")
for records, label in ((100_000, "100,000"), (1_000_000, "1,000,000")):
    fill = st(f"BM_Page/{records}/", "fill_stall_ms")
    rows.append((f"  for reference: {label}-record page, longest stall once its first rows are shown",
                 f"{fill:.1f} ms", f"{idle:.1f} ms (idle window)", f"{fill / idle:.2f}", "none", None))
    busy = st(f"BM_Page/{records}/", "longest_busy_ms")
    rows.append((f"  for reference: {label}-record page, the window's own longest work between two ticks "
                 f"(processor time, whatever the load)", f"{busy:.1f} ms", f"{idle_busy:.1f} ms (idle window)",
                 f"{busy / idle_busy:.2f}", "none", None))

first, last = wrk("paging-first-*.txt"), wrk("paging-last-*.txt")
row("getlist last page vs first, 100,000 purchases of one code", f"{1e3 / last:.2f} ms/request",
    f"{1e3 / first:.2f} ms/request (first page)", first / last, "<=", 1.5)

ours, base = wrk("wrk-ours-*.txt"), wrk("wrk-nginx-*.txt")
size = open(path("wrk-size.txt")).read().strip()
row("service getlist, wrk -c64, 100,000 purchases/1,000 codes", f"{ours:.0f}/s",
    f"{base:.0f}/s (nginx, static {size} B)", ours / base, ">=", 0.6)

def wrk_halves(prefix):
    """Median over the rounds of the two halves' rates added."""
    rounds_found = sorted(glob.glob(path(f"{prefix}-*-a.txt")))
    if not rounds_found:
        sys.exit(f"no {prefix} results")
    return med(wrk(os.path.basename(a)) + wrk(os.path.basename(a)[:-6] + "-b.txt") for a in rounds_found)


pg2, sqlite1 = wrk_halves("wrk-pg2"), wrk_halves("wrk-sqlite1")
rows.append(("service getlist, two nodes on PostgreSQL, wrk -c64 as 2 x 32, one core for nodes and database",
             f"{pg2:.0f}/s", f"{sqlite1:.0f}/s (one node on SQLite, same load)", f"{pg2 / sqlite1:.2f}", "none",
             None))

lf = gbench("listfill.json")
fill, gbk = lf("BM_DecodeSplitFillShownList", "cpu_time"), lf("BM_Utf8ToGbkOnly", "cpu_time")
decode, split = lf("BM_DecodeAnswerOnly", "cpu_time"), lf("BM_SplitOnly", "cpu_time")
rows.append(("  for reference: 100,000 records decoded, split, filled", f"{fill:.1f} ms",
             f"{gbk:.1f} ms (UTF-8 to GBK alone)", f"{fill / gbk:.2f}", "none", None))
rows.append(("  of which: decode alone / split alone", f"{decode:.1f} ms / {split:.1f} ms", "-", "-", "none", None))

# 150,000 and 170,000 records: either side of an 8 MiB answer.
probes = []
for n in (150_000, 170_000):
    shown_n = st(f"BM_Page/{n}/", "rows_shown")
    size_n = st(f"BM_Page/{n}/", "answer_bytes")
    probes.append(f"{n:,} records ({size_n / 2**20:.1f} MiB): " + ("shown" if shown_n == n else "FAILED"))
rows.append(("  for reference: pages either side of 8 MiB", "; ".join(probes), "-", "-", "none", None))

print(f"\n{rounds} rounds; medians. {open('/proc/loadavg').read().split()[0]} load at the end "
      f"(1 min), {os.cpu_count()} CPUs\n")
print("| figure | ours | baseline in the same run | ratio | target | met |")
print("|---|---|---|---|---|---|")
failed_targets = 0
for name, o, b, ratio, goal, ok in rows:
    mark = "-" if ok is None else ("yes" if ok else "NO")
    failed_targets += ok is False
    print(f"| {name} | {o} | {b} | {ratio} | {goal} | {mark} |")


def causes():
    """Notes on what explains the figures, from what this run measured beside them."""
    here = os.path.join(results, "causes")
    notes = []

    def opened(who):
        libs, fonts = set(), set()
        try:
            lines = open(os.path.join(here, f"openat-{who}.txt")).read().splitlines()
        except OSError:
            return None
        for line in lines:
            m = re.search(r'openat\(.*?"([^"]+)".*\) = \d+$', line)
            if not m:
                continue
            name = m.group(1)
            if re.search(r"\.so(\.|$)", name):
                libs.add(os.path.basename(name))
            elif re.search(r"\.(ttf|ttc|otf|pfb)$", name, re.I):
                fonts.add(os.path.basename(name))
        return libs, fonts

    ours, base = opened("pemvaro"), opened("minimal")
    if ours:
        tls = sorted(lib for lib in ours[0] if lib.startswith(("libssl.so", "libcrypto.so")))
        notes.append(f"OpenSSL: pemvaro maps {', '.join(tls)} on its way to its first paint (linked)" if tls else
                     "OpenSSL: pemvaro maps neither libssl nor libcrypto on its way to its first paint; it loads "
                     "them at its first https exchange")
    if ours and base:
        notes.append(f"start-up: pemvaro opens {len(ours[0])} libraries and {len(ours[1])} font files before its "
                     f"first paint, the minimal window {len(base[0])} and {len(base[1])}; beyond it: "
                     f"{', '.join(sorted(ours[0] - base[0])) or 'no library'}; "
                     f"{', '.join(sorted(ours[1] - base[1])) or 'no font'}")

    def startup_work(who):
        """Median loader cycles, relocations and widgets at first paint."""
        try:
            text = open(os.path.join(here, f"startup-{who}.txt")).read()
        except OSError:
            return None
        def cpu(moment):
            return [float(c) for c in re.findall(rf"cpu ms at {moment}: ([\d.]+)", text)]

        cycles = [int(c) for c in re.findall(r"total startup time in dynamic loader: (\d+) cycles", text)]
        relocs = [int(c) for c in re.findall(r"number of relocations: (\d+)", text)]
        widgets = [int(c) for c in re.findall(r"widgets at first paint: (\d+)", text)]
        start, built, paint = cpu("window start"), cpu("window built"), cpu("first paint")
        if not cycles or not widgets or not start or not built or not paint:
            return None
        return (med(cycles), med(relocs) if relocs else 0, med(widgets), med(start), med(b - a for a, b in zip(start, built)),
                med(paint))

    try:
        listed = [line.split("\t") for line in open(os.path.join(here, "startup-texts.tsv"), encoding="utf-8")
                  if line.count("\t") == 8]
    except OSError:
        listed = []
    drawn = {}
    for platform in ("offscreen", "xcb"):
        wall, cpu = startup_runs(platform)
        if listed and wall["texts"] and wall["minimal"] and wall["pemvaro"]:
            drawn[platform] = [med(d[who]) * 1e3 for d in (wall, cpu) for who in ("texts", "minimal", "pemvaro")]
    if drawn:
        # Font engines: one per face, pixel size and weight (the family as
        # pemvaro asks for it).
        engines = {(f[7].split(",")[0], f[0], f[1]) for f in listed}
        sizes = sorted({int(f[0]) for f in listed})
        parts = []
        for platform, label in (("offscreen", "offscreen"), ("xcb", "X11")):
            if platform in drawn:
                texts, base, ours, texts_cpu, base_cpu, ours_cpu = drawn[platform]
                parts.append(f"{texts:.1f} ms ({label}), {texts / base:.2f} times the one-line window: of pemvaro's "
                             f"gap of {ours - base:.1f} ms, {texts - base:.1f} ms is the text it shows (CPU: "
                             f"{texts_cpu - base_cpu:.1f} of {ours_cpu - base_cpu:.1f} ms)")
        notes.append(f"start-up: the minimal window drawing pemvaro's {len(listed)} texts (written by pemvaro at its "
                     f"first paint, drawn with QPainter, no widgets, no style sheet) in its {len(sizes)} font sizes "
                     f"({', '.join(map(str, sizes))} px; {len(engines)} face, size and weight combinations) takes "
                     + "; ".join(parts))

    # Where pemvaro's gap over the one-line window goes, in the timed runs:
    # the controls its first paint shows (built by its own code, with none of
    # the program), the texts among them, and the program itself.
    parts = []
    for platform, label in (("offscreen", "offscreen"), ("xcb", "X11")):
        wall, _ = startup_runs(platform)
        if not (wall["widgets"] and wall["minimal"] and wall["pemvaro"]):
            continue
        base, controls, ours = (med(wall[who]) * 1e3 for who in ("minimal", "widgets", "pemvaro"))
        texts = f", {med(wall['texts']) * 1e3 - base:.1f} ms of it the texts alone" if wall["texts"] else ""
        parts.append(f"{label}: of pemvaro's gap of {ours - base:.1f} ms, {controls - base:.1f} ms is its window's "
                     f"controls{texts}, and {ours - controls:.1f} ms the program")
    if parts:
        notes.append("start-up, where the gap goes: the client's window built alone (bench_widgets_window: the "
                     "frame and first page from the client's forms, with its fonts, style sheet and artwork, by the "
                     "client's own code; no settings, models, channel, timers or wiring) timed in the same runs; "
                     + "; ".join(parts))

    def instructions(who):
        try:
            m = re.search(r"Collected : (\d+)", open(os.path.join(here, f"instructions-{who}.txt")).read())
        except OSError:
            return None
        return int(m.group(1)) / 1e6 if m else None

    def faults(who):
        try:
            found = re.findall(r"minor faults: (\d+)", open(os.path.join(here, f"faults-{who}.txt")).read())
        except OSError:
            return None
        return med(int(f) for f in found) if found else None

    counted = {who: instructions(who) for who in ("minimal", "texts", "widgets", "pemvaro")}
    if counted["minimal"] and counted["pemvaro"] and counted["widgets"]:
        base = counted["minimal"]
        texts = (f", the texts window {counted['texts']:.1f} M ({counted['texts'] / base:.2f})"
                 if counted["texts"] else "")
        notes.append(f"start-up, instructions from start to first paint and exit (callgrind, offscreen; exact and "
                     f"independent of the machine's load): pemvaro {counted['pemvaro']:.1f} M "
                     f"({counted['pemvaro'] / base:.2f} times the one-line window's {base:.1f} M), its window's "
                     f"controls alone {counted['widgets']:.1f} M ({counted['widgets'] / base:.2f}){texts}: the "
                     f"program itself runs {counted['pemvaro'] - counted['widgets']:.1f} M")
    paged = {who: faults(who) for who in ("minimal", "texts", "widgets", "pemvaro")}
    if paged["minimal"] and paged["pemvaro"] and paged["widgets"]:
        texts = f", the texts window {paged['texts']:.0f}" if paged["texts"] else ""
        notes.append(f"start-up, pages brought in (minor faults, offscreen, median): pemvaro {paged['pemvaro']:.0f}, "
                     f"its window's controls alone {paged['widgets']:.0f}{texts}, the one-line window "
                     f"{paged['minimal']:.0f}: the program itself brings in {paged['pemvaro'] - paged['widgets']:.0f}")

    ours, base = startup_work("pemvaro"), startup_work("minimal")
    if ours and base:
        notes.append(f"start-up: the dynamic loader takes {ours[0] / 1e6:.1f} M cycles for pemvaro "
                     f"({ours[1]:.0f} symbol relocations), {base[0] / 1e6:.1f} M for the minimal window "
                     f"({base[1]:.0f}); pemvaro builds {ours[2]:.0f} widgets before its first paint "
                     f"(the frame, the account strip and the first page; the other four pages are built at their "
                     f"first visit), the minimal window {base[2]:.0f}")
        notes.append(f"start-up, processor time (offscreen): pemvaro {ours[5]:.0f} ms to its first paint, "
                     f"{ours[3]:.0f} ms of it before its window is begun, {ours[4]:.0f} ms building the window; "
                     f"the minimal window {base[5]:.0f}, {base[3]:.0f} and {base[4]:.0f} ms")

    ssl_wall, ssl_cpu = {"without": [], "with": []}, {"without": [], "with": []}
    for f in glob.glob(os.path.join(here, "openssl-startup-*.json")):
        for r in json.load(open(f))["results"]:
            ssl_wall[r["command"]] += r["times"]
            ssl_cpu[r["command"]].append(r["user"] + r["system"])
    ssl_mem = [json.load(open(f)) for f in glob.glob(os.path.join(here, "openssl-mem-*.json"))]
    if ssl_wall["with"] and ssl_wall["without"] and ssl_mem:
        dirty = med(m["private_dirty_kib"] for m in ssl_mem) / 1024
        notes.append(f"OpenSSL, which this build of pemvaro links, preloaded into the minimal window itself: start-up "
                     f"{med(ssl_wall['with']) * 1e3:.1f} ms against {med(ssl_wall['without']) * 1e3:.1f} ms "
                     f"(CPU {med(ssl_cpu['with']) * 1e3:.0f} against {med(ssl_cpu['without']) * 1e3:.0f} ms), "
                     f"private dirty memory {dirty:.2f} MiB, {dirty / memory('minimal', 'private_dirty_kib'):.2f} "
                     f"times the window without it")

    try:
        ours = json.load(open(os.path.join(here, "maps-pemvaro.json")))["maps"]
        base = json.load(open(os.path.join(here, "maps-minimal.json")))["maps"]
        for field, label in (("private_dirty_kib", "private dirty"), ("rss_kib", "resident")):
            extra = sorted(((v[field] - base.get(k, {}).get(field, 0), k) for k, v in ours.items()), reverse=True)
            top = [f"{k} +{d / 1024:.1f}" for d, k in extra[:6] if d >= 100]
            notes.append(f"memory, {label}: most of the difference in MiB: {', '.join(top)}")
        tls = [v for k, v in ours.items() if k.startswith(("libssl.so", "libcrypto.so"))]
        if tls:
            notes.append(f"memory: OpenSSL (libssl, libcrypto), mapped at rest although no https was spoken, holds "
                         f"{sum(v['private_dirty_kib'] for v in tls) / 1024:.2f} MiB private dirty "
                         f"(its relocated data) and {sum(v['rss_kib'] for v in tls) / 1024:.1f} MiB resident")
    except (OSError, KeyError):
        pass

    notes.append(f"list stall: the 100,000-record answer is decoded ({decode:.1f} ms alone) and split ({split:.1f} ms "
                 f"alone) on the network thread; the window then shows the rows in batches of about 2 ms. The gaps "
                 f"before the first rows (\"longest stall\" minus \"once its first rows are shown\") fall while the "
                 f"window only waits and the other threads receive, decode and split the answer")
    try:
        st = gbench("stall.json")
        big = "BM_Page/1000000/"
        notes.append(f"list stall, 1,000,000 records: the window thread's longest work between two ticks "
                     f"{st(big, 'longest_busy_ms'):.1f} ms (idle {st('BM_IdleWindow/', 'longest_busy_ms'):.1f} ms), "
                     f"{st(big, 'main_faults'):.0f} page faults, put off a processor "
                     f"{st(big, 'main_involuntary'):.0f} times while it could run; meanwhile the channel's threads "
                     f"used {st(big, 'channel_cpu_ms'):.0f} ms of processor ({st(big, 'channel_faults'):.0f} page "
                     f"faults) and the loopback service {st(big, 'server_cpu_ms'):.0f} ms, on "
                     f"{os.cpu_count()} processors. The rest of a gap is time the window waited for a processor")
    except (OSError, KeyError, SystemExit):
        pass

    try:
        t = json.load(open(os.path.join(here, "store-timing.json")))
        notes.append(f"paging (sqlite3, same database): COUNT(*) of the code alone {t['count_alone']:.2f} ms; "
                     f"first page {t['first_page']:.2f} ms, last page {t['last_page']:.2f} ms "
                     f"({t['last_page_without_count']:.2f} ms of it without the count: the OFFSET walk); "
                     f"the last page by key {t['last_page_by_key']:.3f} ms")
    except (OSError, KeyError):
        pass

    try:
        answers = int(open(os.path.join(here, "service-answers.txt")).read())
        calls = []
        for line in open(os.path.join(here, "service-syscalls.txt")).read().splitlines():
            parts = line.split()
            if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1] != "total":
                calls.append((int(parts[3]), parts[-1]))
        if answers > 0 and calls:
            total = sum(c for c, _ in calls)
            top = ", ".join(f"{name} {c / answers:.1f}" for c, name in sorted(calls, reverse=True)[:8])
            notes.append(
                f"service: {total / answers:.1f} system calls per answer ({answers} answers counted): {top}; "
                "the lists share a read snapshot per database connection for up to 10 ms, so SQLite's fcntl "
                "and newfstatat (a read mark in the -shm file, a look at the database file) come once per "
                "snapshot, not per answer"
            )
    except (OSError, ValueError):
        pass

    # Processor time per answer, the service's and nginx's, over the same
    # wrk runs as the figure: in the process's own code and libraries (user)
    # and in the kernel (system: mostly the loopback send and receive).
    per_answer = {who: {"user": [], "sys": []} for who in ("nginx", "ours")}
    for f in sorted(glob.glob(os.path.join(here, "service-cpu-*.txt"))):
        try:
            hz, nginx_user, nginx_sys, our_user, our_sys = (int(x) for x in open(f).read().split())
            r = os.path.basename(f)[len("service-cpu-"):-len(".txt")]
            for who, user, system in (("nginx", nginx_user, nginx_sys), ("ours", our_user, our_sys)):
                m = re.search(r"(\d+) requests in", open(path(f"wrk-{who}-{r}.txt")).read())
                if m and int(m.group(1)) > 0 and user + system > 0:
                    per_answer[who]["user"].append(user / hz * 1e6 / int(m.group(1)))
                    per_answer[who]["sys"].append(system / hz * 1e6 / int(m.group(1)))
        except (OSError, ValueError):
            continue
    if per_answer["nginx"]["user"] and per_answer["ours"]["user"]:
        us = {who: (med(t["user"]), med(t["sys"])) for who, t in per_answer.items()}
        ours_us, nginx_us = sum(us["ours"]), sum(us["nginx"])
        notes.append(
            f"service: {ours_us:.1f} us of one core per answer ({us['ours'][0]:.1f} in its own code and "
            f"libraries, {us['ours'][1]:.1f} in the kernel), nginx {nginx_us:.1f} us ({us['nginx'][0]:.1f} "
            f"and {us['nginx'][1]:.1f}); nginx needs {nginx_us / ours_us:.2f} of ours (processor time of each "
            "process over the wrk runs of the figure, per answer)"
        )
        # The service's share by shared object, sampled under the same load.
        try:
            shares = {}
            for line in open(os.path.join(here, "service-dso.txt")).read().splitlines():
                m = re.match(r"\s*([\d.]+)%\s+(\S+)", line)
                if not m:
                    continue
                dso = m.group(2)
                part = ("the kernel" if dso.startswith("[kernel") or dso == "[vdso]" else
                        "SQLite" if dso.startswith("libsqlite3") else
                        "the service's own code" if dso == "pemvaro-server" else
                        "the C and C++ libraries (malloc, memcpy, system call wrappers)")
                shares[part] = shares.get(part, 0.0) + float(m.group(1)) / 100
            if shares:
                notes.append("service: where one answer's time goes (perf, 2 s under the same load): " + ", ".join(
                    f"{part} {share * ours_us:.1f} us ({share:.0%})"
                    for part, share in sorted(shares.items(), key=lambda x: -x[1])))
        except OSError:
            pass
    return notes


notes = causes()
if notes:
    print("\nMeasured beside the figures:")
    for n in notes:
        print(f"- {n}")
sys.exit(1 if failed_targets else 0)
