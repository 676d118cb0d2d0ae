#!/usr/bin/env bash
# Times `pellamor-cli plot` (and `adapt`, once) on a recording CSV of ROWS rows (default a
# million, about 150 MB: 25 ms rows, half on petrol and half on gas, the
# recorder's 44 columns), RUNS times. Usage: measure_plot.sh [ROWS] [RUNS] [CLI]
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
runs=${2:-3}
cli=${3:-build/cli/pellamor-cli}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
awk -v rows="$rows" 'BEGIN {
  srand(1)
  h = "time_s,rpm,petrol_ms"
  for (k = 1; k <= 8; k++) h = h ",gas_ms_" k
  h = h ",lambda_v,pressure_bar,reducer_c,fuel,cylinders_on_gas,tank_v,link,base_correction"
  for (k = 1; k <= 12; k++) h = h ",map_" k * 500 "rpm"
  h = h ",change_over_rpm_item,change_over_c,min_pressure_bar,rpm_divider,rpm_pin,map_sensor,fast_change,injector_enables,injectors_on_petrol,injector_protection,tank_high_v,tank_low_v,slave_ecu"
  print h
  maps = ""; for (k = 1; k <= 12; k++) maps = maps ",32"
  for (i = 0; i < rows; i++) {
    t = i * 0.025; gas = int(i / 20000) % 2
    p = sprintf("%.2f", 2.6 + rand())
    r = sprintf("%.3f,%d,%s", t, 2000 + 1500 * sin(t / 30), gas ? "" : p)
    for (k = 1; k <= 8; k++) r = r "," (gas ? p : "")
    r = r ",0.450,1.600,65.00," (gas ? "gas,15" : "petrol,0") ",2.738,1,57" maps
    print r ",3,35,0.502,1,0,0,0,255,0,0,4.399,0.489,1"
  }
}' > "$dir/drive.csv"
echo "$(wc -c < "$dir/drive.csv") bytes, $rows rows"
for ((i = 1; i <= runs; i++)); do
  /usr/bin/time -f "plot: %e s, %M KB peak" "$cli" plot "$dir/drive.csv" --out "$dir/drive.png" 2>&1 | grep '^plot:'
done
/usr/bin/time -f "adapt: %e s, %M KB peak" "$cli" adapt "$dir/drive.csv" 2>&1 >/dev/null | grep '^adapt:'
