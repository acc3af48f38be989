#!/usr/bin/env bash
# Writes data/keymap.cfg: a name for every key code of SDL 1.2 (from the SDL
# header on this machine) and for the mouse buttons, which arrive as negative
# codes. Run from the source tree: bash tools/mkkeymap.sh
set -euo pipefail
cd "$(dirname "$0")/.."
header=${SDL_KEYSYM_H:-/usr/include/SDL/SDL_keysym.h}
{
  echo "// Key names for bind, specbind and editbind; made by tools/mkkeymap.sh, regenerate instead of editing."
  echo
  for b in 1 2 3 4 5 6 7 8; do echo "keymap -$b MOUSE$b"; done
  sed -nE 's/^\s*SDLK_(\w+)\s*=\s*([0-9]+),.*/\2 \1/p' "$header" |
    grep -vE ' (UNKNOWN|FIRST|LAST)$' |
    awk '{ name = toupper($2); if(!seen[$1]++) printf "keymap %d %s\n", $1, name }'
} >data/keymap.cfg
