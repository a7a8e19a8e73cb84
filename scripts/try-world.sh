#!/usr/bin/env bash
# Starts a world to try the program in, on loopback: a Dovecot IMAP server
# with source mailboxes and a stand-in Exchange server with destination
# mailboxes, and prints the command that starts the program against it.
# Ctrl-C stops the world. Builds first (the program and the world only, not
# the tests; into build/ or $BUILD_DIR) unless --no-build is given.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
if [ "${1:-}" != "--no-build" ]; then
    scripts/build.sh fenwarp try_world
fi
exec "$build/bin/try_world" "$build/bin/fenwarp"
