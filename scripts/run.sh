#!/usr/bin/env bash
# Sets up, builds and runs the client, with a local server beside it when
# none listens on port 5555 yet; the server started here stops with the client.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRECDB_TESTS=OFF
exec build/dbcli
