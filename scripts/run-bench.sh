#!/usr/bin/env bash
# Builds the benchmarks (Release), runs them and prints one table of the figures and
# the speed targets. Exits nonzero when a target is missed. The figures are the
# medians of BENCH_REPETITIONS runs (3 unless set), interleaved in random order so a
# busy machine slows all of them alike; all of them come from one run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --parallel "$(nproc)" --target bv3n_bench

results=$(mktemp)
log=$(mktemp)
trap 'rm -f "$results" "$log"' EXIT

if ! "$build_dir/bench/bv3n_bench" --benchmark_repetitions="${BENCH_REPETITIONS:-3}" \
        --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true \
        --benchmark_out="$results" --benchmark_out_format=json > "$log" 2>&1; then
    cat "$log"
    exit 1
fi

python3 - "$results" <<'EOF'
import json
import sys

runs = json.load(open(sys.argv[1]))["benchmarks"]
median = {r["run_name"]: r for r in runs if r.get("aggregate_name", "median") == "median"}

def get(name, counter):
    if name not in median or counter not in median[name]:
        sys.exit(f"run-bench: no {counter} for {name} in the results")
    return median[name][counter]

def ns(name):
    return get(name, "per_sample") * 1e9   # time per sample, in seconds in the results

rows = []       # figure, ns per sample, x real time, ratio, target, met
failed = []

def figure(label, nsPerSample=None, realTime=None):
    rows.append([label, nsPerSample, realTime, None, "", ""])

def target(label, ratio, limit, atMost):
    met = ratio <= limit if atMost else ratio >= limit
    rows.append([label, None, None, ratio, ("<= " if atMost else ">= ") + f"{limit:g}", "yes" if met else "NO"])
    if not met:
        failed.append(label)

# Oversampler: up and down per channel and base-rate sample, on every kernel width the
# CPU runs, each next to a multiply-add floor of its own width.
paths = {"long": ("OversamplerLongPath", "OversamplerMultiplyAddLong", "192"),
         "short": ("OversamplerShortPath", "OversamplerMultiplyAddShort", "64")}
widths = [w for w in ("baseline", "avx2", "avx512") if f"OversamplerLongPath/{w}" in median]
juceDouble = ns("OversamplerJuce4xFir")
juceFloat = ns("OversamplerJuce4xFirFloat")
juce = min(juceDouble, juceFloat)

for width in widths:
    for path, (ours, floor, taps) in paths.items():
        figure(f"Oversampler4x up+down, {path} path, {width}", ns(f"{ours}/{width}"))
        figure(f"  both channels in paired calls, per channel", ns(f"{ours}Pair/{width}"))
        figure(f"  multiply-add floor, {taps} taps, {width}", ns(f"{floor}/{width}"))

figure("juce::dsp::Oversampling 4x FIR, double", juceDouble)
figure("juce::dsp::Oversampling 4x FIR, float", juceFloat)

for width in widths:
    for path, (ours, floor, taps) in paths.items():
        target(f"{path} path / multiply-add floor, {width}", ns(f"{ours}/{width}") / ns(f"{floor}/{width}"), 1.1, True)
        target(f"{path} path / faster JUCE oversampler, {width}", ns(f"{ours}/{width}") / juce, 1.0, True)

# One slot per model, 48 kHz stereo, blocks of 512.
for name in median:
    if name.startswith("Slot/"):
        figure("slot " + name[5:].replace("/", ", ").replace("character:", "character "),
               ns(name), get(name, "rtf"))

# Whole chains through the processor, on the chosen kernels and with the baseline forced.
chains = [("(a) ten serial slots, nine models", "ChainSerial"),
          ("(b) ten BV-76, all buttons, character 1", "ChainWorstCase"),
          ("(c) parallel sections of 5 and 4 branches", "ChainParallel"),
          ("(d) (a) with thresholds ramping", "ChainThresholdRamps"),
          ("(e) (a) with a model switch every 100 ms", "ChainModelSwitches")]

for kernels in ("chosen", "baseline"):
    for label, name in chains:
        figure(f"chain {label}, {kernels}", ns(f"{name}/{kernels}"), get(f"{name}/{kernels}", "rtf"))

    silence = f"ChainSilence/{kernels}/iterations:1"
    figure(f"chain (f) (a) on 10 s of signal, {kernels}",
           1e9 / (48000 * get(silence, "signal_rtf")), get(silence, "signal_rtf"))
    figure(f"chain (f) (a) on the 10 s of silence after, {kernels}",
           1e9 / (48000 * get(silence, "silence_rtf")), get(silence, "silence_rtf"))

target("chain (a) x real time, chosen", get("ChainSerial/chosen", "rtf"), 7.5, False)
target("chain (b) x real time, chosen", get("ChainWorstCase/chosen", "rtf"), 4.5, False)
target("chain (f) silence / signal, chosen", get("ChainSilence/chosen/iterations:1", "silence_cost"), 1.2, True)

# Readers of outside input, each at its input's limit beside a plain input of the same size
# ("<reader>/Plain"): a hostile shape may cost a few times the plain one, never the square.
def milliseconds(name):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[median[name].get("time_unit", "ns")]
    return get(name, "real_time") * scale

readerTables = []
for name in sorted(median):
    parts = name.split("/")
    if not (parts[0].startswith("Json") or parts[0].startswith("State")) or len(parts) < 2 or parts[1] == "Plain":
        continue
    plain = "/".join([parts[0], "Plain"] + parts[2:])
    plainMs = milliseconds(plain) if plain in median else None
    readerTables.append([name, milliseconds(name), plainMs])
    if plainMs is not None:
        target(f"reader {name} / plain", milliseconds(name) / plainMs, 10, True)

# Names that instances keep: a read beside twelve instances, each holding the most names a
# state may keep, against the same read alone.
poolRows = [("state load of the twelfth instance / the first", "NamePool/StateLoadTwelfthInstance", "NamePool/StateLoadFirstInstance"),
            ("preset scan beside twelve instances / alone", "NamePool/PresetScanBesideInstances", "NamePool/PresetScanAlone"),
            ("controller line of new names after 4,000 distinct loads / after none",
             "NamePool/LineOfNewNamesAfterManyLoads", "NamePool/LineOfNewNamesAlone")]
for label, beside, alone in poolRows:
    target(label, milliseconds(beside) / milliseconds(alone), 2, True)
    readerTables.append([beside, milliseconds(beside), milliseconds(alone)])

# Forty distinct states of long names loaded into one instance that then closes: what the
# process holds from its allocator afterwards, above what it held before, in states' names.
closed = "NamePool/LargeLoadsThenClosed/iterations:1"
target("memory held after 40 large loads and closing / one state's names",
       (get(closed, "held_after_mb") - get(closed, "held_before_mb")) / get(closed, "state_mb"), 0.25, True)

# The hash the update checker reads a downloaded package back with, on 256 MiB, beside
# sha256sum of the same file (and, for the record, the framework's SHA256 over a buffered
# stream): at most twice sha256sum's time.
hashRows = [("ours", "PackageHash/Ours/real_time"), ("sha256sum", "PackageHash/Sha256sum/real_time"),
            ("juce::SHA256, buffered stream", "PackageHash/JuceBufferedStream/real_time")]
target("package hash of 256 MiB / sha256sum", milliseconds(hashRows[0][1]) / milliseconds(hashRows[1][1]), 2, True)

def cell(value, digits):
    return "" if value is None else f"{value:.{digits}f}"

header = ["figure", "ns/sample", "x real time", "ratio", "target", "met"]
table = [header] + [[r[0], cell(r[1], 1), cell(r[2], 1), cell(r[3], 2), r[4], r[5]] for r in rows]
widths = [max(len(line[c]) for line in table) for c in range(len(header))]

for i, line in enumerate(table):
    print("  ".join(line[c].ljust(widths[c]) if c == 0 else line[c].rjust(widths[c]) for c in range(len(header))))
    if i == 0:
        print("  ".join("-" * w for w in widths))

if readerTables:
    print("\nreaders, ms per read, and a plain input of the same size (or the same read alone)")
    for label, ms, plainMs in readerTables:
        print(f"  {label}: {ms:.2f}" + ("" if plainMs is None else f" (plain {plainMs:.2f})"))

print("\n40 loads of large states into one instance, then closed, MB (held from the allocator; resident)")
print(f"  before: {get(closed, 'held_before_mb'):.1f}; {get(closed, 'resident_before_mb'):.1f}")
print(f"  after: {get(closed, 'held_after_mb'):.1f}; {get(closed, 'resident_after_mb'):.1f}")
print(f"  one state: {get(closed, 'state_mb'):.1f}")

print("\npackage hash of 256 MiB, ms")
for label, name in hashRows:
    print(f"  {label}: {milliseconds(name):.0f}")

if failed:
    print(f"\n{len(failed)} target(s) missed: " + "; ".join(failed))
    sys.exit(1)

print("\nall targets met")
EOF
