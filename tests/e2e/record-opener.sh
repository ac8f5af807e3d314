#!/bin/bash
# Stands in for the desktop's opener of web addresses (xdg-open), which Wine's winebrowser runs
# for url.dll's FileProtocolHandler. default_handler_test.cpp copies it as "xdg-open" into a
# folder that is all the Linux PATH of the Wine processes holds. It opens nothing: each call
# appends a record to "<its own path>.calls" in the stand-ins' format (tests/tools/field_escape.h):
# "begin", an "arg<TAB>value" line for each argument, with "%", tab, line feed and carriage return
# written "%25", "%09", "%0A", "%0D", and "end".
set -euo pipefail
record=begin$'\n'
for arg in "$@"; do
  arg=${arg//[%]/%25}
  arg=${arg//$'\t'/%09}
  arg=${arg//$'\n'/%0A}
  arg=${arg//$'\r'/%0D}
  record+=arg$'\t'$arg$'\n'
done
# One write of the whole record to a file opened for appending: calls side by side stay whole.
printf '%send\n' "$record" >>"$0.calls"
