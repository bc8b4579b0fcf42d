#!/usr/bin/env bash
# Times listing the whole catalogue with curl, page by page (250 per page, by name, gzip), against
# the sandbox program seeded with N products. Usage: bench/sandbox/list_with_curl.sh [N...]
set -euo pipefail
cd "$(dirname "$0")/../.."
sandbox=build/sandbox/sandbox
[[ -x $sandbox ]] || { echo "build the sandbox first" >&2; exit 1; }
work=$(mktemp -d)
pid=
cleanup() { [[ -n $pid ]] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(20000 100000)
for n in "${sizes[@]}"; do
    {
        "$sandbox" --db "$work/s$n.sqlite" --port 0 --no-admin --extra-products $((n - 80)) \
            >"$work/log" 2>&1 &
        pid=$!
        url=
        for _ in $(seq 1 600); do
            url=$(sed -n 's/^TarvoPOS sandbox listening on //p' "$work/log")
            [[ -n $url ]] && break
            sleep 0.1
        done
        token=$(curl -s "${url}api/v1/auth/login" -H 'Content-Type: application/json' \
            -d '{"email":"demo@tarvopos.cl","password":"tarvo1234"}' |
            sed -n 's/.*"token":"\([0-9a-f]*\)".*/\1/p')
        pages=$(( (n + 249) / 250 ))
        for round in first again; do
            start=$(date +%s.%N)
            curl -s --compressed -H "Authorization: Bearer $token" \
                "${url}api/v1/products?page=[1-$pages]&per_page=250&sort=name&direction=asc" \
                -o "$work/page_#1.json"
            end=$(date +%s.%N)
            listed=$(cat "$work"/page_*.json | grep -o '"id":[0-9]*,"name"' | wc -l)
            printf 'curl: %d products in %d pages (%s listing): %s ms\n' "$listed" "$pages" \
                "$round" "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", (e - s) * 1000 }')"
            rm -f "$work"/page_*.json
        done
        kill "$pid"
        wait "$pid" 2>/dev/null || true
        pid=
    }
done
