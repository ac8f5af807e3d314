#!/usr/bin/env bash
# Usage: reruns.sh start|report LOG
# The tests that a whole CTest run reran on Wine trouble (rerun-on-wine-trouble.sh adds a line
# "<test>\t<cause>\t<what happened>" to LOG for each). "start" empties LOG before the run's first
# Wine test; "report", after its last, says how many tests were rerun, which and why, and fails
# when there was more than one: a rerun is for a rare failure of Wine's, and one on every run, or
# several in a run, is a fault to find (docs/reliable-tests.md).
set -euo pipefail

action=$1 log=$2
case $action in
  start)
    : >"$log"
    ;;
  report)
    reruns=0
    [ -f "$log" ] && reruns=$(wc -l <"$log")
    echo "reruns=$reruns: tests this run reran on Wine trouble"
    if [ "$reruns" -gt 0 ]; then
      while IFS=$'\t' read -r test cause detail; do
        echo "  $test ($cause): $detail"
      done <"$log"
    fi
    if [ "$reruns" -gt 1 ]; then
      echo "more than one rerun in a run: find what makes Wine fail this often"
      exit 1
    fi
    ;;
  *)
    echo "usage: reruns.sh start|report LOG" >&2
    exit 2
    ;;
esac
