#!/bin/sh
# Stands in for a suite whose Python is missing on this machine: prints why, loudly,
# and skips (exit 77), except in CI, where a suite that cannot run is a failure.
echo '**********************************************************************'
echo "$1"
echo '**********************************************************************'
if [ "$CI" = true ]; then exit 1; fi
exit 77
