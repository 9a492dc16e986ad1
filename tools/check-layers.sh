#!/usr/bin/env bash
# Fails when an #include in src/ runs the wrong way between the layers:
#
#   base/  <-  settings/, decoder/, store/  <-  pages/, admin/  <-  request/  <-  main.cpp
#
# Each folder may include itself and the folders listed for it below, and
# nothing else of src/ (the store reads the settings record; the
# administrator's pages use the visitor's page parts; board-tool, in tool/,
# sits on the store). Run by ctest as layers.includes; usage:
#
#   bash tools/check-layers.sh [SOURCE_DIR]
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/.." && pwd)}/src

declare -A allowed=(
  [base]=""
  [settings]="base"
  [decoder]="base"
  [store]="base settings"
  [pages]="base settings decoder store"
  [admin]="base settings decoder store pages"
  [request]="base settings decoder store pages admin"
  [tool]="base settings store"
)
folders=" ${!allowed[*]} "

bad=0
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  target=$(sed -E 's/^[^"]*"([^"]*)".*/\1/' <<<"${rest#*:}")
  rel=${file#"$src"/}
  from=${rel%%/*}
  [ "$from" = "$rel" ] && continue        # main.cpp: the top may include anything
  to=${target%%/*}
  [ "$to" = "$target" ] && continue       # a file of the same folder, by its own name
  case "$folders" in *" $to "*) ;; *) continue ;; esac   # not a folder of src/
  [ "$to" = "$from" ] && continue
  case " ${allowed[$from]-} " in
    *" $to "*) ;;
    *)
      echo "src/$rel:$line: $from/ includes $target, which runs against the layers" >&2
      bad=1
      ;;
  esac
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src" --include='*.cpp' --include='*.hpp' --include='*.h')

for dir in "$src"/*/; do
  name=$(basename "$dir")
  if [ -z "${allowed[$name]+set}" ]; then
    echo "src/$name/: a folder that tools/check-layers.sh does not place in a layer" >&2
    bad=1
  fi
done
exit "$bad"
