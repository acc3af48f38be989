#!/usr/bin/env bash
# Makes the game's sounds with sox, tones and noise shaped by envelopes,
# and writes data/sounds.cfg, which registers them in the order of the
# game's sound numbers. Run from the source tree: bash tools/mksounds.sh
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p packages/sounds
cfg=data/sounds.cfg
{
  echo "// The game's sounds, registered in the order of the game's sound numbers."
  echo "// Written by tools/mksounds.sh."
} > "$cfg"

# name, then the sox synth arguments and effects; every sound is 11025 Hz 16-bit mono
snd() {
  local name=$1; shift
  sox -R -n -r 11025 -b 16 -c 1 "packages/sounds/$name.wav" "$@"
  echo "registersound \"$name\" 0" >> "$cfg"
}
# a short decaying tone: name seconds wave freq
tone() { snd "$1" synth "$2" "$3" "$4" fade q 0.005 "$2" "$(awk "BEGIN { print $2 * 0.8 }")" gain -6; }
# a burst of noise through a band: name seconds noise centre width
burst() { snd "$1" synth "$2" "$3" bandpass "$4" "$5" fade q 0.002 "$2" "$(awk "BEGIN { print $2 * 0.9 }")" gain -3; }

tone jump 0.15 sine 300-600
burst land 0.12 brownnoise 200 100
burst rifle 0.35 whitenoise 1500 800
burst punch 0.1 brownnoise 300 200
burst shotgun 0.4 pinknoise 700 600
burst chaingun 0.08 whitenoise 1200 700
burst rocketlaunch 0.5 pinknoise 400 300
burst explode 0.8 brownnoise 120 100
tone weaponload 0.12 square 880
tone itemammo 0.15 sine 660-990
tone itemhealth 0.2 sine 440-880
tone itemarmour 0.2 triangle 330-660
tone itemquad 0.3 square 220-880
tone itemspawn 0.25 sine 1200-600
tone teleport 0.4 sine 200-2000
tone noammo 0.1 square 150
tone quadend 0.3 square 880-220
for i in 1 2 3 4 5; do tone pain$i 0.2 sawtooth $((250 + 40 * i))-$((150 + 30 * i)); done
tone painself 0.2 sawtooth 400-200
tone die1 0.5 sawtooth 300-80
tone die2 0.5 sawtooth 260-60
burst grenadelaunch 0.3 pinknoise 500 300
burst projsplash 0.25 pinknoise 900 500
burst splashout 0.3 whitenoise 2500 2000
burst splashin 0.35 whitenoise 1800 1500
tone monsteralert1 0.4 sawtooth 120-240
tone monsteralert2 0.4 sawtooth 160-320
tone trigger 0.2 square 500-700
for i in $(seq 1 15); do tone monster$i 0.3 sawtooth $((90 + 20 * i))-$((60 + 10 * i)); done
burst bite 0.12 brownnoise 500 300
tone iceball 0.3 sine 1500-800
tone slimeball 0.3 triangle 200-120
tone jumppad 0.3 sine 200-1200
burst pistol 0.15 whitenoise 1800 900
tone basecaptured 0.5 sine 523-1046
tone baselost 0.5 sine 1046-523
tone invasion 0.8 sawtooth 80-160
tone boostgot 0.3 sine 700-1400
tone boostsoon 0.3 triangle 700
tone quadgot 0.4 square 440-1760
tone quadsoon 0.4 square 440
tone respawnpoint 0.3 sine 880-1320
tone flagpickup 0.3 triangle 600-900
tone flagdrop 0.3 triangle 900-600
tone flagreturn 0.3 sine 600-1200
tone flagscore 0.5 sine 400-1600
tone flagreset 0.3 sine 1200-400
burst lavain 0.4 brownnoise 150 120
# the chainsaw loops: steady, without a fade, so they repeat without a click
snd chainsaw synth 0.5 sawtooth 110 tremolo 30 60 gain -6
snd chainsawidle synth 0.5 sawtooth 55 tremolo 12 40 gain -9
tone hit 0.08 square 1600

n=$(grep -c '^registersound' "$cfg")
[ "$n" -eq 69 ] || { echo "made $n sounds, not 69" >&2; exit 1; }
