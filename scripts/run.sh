#!/usr/bin/env bash
# Installs what is needed, builds, makes the demo game under build/demo and
# starts the player orvp on it. With --server it runs the server on the demo
# game instead, in the foreground on 127.0.0.1 (ORV_PORT picks another port
# than 4433), with a local TLS identity made once under build/demo and the
# world state in build/demo/world.sav.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${ORV_SKIP_DEPS:-0}" = 1 ] || scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

demo=build/demo
mkdir -p "$demo"
build/tools/orv_demo_game "$demo/game.orv"

if [ "${1:-}" != --server ]; then
  exec build/player/app/orvp "$demo/game.orv"
fi

id="$demo/identity"
[ -f "$id/server.crt" ] && [ -f "$id/server.key" ] || scripts/make_identity.sh "$id"
port=${ORV_PORT:-4433}
echo
echo "Serving the demo game on orv://127.0.0.1:$port (players trust $id/ca.crt)."
echo "Stop the server with Ctrl+C, or from another terminal: kill -TERM $$"
echo "(it saves $demo/world.sav on the way out)."
exec build/server/orvs -f -p "$port" -b 127.0.0.1 -s "$demo/world.sav" -S 300 \
  -c "$id/server.crt" -k "$id/server.key" "$demo/game.orv"
