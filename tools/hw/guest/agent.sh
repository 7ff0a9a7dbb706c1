#!/bin/sh
# Runs each line the host sends ("ID COMMAND") as a shell command, then
# tells its status under the same ID; the commands and their state
# (background runs) live in this one shell.
# shellcheck source=tools/hw/guest/lib.sh
. /hw/lib.sh
while read -r id command; do
  eval "$command" < /dev/null
  echo "@@rc=$id $?"
done
