#!/usr/bin/env bash
# The include directions of src/: ui -> core -> persistence, presets, separation -> engine -> making ->
# platform. A file includes its own folder and the folders below its own; of the middle row, presets also
# reads preset files through persistence. Prints every include that runs the other way and fails on any.
#   bash scripts/check-includes.sh [SOURCE_ROOT]   (default: the src/ beside this script)
set -euo pipefail

src=${1:-$(cd "$(dirname "$0")/../src" && pwd)}

# The folders each folder may include, its own included.
declare -A allowed=(
    [ui]="ui core persistence presets separation engine making platform resources"
    [core]="core persistence presets separation engine making platform resources"
    [persistence]="persistence engine making platform"
    [presets]="presets persistence engine making platform"
    [separation]="separation engine making platform"
    [engine]="engine making platform"
    [making]="making platform"
    [platform]="platform"
    [resources]="resources"
)

status=0
while IFS= read -r line; do
    file=${line%%:*}
    rel=${file#"$src"/}
    from=${rel%%/*}
    to=$(sed -E 's|.*#include "([a-z]+)/.*|\1|' <<<"${line#*:}")
    if [ -z "${allowed[$from]+set}" ]; then
        echo "$rel: folder '$from' has no place in the include order" >&2
        status=1
    elif [[ " ${allowed[$from]} " != *" $to "* ]]; then
        echo "$rel includes $to/: $from may include only ${allowed[$from]}" >&2
        status=1
    fi
done < <(grep -rEH '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z]+/' "$src" --include='*.h' --include='*.cpp')
exit $status
