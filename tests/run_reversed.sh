#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a QtTest program's functions last to first, so that no test can lean
# on what an earlier one left behind.
set -e
functions=$("$1" -functions | sed -n 's/()$//p' | tac)
# shellcheck disable=SC2086
exec "$1" $functions
