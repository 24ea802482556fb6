#!/usr/bin/env bash
# The include directions of src/: ui -> core -> persistence, presets, separation -> engine -> making ->
# platform. A file includes its own folder and the folders below its own; of the middle row, presets also
# reads preset files through persistence. Prints every include that runs the other way and fails on any.
#   bash scripts/check-includes.sh [SOURCE_ROOT]   (default: the src/ beside this script)
set -euo pipefail

src=${1:-$(cd "$(dirname "$0")/../src" && pwd)}

# The folders each folder may include, its own included.
rules='
ui: ui core persistence presets separation engine making platform resources
core: core persistence presets separation engine making platform resources
persistence: persistence engine making platform
presets: presets persistence engine making platform
separation: separation engine making platform
engine: engine making platform
making: making platform
platform: platform
resources: resources
'

cd "$src"
grep -rEH '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z]+/' . --include='*.h' --include='*.cpp' |
    awk -v rules="$rules" '
        BEGIN {
            n = split(rules, lines, "\n")
            for (i = 1; i <= n; i++)
                if (split(lines[i], words, " ") > 1) {
                    from = substr(words[1], 1, length(words[1]) - 1)
                    allowed[from] = substr(lines[i], length(words[1]) + 2)
                    for (j = 2; j in words; j++)
                        ok[from, words[j]] = 1
                }
        }
        {
            file = substr($0, 3, index($0, ":") - 3)
            split(file, parts, "/")
            line = substr($0, index($0, "\"") + 1)
            to = substr(line, 1, index(line, "/") - 1)
            if (!(parts[1] in allowed)) {
                print file ": folder " parts[1] " has no place in the include order" > "/dev/stderr"
                bad = 1
            } else if (!((parts[1], to) in ok)) {
                print file " includes " to "/: " parts[1] " may include only " allowed[parts[1]] > "/dev/stderr"
                bad = 1
            }
        }
        END { exit bad }'
