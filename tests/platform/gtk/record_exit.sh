#!/usr/bin/env bash
# Started by WebKitWebDriver in place of the app: runs the app, writes its process id to
# $DAON_TEST_PID_FILE and its exit status to $DAON_TEST_STATUS_FILE, so the test can see how the
# app it did not start itself ended.
"$@" &
app=$!
echo "$app" >"$DAON_TEST_PID_FILE"
trap 'kill -TERM "$app" 2>/dev/null' TERM INT
wait "$app"
status=$?
while kill -0 "$app" 2>/dev/null; do
  wait "$app"
  status=$?
done
echo "$status" >"$DAON_TEST_STATUS_FILE.tmp"
mv "$DAON_TEST_STATUS_FILE.tmp" "$DAON_TEST_STATUS_FILE"
exit "$status"
