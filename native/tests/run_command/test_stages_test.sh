#!/usr/bin/env bash
# The test command runs every stage even when one fails, names each stage's result at the end
# and fails when any stage failed. Its tools are stand-ins on PATH that record their calls.
# Usage: test_stages_test.sh REPO_DIR
set -euo pipefail
repo=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-stages.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A checkout with the real test command and a stand-in installer.
mkdir -p "$work/repo/tools" "$work/bin"
cp "$repo/tools/test.sh" "$work/repo/tools/test.sh"
printf '#!/usr/bin/env bash\n' >"$work/repo/tools/install-deps.sh"

# Each stand-in records its arguments and fails when they match $QV_FAIL (a regex).
for tool in npm cmake ctest; do
  cat >"$work/bin/$tool" <<'SH'
#!/usr/bin/env bash
echo "$(basename "$0") $*" >>"$QV_CALLS"
[[ -n "${QV_FAIL:-}" && "$(basename "$0") $*" =~ $QV_FAIL ]] && exit 1
exit 0
SH
  chmod +x "$work/bin/$tool"
done

failures=0
# case | failing call (regex, empty: none) | exit status | calls that must be made | result lines
while IFS='|' read -r name fail want_status want_calls want_results; do
  : >"$work/calls"
  status=0
  PATH="$work/bin:$PATH" QV_CALLS="$work/calls" QV_FAIL="$fail" \
    bash "$work/repo/tools/test.sh" >"$work/out" 2>&1 </dev/null || status=$?
  problems=()
  [[ $status == "$want_status" ]] || problems+=("exit status $status, expected $want_status")
  IFS=';' read -r -a calls <<<"$want_calls"
  for call in "${calls[@]}"; do
    grep -qxE "$call" "$work/calls" || problems+=("no call /$call/")
  done
  IFS=';' read -r -a results <<<"$want_results"
  for result in "${results[@]}"; do
    grep -qxE "$result" "$work/out" || problems+=("no result line /$result/")
  done
  if ((${#problems[@]})); then
    echo "FAIL $name: ${problems[*]}"
    echo "--- calls"; cat "$work/calls"; echo "--- output"; tail -n 20 "$work/out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
done <<'CASES'
every stage passes|^$|0|npm run build;cmake --build .*;ctest .*;npm test;npm run test:browser|  page build +ok;  native build +ok;  native tests +ok;  web tests +ok;  browser tests +ok
native tests fail|^ctest|1|ctest .*;npm test;npm run test:browser|  native tests +FAILED;  web tests +ok;  browser tests +ok
page build fails|^npm run build|1|cmake --build .*;ctest .*;npm test;npm run test:browser|  page build +FAILED;  native tests +ok;  browser tests +ok
web tests fail|^npm test|1|npm run test:browser|  web tests +FAILED;  browser tests +ok
native build fails: its tests cannot run|^cmake --build|1|npm test;npm run test:browser|  native build +FAILED;  native tests +not run;  web tests +ok
CASES
exit $((failures > 0))
