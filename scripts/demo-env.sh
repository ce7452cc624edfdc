#!/usr/bin/env bash
# The environment the program gets in the demo: the demo cloud's addresses
# (DEMO_DIR/cloud/cloud.env, which the demo cloud writes once it serves) and
# the demo's own data and config folders (DEMO_DIR/data, DEMO_DIR/config), so
# that no real library is ever synced with a fake. run-demo.sh sources it;
# the journeys start the program through it:
#
#   scripts/demo-env.sh DEMO_DIR PROGRAM [ARGUMENTS]

demo_environment() {
    local demo="$1"
    set -a
    # shellcheck disable=SC1091
    . "$demo/cloud/cloud.env"
    set +a
    export NIVRA_DATA_DIR="$demo/data"
    export XDG_CONFIG_HOME="$demo/config"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    if [ $# -lt 2 ] || [ ! -s "$1/cloud/cloud.env" ]; then
        echo "usage: demo-env.sh DEMO_DIR PROGRAM [ARGUMENTS] (with the demo cloud serving)" >&2
        exit 2
    fi
    demo_environment "$1"
    shift
    exec "$@"
fi
