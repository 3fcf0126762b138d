#!/usr/bin/env bash
# Holds src/install to the room table in ARCHITECTURE.md ("The install's rooms"): every file of a
# room includes only its own room and what its row's last column names. The table is read from the
# document itself, so the document and the code cannot drift apart unnoticed.
#
# A row's first column names its members in backticks: a folder (`index/`), `install/` for the top
# folder, or files of the top folder (`install.h`), which then belong to that row rather than to
# `install/`. Its last column names, in backticks, what the row may use: a layer (`core`, `net`), a
# row by one of its members, or a single file (`site/disk_space.h`).
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A row_of  # member -> the row's first member
declare -A uses    # the row's first member -> what it may use, one a line
rows=0
while IFS= read -r line; do
  [[ $line == '| `'* ]] || continue
  IFS='|' read -r _ members _ allowed _ <<<"$line"
  first=""
  while IFS= read -r member; do
    [[ -n $member ]] || continue
    first=${first:-$member}
    row_of[$member]=$first
  done < <(grep -o '`[^`]*`' <<<"$members" | tr -d '`')
  uses[$first]=$(grep -o '`[^`]*`' <<<"$allowed" | tr -d '`')
  rows=$((rows + 1))
done < <(sed -n "/^## The install's rooms/,/^## /p" ARCHITECTURE.md)
if ((rows == 0)); then
  echo "check-rooms: no room table found in ARCHITECTURE.md" >&2
  exit 1
fi

# The row of a path inside src/install ("index/delta_update.h", "install.cpp"); "" when none.
row_of_path() {
  local path=$1
  if [[ $path == */* ]]; then
    echo "${row_of[${path%%/*}/]:-}"
  else
    echo "${row_of[$path]:-${row_of[install/]:-}}"
  fi
}

failed=0
shopt -s globstar nullglob
for file in src/install/**/*.h src/install/**/*.cpp; do
  own=${file#src/install/}
  row=$(row_of_path "$own")
  if [[ -z $row ]]; then
    echo "check-rooms: $file lies in no room of the table" >&2
    failed=1
    continue
  fi
  while IFS= read -r included; do
    if [[ $included == install/* ]]; then
      target=${included#install/}
      target_row=$(row_of_path "$target")
      [[ $target_row == "$row" ]] && continue
    else
      target=$included
      target_row=${included%%/*}
    fi
    allowed=0
    [[ -n $target_row ]] || target_row="(no room)"
    while IFS= read -r use; do
      [[ -n $use ]] || continue
      if [[ $use == "$target" || $use == "$target_row" || ${row_of[$use]:-} == "$target_row" ]]; then
        allowed=1
        break
      fi
    done <<<"${uses[$row]}"
    if ((!allowed)); then
      echo "check-rooms: $file includes $included, which the row of \`$row\` does not list" >&2
      failed=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done
if ((failed)); then
  echo "check-rooms: the includes above break the room table in ARCHITECTURE.md; change the code or the table" >&2
  exit 1
fi
echo "check-rooms: every include in src/install stays inside its room's row"
