#!/usr/bin/env bash
# Runs the HTTP benchmark and wrk against one local nginx answering a fixed
# chat completion, and prints throughput and client CPU per request for both.
# By hand only: needs `apt-get install nginx wrk` and the bench preset build
# (cmake --preset bench && cmake --build --preset bench -j8).
#   bench/http_vs_wrk.sh [DURATION_SECONDS] [more benchmark flags]
# BENCH_FILTER picks the runs (default: every BM_Http* one).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
DUR=${1:-10}
DIR=$(mktemp -d /tmp/drova-bench-XXXX)
trap 'nginx -c "$DIR/nginx.conf" -p "$DIR/" -s stop 2>/dev/null || true; rm -rf "$DIR"' EXIT

/usr/bin/python3 - "$DIR" <<'PY'
import json, sys, trustme
d = sys.argv[1]
ca = trustme.CA(); cert = ca.issue_cert("127.0.0.1", "localhost")
ca.cert_pem.write_to_path(d + "/ca.pem")
cert.private_key_pem.write_to_path(d + "/key.pem")
cert.cert_chain_pems[0].write_to_path(d + "/cert.pem")
body = json.dumps({"id": "chatcmpl-bench", "object": "chat.completion", "created": 1700000000, "model": "gpt-4o",
                   "choices": [{"index": 0, "message": {"role": "assistant", "content": "Hello from the bench server."},
                                "logprobs": None, "finish_reason": "stop"}],
                   "usage": {"prompt_tokens": 9, "completion_tokens": 6, "total_tokens": 15},
                   "system_fingerprint": "fp_bench"})
open(d + "/nginx.conf", "w").write("""
worker_processes 4;
worker_rlimit_nofile 20000;
pid %(d)s/nginx.pid;
error_log %(d)s/error.log warn;
events { worker_connections 30000; multi_accept on; }
http {
  access_log off;
  keepalive_requests 1000000;
  keepalive_timeout 120s;
  http2_max_concurrent_streams 1024;
  server {
    listen 127.0.0.1:18080 backlog=16384;
    listen 127.0.0.1:18443 ssl http2 backlog=16384;
    ssl_certificate %(d)s/cert.pem;
    ssl_certificate_key %(d)s/key.pem;
    location = /v1/chat/completions { default_type application/json; return 200 '%(body)s'; }
  }
}
""" % {"d": d, "body": body})
open(d + "/post.lua", "w").write(
    'wrk.method = "POST"\nwrk.headers["Content-Type"] = "application/json"\n'
    'wrk.headers["Authorization"] = "Bearer sk-bench"\n'
    'wrk.body = \'{"model":"gpt-4o","messages":[{"role":"user","content":"Say hello."}],"stream":false}\'\n')
PY
ulimit -n "$(ulimit -Hn)"
nginx -c "$DIR/nginx.conf" -p "$DIR/"
sleep 0.5

echo "== wrk (HTTP/1.1 keep-alive), ${DUR}s per concurrency"
for c in 1 64 1024; do
  t=$(( c < 4 ? 1 : 4 ))
  /usr/bin/python3 - "$c" "$t" "$DUR" "$DIR" <<'PY'
import re, resource, subprocess, sys
c, t, dur, d = sys.argv[1:]
out = subprocess.run(["wrk", "-t", t, "-c", c, "-d", dur + "s", "-s", d + "/post.lua",
                      "http://127.0.0.1:18080/v1/chat/completions"], capture_output=True, text=True).stdout
ru = resource.getrusage(resource.RUSAGE_CHILDREN)
m = re.search(r"(\d+) requests in", out)
n = int(m.group(1))
cpu = ru.ru_utime + ru.ru_stime
errs = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
print("wrk c=%-5s req/s=%9.0f cpu_us_per_req=%6.2f%s" % (c, n / float(dur), cpu / n * 1e6,
      "  non-2xx=" + errs.group(1) if errs else ""))
PY
done

echo "== drova (one HttpClient)"
DROVA_BENCH_HTTP_URL=http://127.0.0.1:18080/v1/chat/completions \
DROVA_BENCH_HTTPS_URL=https://127.0.0.1:18443/v1/chat/completions \
DROVA_BENCH_CA=$DIR/ca.pem \
  "$ROOT/build/bench/bench/drova_bench" --benchmark_filter="${BENCH_FILTER:-BM_Http}" "${@:2}"
