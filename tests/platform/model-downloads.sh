#!/bin/sh
# The built application fetching its models from a local model host, on a private desktop: at the
# first start onboarding names the speech model coming and its progress while English is already
# ready, and the model is used without a restart once it is in place; in the settings window,
# worked over AT-SPI, the switch turns fetching at start off, and the clean-up's model downloads
# (checked against the checksum its host states) and turns the clean-up on.
#   model-downloads.sh NELVO MAKE_WHISPER_MODEL MAKE_LLAMA_MODEL
set -eu
app=$1
make_whisper_model=$2
make_llama_model=$3
# shellcheck source=../e2e/session.sh
. "$(dirname "$0")/../e2e/session.sh"
settings() { /usr/bin/python3 "$here/tests/platform/settings.py" "$@"; }

# The host: a generated whisper model and a generated GGUF model, in a manifest of their own.
served="$run/served"
mkdir -p "$served/whisper" "$served/llm"
"$make_whisper_model" "$served/whisper/ggml-test.bin"
"$make_llama_model" "$served/llm/tidy.gguf"
sha1=$(sha1sum "$served/whisper/ggml-test.bin" | cut -d' ' -f1)
size=$(( ($(stat -c %s "$served/whisper/ggml-test.bin") + 1048575) / 1048576 ))
cat >"$run/manifest.json" <<JSON
{"speech": [{"name": "base", "file": "ggml-base.bin", "languages": ["en", "es"],
             "size": "$size MiB", "url": "whisper/ggml-test.bin", "checksumAlgorithm": "SHA1",
             "checksum": "$sha1", "note": "generated"}],
 "languageModel": {"name": "Tidy", "size": "1 MiB", "url": "llm/tidy.gguf",
                   "checksumAlgorithm": "SHA256", "licence": "MIT", "note": "generated"}}
JSON
python3 "$here/tests/tools/model-server.py" "$served" "$run/port" --state-sha256 \
    --hold "$run/go" --log "$run/requests" &
echo $! >"$run/server.pid"
trap 'kill "$(cat "$run/server.pid")" 2>/dev/null || true; cleanup' EXIT
wait_for '[ -s "$run/port" ]' 50 || fail "the model host did not start"
export NELVO_MODEL_BASE_URL="http://127.0.0.1:$(cat "$run/port")/"
export NELVO_MODEL_MANIFEST="$run/manifest.json"
models="$XDG_DATA_HOME/nelvo/models"

# 1. First start: English is ready while the model comes; onboarding says what, how large, how far.
start_nelvo
wait_for 'grep -q "speech: downloading model for en-US…" "$run/nelvo.log"' 200 ||
    fail "preparation fetched no model"
wait_for 'grep -q "controller: ready=true" "$run/nelvo.log"' 200 || fail "not ready while downloading"
grep -q "speech: ready — en-US, 16000.0Hz" "$run/nelvo.log" || fail "English was not ready at once"
line="Downloading the whisper base speech model ($size MiB) — 50%"
wait_for 'settings has "$line"' 100 || { settings dump >&2; fail "onboarding shows no progress"; }
[ ! -e "$models/ggml-base.bin" ] || fail "half a model was put where it is loaded from"
touch "$run/go"
wait_for 'grep -q "speech: en-US installed" "$run/nelvo.log"' 100 || fail "the model was not installed"
# Loaded and in use with no restart: the engine is ready again, with Spanish now.
wait_for 'grep -q "speech: ready — en-US + es-US, 16000.0Hz" "$run/nelvo.log"' 100 ||
    fail "the model was not used once it was there"
wait_for '! settings has "$line"' 50 || fail "onboarding kept the progress line"
stop_nelvo

# 2. The settings window (no tray here): fetching at start switched off, the clean-up model fetched.
printf '{"hasOnboarded":true,"cleanupEnabled":false}' >"$XDG_CONFIG_HOME/nelvo/preferences.json"
rm "$models/ggml-base.bin"
rm -f "$run/go"
start_nelvo
wait_for 'grep -q "speech: downloading model for en-US…" "$run/nelvo.log"' 200 ||
    fail "preparation fetched no model"
wait_for 'settings press Languages' 200 || { settings dump >&2; fail "no Languages pane"; }
wait_for 'settings has "Download the speech model automatically"' 50 || fail "no switch for fetching"
settings press "Download the speech model automatically" || fail "the switch could not be pressed"
wait_for 'grep -q "\"downloadModelsAutomatically\": *false" "$XDG_CONFIG_HOME/nelvo/preferences.json"' 50 ||
    fail "the switch did not turn fetching off"
settings press "Cancel" || fail "the download at start could not be cancelled"
wait_for 'grep -q "speech: download of the base model cancelled" "$run/nelvo.log"' 50 ||
    fail "cancelling left the download running"
touch "$run/go"
settings press "Download Tidy · 1 MiB · MIT" || { settings dump >&2; fail "no clean-up model to download"; }
wait_for 'grep -q "polish: the Tidy model is installed" "$run/nelvo.log"' 100 ||
    fail "the clean-up model was not installed"
wait_for 'grep -q "\"cleanupEnabled\": *true" "$XDG_CONFIG_HOME/nelvo/preferences.json"' 50 ||
    fail "the clean-up did not switch on"
[ -s "$models/language-model.gguf.sha256" ] || fail "the clean-up model's checksum was not recorded"
cmp -s "$models/language-model.gguf" "$served/llm/tidy.gguf" || fail "the clean-up model differs"
stop_nelvo

# 3. Switched off, a start fetches nothing.
requests=$(wc -l <"$run/requests")
start_nelvo
wait_for 'grep -q "controller: ready=true" "$run/nelvo.log"' 200 || fail "not ready"
grep -q "speech: automatic model download is off" "$run/nelvo.log" || fail "no line for fetching off"
sleep 1
[ "$(wc -l <"$run/requests")" -eq "$requests" ] || fail "a start with fetching off asked the host"
stop_nelvo
echo "model-downloads: ok"
