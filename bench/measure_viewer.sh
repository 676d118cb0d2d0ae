#!/usr/bin/env bash
# Times the drive viewer opening a petrol drive and a gas drive of ROWS rows
# each (default 144,000: an hour of 25 ms rows, the recorder's 44 columns)
# and painting them overlaid, RUNS times, offscreen.
# Usage: measure_viewer.sh [ROWS] [RUNS] [BENCH]
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-144000}
runs=${2:-3}
bench=${3:-build/bench/drive_viewer_open}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for fuel in petrol gas; do
  awk -v rows="$rows" -v fuel="$fuel" 'BEGIN {
    srand(fuel == "gas" ? 2 : 1)
    gas = fuel == "gas"
    h = "time_s,rpm,petrol_ms"
    for (k = 1; k <= 8; k++) h = h ",gas_ms_" k
    h = h ",lambda_v,pressure_bar,reducer_c,fuel,cylinders_on_gas,tank_v,link,base_correction"
    for (k = 1; k <= 12; k++) h = h ",map_" k * 500 "rpm"
    h = h ",change_over_rpm_item,change_over_c,min_pressure_bar,rpm_divider,rpm_pin,map_sensor,fast_change,injector_enables,injectors_on_petrol,injector_protection,tank_high_v,tank_low_v,slave_ecu"
    print h
    maps = ""; for (k = 1; k <= 12; k++) maps = maps ",32"
    for (i = 0; i < rows; i++) {
      t = i * 0.025
      p = sprintf("%.2f", 2.6 + rand())
      r = sprintf("%.3f,%d,%s", t, 2000 + 1500 * sin(t / 30), gas ? "" : p)
      for (k = 1; k <= 8; k++) r = r "," (gas && k <= 4 ? p : "")
      r = r sprintf(",%.3f,%.3f,65.00,", 0.1 + 0.8 * rand(), gas ? 1.1 + 0.1 * rand() : 0) (gas ? "gas,15" : "petrol,0") ",2.738,1,57" maps
      print r ",3,35,0.502,1,0,0,0,255,0,0,4.399,0.489,1"
    }
  }' > "$dir/$fuel.csv"
done
echo "$(wc -c < "$dir/petrol.csv") + $(wc -c < "$dir/gas.csv") bytes, $rows rows each"
for ((i = 1; i <= runs; i++)); do
  echo "run $i:"
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$bench" "$dir/petrol.csv" "$dir/gas.csv"
done
