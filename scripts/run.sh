#!/usr/bin/env bash
# Installs what is needed, builds, makes the demo game and (once) a local
# TLS identity under build/demo, and runs the server on them in the
# foreground on 127.0.0.1 with the world state in build/demo/world.sav.
# ORV_PORT picks another port than 4433.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${ORV_SKIP_DEPS:-0}" = 1 ] || scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

demo=build/demo
mkdir -p "$demo"
build/tools/orv_demo_game "$demo/game.orv"
id="$demo/identity"
[ -f "$id/server.crt" ] && [ -f "$id/server.key" ] || scripts/make_identity.sh "$id"

port=${ORV_PORT:-4433}
echo
echo "Serving the demo game on orv://127.0.0.1:$port (players trust $id/ca.crt)."
echo "Stop the server with Ctrl+C, or from another terminal: kill -TERM $$"
echo "(it saves $demo/world.sav on the way out)."
exec build/server/orvs -f -p "$port" -b 127.0.0.1 -s "$demo/world.sav" -S 300 \
  -c "$id/server.crt" -k "$id/server.key" "$demo/game.orv"
