#!/bin/sh
# Kelvane_Zorv_Encoder: the transcoder the application starts. It becomes
# HandBrakeCLI (or the program HANDBRAKECLI names) in the same process, so the
# application's stop, suspend and resume signals reach the transcoder itself.
exec "${HANDBRAKECLI:-HandBrakeCLI}" "$@"
