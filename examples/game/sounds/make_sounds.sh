#!/usr/bin/env bash
# Makes the sample game's music and effects from nothing but tones (sox) and encodes them as Ogg Vorbis
# (oggenc, fixed stream serials so the files come out the same every time). The results are committed under
# content/Music and content/Sfx; run this again after changing a sound.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../content"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rate=22050
mkdir -p "$out/Music" "$out/Sfx"

# An arpeggio of plucked notes over a quiet drone, `beat` seconds a note, as one WAV.
arpeggio() {  # name beat drone notes...
    local name=$1 beat=$2 drone=$3
    shift 3
    local parts=() i=0
    for note in "$@"; do
        sox -R -q -n -r $rate -c 1 "$work/$name-$i.wav" synth "$beat" pluck "$note" gain -6
        parts+=("$work/$name-$i.wav")
        i=$((i + 1))
    done
    sox -R -q "${parts[@]}" "$work/$name-notes.wav"
    local length
    length=$(soxi -D "$work/$name-notes.wav")
    sox -R -q -n -r $rate -c 1 "$work/$name-drone.wav" synth "$length" sine "$drone" gain -18
    sox -R -q -m "$work/$name-notes.wav" "$work/$name-drone.wav" -b 16 -e signed-integer "$work/$name.wav" gain -n -3
}

arpeggio login 0.5 C3 C4 E4 G4 E4 C4 E4 G4 C5 A3 C4 E4 C4 G3 B3 D4 G4
arpeggio lobby 0.25 A2 A3 C4 E4 A4 E4 C4 A3 C4 F3 A3 C4 F4 C4 A3 F3 A3 G3 B3 D4 G4 D4 B3 G3 B3 E3 G3 B3 E4 B3 G3 E3 G3
sox -R -q -n -r $rate -c 1 -b 16 -e signed-integer "$work/click.wav" synth 0.06 sine 1800 fade 0 0.06 0.05 gain -4

oggenc -Q -q 2 -s 7001 -o "$out/Music/login.ogg" "$work/login.wav"
oggenc -Q -q 2 -s 7002 -o "$out/Music/lobby.ogg" "$work/lobby.wav"
oggenc -Q -q 2 -s 7003 -o "$out/Sfx/click.ogg" "$work/click.wav"
