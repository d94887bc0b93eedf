#!/usr/bin/env bash
# Stands in for pkexec, which needs a desktop session's authentication agent: records its
# arguments, then runs them with the caller's own rights, or refuses when asked to.
set -u
log=${DAON_FAKE_RUNNER_LOG:?}
printf '%s\0' "$@" >"$log"
if [[ ${DAON_FAKE_RUNNER_REFUSE:-} == 1 ]]; then
  exit 126
fi
exec "$@"
