"""Runs every measurement of KESTREL's speed in one go and prints one table:
each figure a ratio of things measured in this run, beside its goal.

    python3 bench/run_all.py --build build/release [--nosdl build/bench-nosdl]

The in-process decoding benchmarks need only the build; the end-to-end ones
need the kestrel executable of that build (or KESTREL_BIN) and the Debian
peers (Xtightvnc, xtightvncviewer, vncsnapshot, Xvfb, ImageMagick). All
servers listen on 127.0.0.1 only and every process started is ended by its
id. The whole result is also written as JSON next to the benchmarks."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The measurements, and the helpers they share with the end-to-end tests.
sys.path[:0] = [os.path.join(HERE, "e2e"), os.path.join(HERE, "..", "tests", "pylib")]

import procs  # noqa: E402


def decode_benchmarks(build, repetitions):
    """The median of each benchmark, and each repetition's time (for the spread)."""
    binary = os.path.join(build, "bench", "decode_bench")
    out = subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % repetitions,
         "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.1"],
        capture_output=True, text=True, check=True).stdout
    medians = {}
    each = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            raise RuntimeError("%s: %s" % (b["name"], b.get("error_message")))
        ns = b["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
        name = b["run_name"]
        if b.get("aggregate_name") == "median":
            medians[name] = {"ns": ns, "bytes": b["bytes"]}
        elif b.get("run_type") == "iteration":
            each.setdefault(name, []).append((b.get("repetition_index", 0), ns, b["bytes"]))
    for name, runs in each.items():
        runs.sort()
        # One repetition has no aggregates: its one time is the median.
        medians.setdefault(name, {"ns": statistics.median(ns for _, ns, _ in runs),
                                  "bytes": runs[0][2]})
        medians[name]["each_ns"] = [ns for _, ns, _ in runs]
    return medians


def spread_text(s, digits=3):
    """A figure's median and, in brackets, its range over the rounds."""
    f = "%%.%df" % digits
    return (f + " [" + f + "-" + f + "]") % (s["median"], s["min"], s["max"])


def decode_figures(m):
    def speed(name):  # bytes per nanosecond
        return m[name]["bytes"] / m[name]["ns"]

    def per_byte(name):
        return m[name]["ns"] / m[name]["bytes"]

    f = {}
    raw = "raw/640x480"
    f["raw_update_over_copy"] = speed("update/" + raw) / speed("copy/" + raw)
    # Within a repetition, a repetition's copy against the same repetition's update.
    paired = [c / u for u, c in zip(m["update/" + raw].get("each_ns", []),
                                    m["copy/" + raw].get("each_ns", []))]
    f["raw_update_over_copy_spread"] = {"median": f["raw_update_over_copy"],
                                        "min": min(paired, default=0),
                                        "max": max(paired, default=0)}
    f["rre_1000_over_copy"] = speed("update/rre/640x480-1000") / speed("copy/rre/640x480-1000")
    for half in ("reads", "points", "rows", "rows-arithmetic"):
        f[half + "_over_copy"] = speed(half + "/" + raw) / speed("copy/" + raw)
    f["raw_per_byte_over_640x480"] = {
        size: per_byte("update/raw/" + size) / per_byte("update/" + raw)
        for size in ("64x64", "128x128", "256x256", "320x240", "640x480")}
    sides = ("64x64", "128x128", "256x256", "640x480")
    raw_marginal = []
    for a, b in zip(sides, sides[1:]):
        na, nb = "update/raw/" + a, "update/raw/" + b
        raw_marginal.append((m[nb]["ns"] - m[na]["ns"]) / (m[nb]["bytes"] - m[na]["bytes"]))
    f["raw_marginal_per_byte_over_last"] = {
        "%s-%s" % (a, b): v / raw_marginal[-1] for (a, b), v in zip(zip(sides, sides[1:]),
                                                                    raw_marginal)}
    counts = (1, 10, 100, 1000, 10000, 100000)
    f["rre_per_byte_over_100000"] = {
        str(n): per_byte("update/rre/8x8-%d" % n) / per_byte("update/rre/8x8-100000")
        for n in counts}
    # What one more byte costs between neighbouring sizes: constant when
    # the cost is a fixed part per update plus a part per byte.
    marginal = []
    for a, b in zip(counts, counts[1:]):
        na, nb = "update/rre/8x8-%d" % a, "update/rre/8x8-%d" % b
        marginal.append((m[nb]["ns"] - m[na]["ns"]) / (m[nb]["bytes"] - m[na]["bytes"]))
    f["rre_marginal_per_byte_over_last"] = {
        "%d-%d" % (a, b): v / marginal[-1] for (a, b), v in zip(zip(counts, counts[1:]), marginal)}
    # The compressed encodings on the same 640 x 480 pixels as a Raw update:
    # the time of a whole update against Raw's, and against inflating its
    # data alone (what any viewer pays before it draws a pixel).
    f["compressed_update_over_raw"] = {}
    f["compressed_update_over_inflate"] = {}
    for picture in ("desktop", "picture"):
        raw_ns = m["update/raw/640x480-" + picture]["ns"]
        for kind in ("zlib", "zrle"):
            name = "%s/640x480-%s" % (kind, picture)
            f["compressed_update_over_raw"][name] = m["update/" + name]["ns"] / raw_ns
            f["compressed_update_over_inflate"][name] = (m["update/" + name]["ns"] /
                                                         m["inflate/" + name]["ns"])
    # "/COLOR" against the default mapping: a whole Raw update, and the
    # mapping into the screen alone, the host's way and the contract's own
    # (the table looked up a pixel at a time, as before the host took rows).
    f["color_update_over_default"] = paired_spread(m, "update/" + raw + "-color", "update/" + raw)
    f["color_map_over_default"] = paired_spread(m, "map/" + raw + "-color", "map/" + raw)
    f["color_map_portable_over_default"] = paired_spread(m, "map-portable/" + raw + "-color",
                                                         "map-portable/" + raw)
    f["map_over_portable"] = paired_spread(m, "map/" + raw, "map-portable/" + raw)
    # The host's row stores as it chooses them on a machine with AVX-512
    # VBMI (the wide lookup for both), with AVX2 alone (the default's
    # arithmetic, "/COLOR"'s shuffles) and with neither (arithmetic, the
    # table a pixel at a time): "/COLOR"'s against the default's. Only what
    # this machine can run is measured.
    chosen = {"AVX-512 VBMI": ("wide", "wide"), "AVX2": ("shuffled", "portable"),
              "neither": ("portable", "portable")}
    f["color_store_over_default"] = {
        machine: paired_spread(m, "store-%s/%s-color" % (c, raw), "store-%s/%s" % (d, raw))
        for machine, (c, d) in chosen.items()
        if "store-%s/%s-color" % (c, raw) in m and "store-%s/%s" % (d, raw) in m}
    f["median_ns"] = {k: round(v["ns"], 1) for k, v in m.items()}
    return f


def paired_spread(m, a, b):
    """The time of a over the time of b: the ratio of the medians, and the
    range of the ratios within each repetition."""
    paired = [x / y for x, y in zip(m[a].get("each_ns", []), m[b].get("each_ns", []))]
    return {"median": m[a]["ns"] / m[b]["ns"], "min": min(paired, default=0),
            "max": max(paired, default=0)}


def latency_rows(lat, server):
    """KESTREL's update latency against each peer's on one server, and with
    /ENCODINGS (one request outstanding) against without it."""
    import latency
    rows = []
    k = lat["kestrel"]
    for peer in [n for n in lat if n not in ("kestrel", latency.ONE_REQUEST)]:
        p = lat[peer]
        for kind in ("alone", "busy"):
            ratio = k[kind + "_median_ms"] / p[kind + "_median_ms"]
            rows.append((
                "update latency on %s, KESTREL / %s, change %s" % (server, peer, kind),
                "%.3f (%.2f / %.2f ms median; KESTREL %.2f-%.2f)" % (
                    ratio, k[kind + "_median_ms"], p[kind + "_median_ms"],
                    min(k[kind + "_ms"]), max(k[kind + "_ms"])),
                "<= 1", verdict(ratio <= 1)))
    rows.append(("  update latency on %s, KESTREL, busy desktop, ms" % server,
                 "%.2f" % k["busy_median_ms"], "<= 10 (as before)" if server == "Xtightvnc" else "",
                 verdict(k["busy_median_ms"] <= 10) if server == "Xtightvnc" else ""))
    e = lat.get(latency.ONE_REQUEST)
    for against in ("kestrel", "tigervnc") if e else ():
        if against not in lat:
            continue
        a = lat[against]
        for kind in ("alone", "busy"):
            ratio = e[kind + "_median_ms"] / a[kind + "_median_ms"]
            rows.append((
                "  update latency on %s, /ENCODINGS / %s, change %s" % (
                    server, "KESTREL without it" if against == "kestrel" else against, kind),
                "%.3f (%.2f / %.2f ms median; /ENCODINGS %.2f-%.2f)" % (
                    ratio, e[kind + "_median_ms"], a[kind + "_median_ms"],
                    min(e[kind + "_ms"]), max(e[kind + "_ms"])),
                "<= 1", verdict(ratio <= 1)))
    return rows


def table(rows):
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    lines = []
    for i, r in enumerate(rows):
        lines.append("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
        if i == 0:
            lines.append("  ".join("-" * w for w in widths))
    return "\n".join(lines)


def verdict(ok):
    return "met" if ok else "NOT met"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "release"))
    parser.add_argument("--nosdl", help="a build of the same tree without SDL2, for memory")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--rounds", type=int, default=9, help="first-picture rounds")
    parser.add_argument("--stream-rounds", type=int, default=7, help="frame-rate rounds")
    parser.add_argument("--window-rounds", type=int, default=3, help="CPU-per-frame rounds")
    parser.add_argument("--decoder-rounds", type=int, default=3,
                        help="rounds of the recorded ZRLE and Hextile streams")
    parser.add_argument("--snapshot-rounds", type=int, default=9, help="snapshot rounds")
    parser.add_argument("--desktop-rounds", type=int, default=5,
                        help="windows of time on the live desktops")
    parser.add_argument("--only", help="end-to-end parts to run, of stream,window,desktop,"
                        "clock,drag,start,idle,memory,latency,first,bytes,cursor,snapshot,"
                        "requests,decoders "
                        "(default: all)")
    parser.add_argument("--skip-e2e", action="store_true")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    kestrel = os.environ.get("KESTREL_BIN") or os.path.join(build, "app", "kestrel")
    results = {"started": time.strftime("%Y-%m-%d %H:%M:%S"), "kestrel": kestrel}
    rows = [("figure", "measured (ratio in this run)", "goal", "")]

    print("decoding benchmarks (%d repetitions, interleaved) ..." % args.repetitions,
          file=sys.stderr)
    d = decode_figures(decode_benchmarks(build, args.repetitions))
    results["decode"] = d
    rows.append(("Raw 640x480 update decode / memcpy of its bytes, in process",
                 spread_text(d["raw_update_over_copy_spread"], 4), "measured", ""))
    rows.append(("  reads into receive buffer / memcpy", "%.4f" % d["reads_over_copy"], "", ""))
    rows.append(("  plot_point per pixel / memcpy", "%.4f" % d["points_over_copy"], "", ""))
    rows.append(("  whole rows, table (proposed call) / memcpy", "%.4f" % d["rows_over_copy"],
                 "", ""))
    rows.append(("  whole rows, arithmetic (proposed) / memcpy",
                 "%.4f" % d["rows-arithmetic_over_copy"], "", ""))
    rows.append(("RRE 1000 subrects update / memcpy", "%.4f" % d["rre_1000_over_copy"], "", ""))
    color_map = d["color_map_over_default"]
    rows.append(("/COLOR mapping into the screen / default mapping, 640x480 Raw",
                 spread_text(color_map), "<= 1.2", verdict(color_map["median"] <= 1.2)))
    rows.append(("  the same, the contract's own way (table a pixel at a time, as before)",
                 spread_text(d["color_map_portable_over_default"]), "", ""))
    rows.append(("  /COLOR whole Raw update / default whole Raw update",
                 spread_text(d["color_update_over_default"]), "", ""))
    rows.append(("  default mapping: host's row store / the contract's own way",
                 spread_text(d["map_over_portable"]), "", ""))
    rows.append(("  /COLOR row store / default, as the host chooses them on a machine with",
                 "  ".join("%s:%.3f" % (way, r["median"])
                           for way, r in d["color_store_over_default"].items()), "", ""))
    raw_growth = d["raw_per_byte_over_640x480"]
    rows.append(("Raw time per byte / that of 640x480",
                 " ".join("%s:%.2f" % kv for kv in raw_growth.items()), "constant", ""))
    rows.append(("Raw cost of one more byte / last step",
                 " ".join("%s:%.2f" % kv for kv in d["raw_marginal_per_byte_over_last"].items()),
                 "constant", ""))
    rows.append(("Zlib/ZRLE 640x480 update / Raw update of the same pixels",
                 " ".join("%s:%.2f" % kv for kv in d["compressed_update_over_raw"].items()),
                 "measured", ""))
    rows.append(("  / inflating its data alone",
                 " ".join("%s:%.2f" % kv for kv in d["compressed_update_over_inflate"].items()),
                 "measured", ""))
    rre_growth = d["rre_per_byte_over_100000"]
    rows.append(("RRE time per byte / that of 100000",
                 " ".join("%s:%.2f" % kv for kv in rre_growth.items()), "constant", ""))
    marginal = d["rre_marginal_per_byte_over_last"]
    rows.append(("RRE cost of one more byte / last step",
                 " ".join("%s:%.2f" % kv for kv in marginal.items()), "constant", ""))

    if args.skip_e2e:
        pass
    elif not os.path.exists(kestrel):
        rows.append(("end-to-end figures", "not run: no kestrel executable at " + kestrel, "", ""))
    else:
        os.environ["KESTREL_BIN"] = kestrel
        import busy_desktop
        import cursor_moves
        import decoder_streams
        import drag
        import encoding_bytes
        import first_picture
        import frame_stream
        import idle
        import latency
        import memory
        import update_requests
        import snapshot_time
        import stream_fps
        want = set(args.only.split(",")) if args.only else None

        def doing(part):
            return want is None or part in want

        try:
            if doing("bytes"):
                print("bytes for the same activity: Raw/RRE, /ENCODINGS, vncviewer ...",
                      file=sys.stderr)
                b = encoding_bytes.measure(seconds=30, kestrel=kestrel)
                results["bytes"] = b
                rows.append(("server bytes, 30 s of activity: /ENCODINGS / Raw and RRE",
                             "%.3f (%d / %d)" % (b["encodings_over_raw"],
                                                 b["encodings"]["bytes"], b["raw"]["bytes"]),
                             "<= 0.25", verdict(b["encodings_over_raw"] <= 0.25)))
                rows.append(("  /ENCODINGS / TigerVNC vncviewer, 8 bpp, ZRLE",
                             "%.3f (%d / %d)" % (b["encodings_over_tigervnc"],
                                                 b["encodings"]["bytes"], b["tigervnc"]["bytes"]),
                             "<= 1.2", verdict(b["encodings_over_tigervnc"] <= 1.2)))

            if doing("decoders"):
                print("recorded ZRLE and Hextile streams, CPU per update against TigerVNC ...",
                      file=sys.stderr)
                ds = decoder_streams.measure(rounds=args.decoder_rounds, build=build,
                                             kestrel=kestrel)
                results["decoders"] = ds
                for stream, o in ds["streams"].items():
                    per = o["cpu_ms_per_update"]
                    rows.append(("CPU ms per update, %s (%d updates, %d bytes a pass): %s" % (
                        stream, o["updates_per_pass"], o["bytes_per_pass"], ", ".join(per)),
                        "  ".join("%.4f" % per[n]["median"] for n in per), "", ""))
                    for name, ratio in o["over_tigervnc"].items():
                        rows.append(("  CPU per update %s / tigervnc" % name, spread_text(ratio),
                                     "<= 1", verdict(ratio["median"] <= 1)))

            if doing("requests"):
                print("update requests on x11vnc: KESTREL, KESTREL /ENCODINGS, vncviewer ...",
                      file=sys.stderr)
                q = update_requests.measure(kestrel=kestrel)
                results["requests"] = q
                for name in update_requests.VIEWERS:
                    busy, quiet = q[name]["busy"], q[name]["quiet"]
                    per = busy["requests_per_update"]
                    one = name == "kestrel /ENCODINGS"
                    rows.append(("requests per update, activity on x11vnc: " + name,
                                 "%s (%.1f requests/s, %.1f updates/s)" % (
                                     "%.2f" % per if per is not None else "no update",
                                     busy["requests_per_s"], busy["updates_per_s"]),
                                 "1 (as TigerVNC)" if one else "",
                                 verdict(per is not None and per <= 1.05) if one else ""))
                    rows.append(("  requests/s quiet; x11vnc CPU share busy / quiet: " + name,
                                 "%.1f; %.4f / %.4f" % (quiet["requests_per_s"],
                                                        busy["server_cpu_share"],
                                                        quiet["server_cpu_share"]),
                                 "", ""))

            if doing("cursor"):
                print("the pointer's moves with the server's cursor and with it drawn ...",
                      file=sys.stderr)
                c = cursor_moves.measure(moves=200, kestrel=kestrel)
                results["cursor"] = c
                rows.append(("picture pixels sent for %d pointer moves: Cursor / drawn in"
                             % c["moves"],
                             "%.3f (%d / %d)" % (c["pixels_cursor_over_drawn"],
                                                 c["cursor"]["pixels"], c["drawn"]["pixels"]),
                             "<= 0.05", verdict(c["pixels_cursor_over_drawn"] <= 0.05)))
                rows.append(("  updates; server bytes: Cursor, drawn in",
                             "%d, %d; %d, %d" % (c["cursor"]["updates"], c["drawn"]["updates"],
                                                 c["cursor"]["bytes"], c["drawn"]["bytes"]),
                             "", ""))

            if doing("stream"):
                print("frames per second against the bare reader ...", file=sys.stderr)
                s = stream_fps.measure(rounds=args.stream_rounds, build=build)
                results["stream"] = s
                fps = s["median_fps"]
                rows.append(("frames/s KESTREL / bare 64 KiB reader (C++ sender)",
                             "%s (%s / %s fps)" % (spread_text(s["kestrel_over_bare"]),
                                                   fps["kestrel"], fps["bare_reader"]),
                             ">= 0.85", verdict(s["kestrel_over_bare"]["median"] >= 0.85)))
                rows.append(("  bare reader mapping (v+8)/17 / bare reader",
                             spread_text(s["mapping_over_bare"]), "", ""))
                rows.append(("  sender's CPU, share of a core", spread_text(s["sender_cpu_share"]),
                             "< 1", verdict(s["sender_cpu_share"]["max"] < 0.95)))

            if doing("window"):
                print("CPU per Raw frame, headless and in windows on Xvfb ...", file=sys.stderr)
                with frame_stream.Xvfb() as xvfb:
                    w = frame_stream.window_cpu(xvfb, rounds=args.window_rounds, build=build)
                results["window"] = w
                per = w["cpu_ms_per_frame"]
                rows.append(("CPU ms per Raw frame: " + ", ".join(per),
                             "  ".join("%.3f" % per[n]["median"] for n in per), "", ""))
                goals = {"bare reader / kestrel headless": (">= 0.85", lambda r: r >= 0.85),
                         "kestrel window / kestrel headless": ("<= 3", lambda r: r <= 3),
                         "kestrel window / xtightvncviewer": ("< 1", lambda r: r < 1),
                         "kestrel window / tigervnc": ("< 1", lambda r: r < 1)}
                for name, ratio in w["ratios"].items():
                    goal, ok = goals[name]
                    label = ("  CPU-bound frames/s KESTREL / bare reader (CPU per frame, "
                             "bare / KESTREL)" if name.startswith("bare") else
                             "  CPU per frame " + name)
                    rows.append((label, spread_text(ratio), goal, verdict(ok(ratio["median"]))))

            if doing("desktop"):
                print("a busy desktop on x11vnc, the viewers side by side ...", file=sys.stderr)
                bd = busy_desktop.measure("busy", rounds=args.desktop_rounds, kestrel=kestrel)
                results["busy_desktop"] = bd
                share = bd["cpu_share"]
                rows.append(("busy desktop CPU share: " + ", ".join(share),
                             "  ".join("%.4f" % share[n]["median"] for n in share), "", ""))
                for name, ratio in bd["ratios"].items():
                    if "xtightvncviewer" not in name:
                        continue
                    rows.append(("  CPU " + name.replace("kestrel", "KESTREL /COLOR"),
                                 spread_text(ratio), "<= 1.5", verdict(ratio["median"] <= 1.5)))
                print("the same desktop, each viewer through a recording proxy ...",
                      file=sys.stderr)
                counted = busy_desktop.measure("busy", rounds=3, kestrel=kestrel,
                                               count=True)["counted"]
                results["busy_desktop_counted"] = counted
                for figure, label, scale, digits in (
                        ("updates_per_s", "updates/s", 1, 1), ("bytes_per_s", "kB/s", 1e-3, 0),
                        ("requests_per_s", "update requests/s", 1, 1),
                        ("wake_ups_per_s", "wake-ups/s", 1, 0),
                        ("cpu_us_per_update", "CPU us per update", 1, 0)):
                    rows.append(("  through proxies, %s: %s" % (label, ", ".join(counted)),
                                 "  ".join("%.*f" % (digits, counted[n][figure]["median"] * scale)
                                           for n in counted), "measured", ""))
                rss = bd["peak_rss_kib"]
                if "tigervnc" in rss:
                    ratio = rss["kestrel window"] / rss["tigervnc"]
                    rows.append(("  peak RSS KESTREL window / TigerVNC vncviewer",
                                 "%.3f (%d / %d KiB; xtightvncviewer %s)" % (
                                     ratio, rss["kestrel window"], rss["tigervnc"],
                                     rss.get("xtightvncviewer", "-")),
                                 "<= 1", verdict(ratio <= 1)))

            if doing("clock"):
                print("a ticking clock on x11vnc, the viewers side by side ...", file=sys.stderr)
                ck = busy_desktop.measure("clock", rounds=args.desktop_rounds, kestrel=kestrel)
                results["clock_desktop"] = ck
                share = ck["cpu_share"]
                rows.append(("ticking clock CPU share: " + ", ".join(share),
                             "  ".join("%.5f" % share[n]["median"] for n in share), "", ""))
                for name, ratio in ck["ratios"].items():
                    rows.append(("  CPU " + name.replace("kestrel", "KESTREL /COLOR /ENCODINGS")
                                 .replace("tigervnc", "TigerVNC (ZRLE, 8 bpp)"),
                                 spread_text(ratio, 2), "<= 2", verdict(ratio["median"] <= 2)))

            if doing("drag") or doing("start"):
                with frame_stream.Xvfb() as xvfb:
                    if doing("drag"):
                        print("a 200 Hz drag in the window against a quiet server ...",
                              file=sys.stderr)
                        dr = drag.measure(xvfb.display)
                        results["drag"] = dr
                        rows.append(("drag: pointer events/s at the server (xdotool moves/s)",
                                     "%.1f (%.1f)" % (dr["events_per_s"], dr["moves_per_s"]),
                                     ">= 120", verdict(dr["events_per_s"] >= 120)))
                        rows.append(("  longest gap between pointer events, ms",
                                     "%.2f (median %.2f)" % (dr["max_gap_ms"],
                                                             dr["median_gap_ms"]),
                                     "<= 40", verdict(dr["max_gap_ms"] <= 40)))
                        rows.append(("  idle before it, /MOUSE window: CPU share; requests/s",
                                     "%.4f; %.1f" % (dr["idle_cpu_fraction_of_core"],
                                                     dr["idle_requests_per_s"]),
                                     "<= 0.003; <= 12",
                                     verdict(dr["idle_cpu_fraction_of_core"] <= 0.003 and
                                             dr["idle_requests_per_s"] <= 12)))
                    if doing("start"):
                        print("key to the first update request ...", file=sys.stderr)
                        fr = drag.first_requests(xvfb.display, rounds=args.window_rounds + 2)
                        results["first_request_ms"] = fr
                        h, w = (frame_stream.spread(fr[n]) for n in ("headless", "window"))
                        rows.append(("key to first update request ms, window / headless",
                                     "%.3f / %.3f (window %.3f-%.3f)" % (
                                         w["median"], h["median"], w["min"], w["max"]),
                                     "as headless",
                                     verdict(w["median"] <= max(1.0, 3 * h["median"]))))

            if doing("idle"):
                print("idle against a scripted server, headless and in a window ...",
                      file=sys.stderr)
                with frame_stream.Xvfb() as xvfb:
                    idles = {"headless": idle.measure(),
                             "window": idle.measure(env=dict(KESTREL_VIDEO="window",
                                                             DISPLAY=xvfb.display))}
                results["idle"] = idles
                for where, i in idles.items():
                    each = i["cpu_fraction_each_window"]
                    rows.append(("idle CPU share of a core, %s" % where,
                                 "%.4f [%.4f-%.4f]" % (i["cpu_fraction_of_core"], min(each),
                                                       max(each)),
                                 "<= 0.002", verdict(i["cpu_fraction_of_core"] <= 0.002)))
                    rows.append(("  requests per second, %s" % where,
                                 "%.1f" % i["requests_per_s"], "<= 10",
                                 verdict(i["requests_per_s"] <= 10)))
                    rows.append(("  key to server ms, %s: median / max of %d" % (
                        where, i["key_latency_ms"]["count"]),
                        "%.3f / %.3f" % (i["key_latency_ms"]["median"],
                                         i["key_latency_ms"]["max"]),
                        "<= 20", verdict(i["key_latency_ms"]["max"] <= 20)))

            if doing("memory"):
                print("peak memory ...", file=sys.stderr)
                builds = [("", kestrel)]
                if args.nosdl and os.path.exists(os.path.join(args.nosdl, "app", "kestrel")):
                    builds.append((" (no SDL2)",
                                   os.path.join(os.path.abspath(args.nosdl), "app", "kestrel")))
                results["memory"] = {}
                for label, binary in builds:
                    mem = memory.measure(binary)
                    results["memory"][label or "default"] = mem
                    peak = max(mem["peak_rss_kib"].values())
                    largest = mem["largest_kib"]
                    rows.append(("peak RSS headless%s, KiB (median of 3): idle / 3MB / 30MB / "
                                 "30MB on 8000x8000 / Zlib+ZRLE then 30MB" % label,
                                 " / ".join(str(v) for v in mem["peak_rss_kib"].values()), "", ""))
                    rows.append(("  peak RSS%s / 4 MiB, median (largest of any round)" % label,
                                 "%.4f (%.4f)" % (peak / 4096, largest / 4096), "< 1",
                                 verdict(largest < 4096)))
                    rows.append(("  30 MB rect / 3 MB rect; big desktop / small%s (fixed layout)"
                                 % label,
                                 "%.4f; %.4f" % (mem["ratio_30MB_over_3MB"],
                                                 mem["ratio_big_desktop_over_small"]),
                                 "1 (+-2%)",
                                 verdict(abs(mem["ratio_30MB_over_3MB"] - 1) <= 0.02 and
                                         abs(mem["ratio_big_desktop_over_small"] - 1) <= 0.02)))

            if doing("snapshot"):
                print("one snapshot from spawn, against vncsnapshot (%d rounds) ..."
                      % args.snapshot_rounds, file=sys.stderr)
                snap = snapshot_time.measure(rounds=args.snapshot_rounds)
                results["snapshot"] = snap
                for server, r in snap.items():
                    med = r["median_s"]
                    ratio = r["kestrel_over_vncsnapshot"]
                    rows.append(("--snapshot from spawn KESTREL / vncsnapshot, %s" % server,
                                 "%.3f (%.1f / %.1f ms median; KESTREL %.1f-%.1f)" % (
                                     ratio, med["kestrel"] * 1000, med["vncsnapshot"] * 1000,
                                     min(r["seconds"]["kestrel"]) * 1000,
                                     max(r["seconds"]["kestrel"]) * 1000),
                                 "<= 0.5", verdict(ratio <= 0.5)))

            if doing("latency") or doing("first"):
                with first_picture.Desktop() as desk:
                    if doing("latency"):
                        print("update latency on Xtightvnc ...", file=sys.stderr)
                        lat = latency.measure(desk, build)
                        results["latency"] = lat
                        rows.extend(latency_rows(lat, "Xtightvnc"))
                    if doing("first"):
                        print("first whole picture from Xtightvnc (%d rounds) ..." % args.rounds,
                              file=sys.stderr)
                        fp = first_picture.first_picture(desk, args.rounds)
                        im = first_picture.idle_and_memory(desk)
                        results["first_picture"] = fp
                        results["on_xtightvnc"] = im
                        med = fp["median_ms"]
                        for peer in fp["kestrel_over"]:
                            ratio = fp["kestrel_over"][peer]
                            rows.append(("first whole picture KESTREL / %s" % peer,
                                         "%.3f (%.2f / %.2f ms median; KESTREL %.2f-%.2f)" % (
                                             ratio, med["kestrel"], med[peer],
                                             min(fp["ms"]["kestrel"]), max(fp["ms"]["kestrel"])),
                                         "< 1", verdict(ratio < 1)))
                        k = im["kestrel"]
                        rows.append(("idle on Xtightvnc: CPU share; requests/s",
                                     "KESTREL %.4f; %.1f  xtightvncviewer %.5f; %.1f" % (
                                         k["cpu_fraction_of_core"], k["requests_per_s"],
                                         im["xtightvncviewer"]["cpu_fraction_of_core"],
                                         im["xtightvncviewer"]["requests_per_s"]), "", ""))
                        rows.append(("peak RSS on Xtightvnc, KESTREL / peer",
                                     "xtightvncviewer %.3f  vncsnapshot %.3f (KiB %d / %d / %d)" % (
                                         k["peak_rss_kib"] / im["xtightvncviewer"]["peak_rss_kib"],
                                         k["peak_rss_kib"] / im["vncsnapshot"]["peak_rss_kib"],
                                         k["peak_rss_kib"], im["xtightvncviewer"]["peak_rss_kib"],
                                         im["vncsnapshot"]["peak_rss_kib"]), "", ""))
            if doing("latency"):
                print("update latency on x11vnc ...", file=sys.stderr)
                with latency.X11vncDesktop() as desk:
                    lat = latency.measure(desk, build)
                results["latency_x11vnc"] = lat
                rows.extend(latency_rows(lat, "x11vnc"))
        finally:
            procs.stop_all()

    path = os.path.join(build, "bench", "results.json")
    with open(path, "w") as f:
        json.dump(results, f, indent=1)
    print(table(rows))
    print("\nall figures as JSON: " + path)


if __name__ == "__main__":
    main()
