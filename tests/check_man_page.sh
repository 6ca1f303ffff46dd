#!/bin/sh
# The manual page as groff, man and the man index read it: not one warning,
# and a NAME line lexgrog can parse. Usage: check_man_page.sh kestrel.1
set -eu
page=$1
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
LC_ALL=C.UTF-8 groff -ww -z -man -Tutf8 "$page" 2>"$out" || status=1
# As lintian runs it: every warning man and its preprocessors have.
LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" \
  2>>"$out" >/dev/null || status=1
if [ -s "$out" ]; then
  echo "warnings from groff or man:"; cat "$out"; status=1
fi
lexgrog "$page" || status=1
exit $status
