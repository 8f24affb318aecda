#!/usr/bin/env bash
# Fails when an #include of the program's sources runs against its layers:
#   - folders: app -> client -> net -> platform, app -> settings -> platform
#     (a folder includes only itself and the folders below it);
#   - the command-line face (app/Cli.*, app/CliRun.*) reaches the window
#     (app/Main*) only through app/ units both share;
#   - no two units (a source file's path without its extension) include each
#     other, directly or round a longer loop.
# Usage: include-layers.sh <source dir>
set -euo pipefail
cd "${1:-$(dirname "$0")/../..}"

declare -A allowed=(
    [platform]="platform"
    [net]="net platform"
    [client]="client net platform"
    [settings]="settings platform"
    [app]="app client net platform settings"
)
layers="platform net client settings app"

failed=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT

for folder in $layers; do
    for file in "$folder"/*.h "$folder"/*.cpp; do
        [ -e "$file" ] || continue
        # Quoted includes only: those name files of this tree.
        while IFS= read -r target; do
            top=${target%%/*}
            case " $layers " in
            *" $top "*) ;;
            *) continue ;; # not one of the program's folders (tests/, a library)
            esac
            case " ${allowed[$folder]} " in
            *" $top "*) ;;
            *)
                echo "$file includes $target: $folder/ may include only ${allowed[$folder]// //, }/" >&2
                failed=1
                ;;
            esac
            case "$file" in
            app/Cli.* | app/CliRun.*)
                case "$target" in
                app/Main*)
                    echo "$file includes $target: the command line reaches the window only through app/ units both share" >&2
                    failed=1
                    ;;
                esac
                ;;
            esac
            from=${file%.*}
            to=${target%.*}
            [ "$from" = "$to" ] || echo "$from $to" >>"$edges"
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    done
done

# tsort names a loop on stderr.
if ! loops=$(tsort <"$edges" 2>&1 >/dev/null) || [ -n "$loops" ]; then
    echo "units that include each other:" >&2
    echo "$loops" >&2
    failed=1
fi

if [ "$failed" -ne 0 ]; then
    exit 1
fi
echo "every include follows the layers"
