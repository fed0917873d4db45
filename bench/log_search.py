#!/usr/bin/env python3
"""dinctl log against the sqlite3 tool on the same module log file.

    log_search.py DINCTL DATA_HOME [ROUNDS [CORE_FLOOR [SQLITE_FLOOR]]]

DATA_HOME holds dinprog/modules.sqlite (made by log_fill). Each search - one
module's ID, a day, a month, and the whole log - runs as dinctl log --local
(its tab-separated lines, and --json: the records as the log keeps them) and
as the SQL query dinctl makes, in the sqlite3 tool, all writing to
/dev/null. A round runs every case once, in a new random order, so a busy
moment falls on all of them alike; a figure is the median of the rounds'
wall times. Beside them, the start-up alone: an empty Qt Core program
(CORE_FLOOR), which dinctl cannot go below, and sqlite3 answering SELECT 1;
"beyond" compares what each spends past its start-up. SQLITE_FLOOR is the
least a Qt Core program can do for the same query (SQLite's own interface,
the text written as it is), shown beside them and judged by no aim. The peak memory is
the largest resident size of a run, as GNU time reports it (a forked
Python would count its own pages).
"""
import datetime
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

DINCTL, DATA = sys.argv[1], sys.argv[2]
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 15
FLOOR = sys.argv[4] if len(sys.argv) > 4 else None
SQLITE_FLOOR = sys.argv[5] if len(sys.argv) > 5 else None
LOG = os.path.join(DATA, "dinprog", "modules.sqlite")
CONFIG = tempfile.mkdtemp()  # no shared log set: dinctl's own settings
ENV = dict(os.environ, XDG_DATA_HOME=DATA, XDG_CONFIG_HOME=CONFIG, LC_ALL="C.UTF-8")


def sql(text):
    return subprocess.run(["sqlite3", LOG, text], capture_output=True, text=True,
                          check=True).stdout.strip()


def ms(day):
    """The first moment of a local day, in ms since 1970, as dinctl takes a date."""
    return int(datetime.datetime(day.year, day.month, day.day).timestamp() * 1000)


def wall(argv):
    """Wall milliseconds of one run, its output to /dev/null."""
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=ENV)
    elapsed = (time.perf_counter() - start) * 1000
    if done.returncode != 0:
        sys.exit(f"{argv[0]} failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
    return elapsed


def peak(argv):
    """Peak resident MiB of one run."""
    done = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, env=ENV, check=True)
    return int(done.stderr.decode().split()[-1]) / 1024


ORDER = " ORDER BY time_ms DESC, seq DESC"
first = datetime.date.fromtimestamp(int(sql("SELECT min(time_ms) FROM records")) / 1000)
last = datetime.date.fromtimestamp(int(sql("SELECT max(time_ms) FROM records")) / 1000)
ids = sql("SELECT DISTINCT id_key FROM records LIMIT 2000").split()
rng = random.Random(7)
# The middle of the log's years: a day and the month around it.
day = first + (last - first) / 2
month = datetime.date(day.year, day.month, 1)
after_month = datetime.date(month.year + month.month // 12, month.month % 12 + 1, 1)
span = lambda a, b: (f"SELECT uid, record FROM records WHERE time_ms >= {ms(a)} AND "
                     f"time_ms < {ms(b)}" + ORDER)
SEARCHES = {
    "by ID": None,  # a module drawn anew each round
    "a day": (["--since", day.isoformat(), "--until", day.isoformat()],
              span(day, day + datetime.timedelta(days=1))),
    "a month": (["--since", month.strftime("%Y-%m"), "--until", month.strftime("%Y-%m")],
                span(month, after_month)),
    "the whole log": ([], "SELECT uid, record FROM records" + ORDER),
}


def search(name):
    if SEARCHES[name]:
        return SEARCHES[name]
    module = rng.choice(ids)
    return (["--id", module],
            f"SELECT uid, record FROM records WHERE seq IN (SELECT seq FROM records WHERE "
            f"id_key = '{module}' UNION ALL SELECT seq FROM records WHERE out_key = '{module}')"
            + ORDER)


TOOLS = {
    "dinctl log": lambda args, query: [DINCTL, "log", "--local"] + args,
    "dinctl log --json": lambda args, query: [DINCTL, "log", "--local", "--json"] + args,
    "sqlite3": lambda args, query: ["sqlite3", LOG, query],
}
if SQLITE_FLOOR:
    TOOLS["Qt Core + SQLite"] = lambda args, query: [SQLITE_FLOOR, LOG, query]
STARTS = {"sqlite3": ["sqlite3", LOG, "SELECT 1"]}
if FLOOR:
    STARTS["dinctl log"] = STARTS["dinctl log --json"] = [FLOOR]
    if SQLITE_FLOOR:
        STARTS["Qt Core + SQLite"] = [FLOOR]

walls, rows = {}, {}
for name in SEARCHES:
    rows[name] = int(sql(f"SELECT count(*) FROM ({search(name)[1]})")) if name != "by ID" else 50
starts = {tool: [] for tool in set(map(tuple, STARTS.values()))}
for r in range(ROUNDS + 1):  # the first round warms the caches and is not counted
    order = [(name, tool) for name in SEARCHES for tool in TOOLS] + [(None, s) for s in starts]
    rng.shuffle(order)
    for name, tool in order:
        if name is None:
            elapsed = wall(list(tool))
            if r > 0:
                starts[tool].append(elapsed)
            continue
        if name == "the whole log" and r > 3:
            continue  # seconds a run: three rounds tell it
        args, query = search(name)
        elapsed = wall(TOOLS[tool](args, query))
        if r > 0:
            walls.setdefault((name, tool), []).append(elapsed)
start = {tool: statistics.median(starts[tuple(argv)]) for tool, argv in STARTS.items()}

print(f"log: {LOG}, {int(sql('SELECT count(*) FROM records')):,} records, "
      f"{os.path.getsize(LOG) / 2**20:.0f} MiB; {ROUNDS} rounds")
print(f"start-up alone: sqlite3 {start['sqlite3']:.1f} ms" +
      (f", an empty Qt Core program {start['dinctl log']:.1f} ms" if FLOOR else ""))
print()
print("| search        |    rows | tool              | median ms | ratio | beyond start-up | peak MiB | met  |")
print("|---------------|---------|-------------------|-----------|-------|-----------------|----------|------|")
for name in SEARCHES:
    base = statistics.median(walls[(name, "sqlite3")])
    for tool in TOOLS:
        median = statistics.median(walls[(name, tool)])
        most = peak(TOOLS[tool](*search(name)))
        beyond = "-"
        if tool in start:
            past = (median - start[tool]) / max(base - start["sqlite3"], 0.1)
            beyond = f"{past:.2f}" if tool != "sqlite3" else "1.00"
        met = ""
        if tool.startswith("dinctl"):  # aims: within 1.5 times the tool, under 50 MiB
            met = "yes" if most < 50 and median <= 1.5 * base else "NO"
        print(f"| {name:<13} | {rows[name]:>7} | {tool:<17} | {median:9.1f} | "
              f"{median / base:5.2f} | {beyond:>15} | {most:8.1f} | {met:<4} |")
