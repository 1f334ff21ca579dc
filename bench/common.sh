# Pieces shared by the benchmark scripts (sourced): timing arithmetic and the
# Wine prefix of a build. Expects $root and $build to be set.
now() { date +%s%N; }
# Milliseconds from the first to the second time in nanoseconds; a over b.
ms() { awk -v ns=$(($2 - $1)) 'BEGIN { printf "%.1f", ns / 1000000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

wine_run=("$root/scripts/wine-run" --prefix "$build/wineprefix")
# The Windows form of a path on this machine.
winpath() { "${wine_run[@]}" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
