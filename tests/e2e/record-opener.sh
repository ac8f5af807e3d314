#!/bin/bash
# Stands in for the desktop's opener of web addresses (xdg-open), which Wine's winebrowser runs
# for url.dll's FileProtocolHandler. default_handler_test.cpp copies it as "xdg-open" into a
# folder that is all the Linux PATH of the Wine processes holds. It opens nothing: each call
# appends one line to "<its own path>.calls", "call" followed by a tab and each argument, escaped
# as the stand-ins' records are ("%", tab, line feed and carriage return as "%25", "%09", "%0A",
# "%0D"), so that one call is always exactly one line, whatever its arguments hold.
line=call
for arg in "$@"; do
  arg=${arg//[%]/%25}
  arg=${arg//$'\t'/%09}
  arg=${arg//$'\n'/%0A}
  arg=${arg//$'\r'/%0D}
  line+=$'\t'$arg
done
# One write of one line to a file opened for appending: calls side by side stay whole.
printf '%s\n' "$line" >>"$0.calls"
