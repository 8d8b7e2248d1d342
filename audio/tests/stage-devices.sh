#!/bin/sh
# load|unload <session folder>
#
# Sinks and sources of the test session's PulseAudio named to stage the
# device lists' special cases: a headset in capitals, a modem, a recording
# driver, two devices of one name, a microphone whose name ends in blanks;
# and a device of the maker whose cards
# are opened at the call's own rate. Wine lists a sink as an output and its
# monitor as an input ("Monitor of ..."). Loaded only while the list tests
# run, so no other test sees them.
set -u
cmd=$1 dir=$2
export PULSE_SERVER="unix:$dir/pulse/native"
ids="$dir/pulse/staged-modules"

sink() {  # name description
  pactl load-module module-null-sink sink_name="$1" "sink_properties='device.description=\"$2\"'" >>"$ids"
}

source() {  # name description
  pactl load-module module-null-source source_name="$1" "description='$2'" >>"$ids"
}

case "$cmd" in
load)
  : >"$ids"
  sink brivora_stage_headset "USB HEADSET Phones" &&
    sink brivora_stage_modem "Fax Modem Line" &&
    sink brivora_stage_recorder "TotalRecorder Virtual" &&
    sink brivora_stage_twin1 "Twin Speaker" &&
    sink brivora_stage_twin2 "Twin Speaker" &&
    sink brivora_stage_ess "ESS 1969 Sound" &&
    source brivora_stage_ess_in "ESS 1969 Input" &&
    source brivora_stage_tail "Blank Tail Mic   " || exit 1 ;;
unload)
  [ -f "$ids" ] || exit 0
  while read -r id; do pactl unload-module "$id"; done <"$ids"
  rm -f "$ids" ;;
*)
  echo "usage: $0 load|unload dir" >&2; exit 2 ;;
esac
