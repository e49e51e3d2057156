# Sourced by the shell tests: their one way to wait.
# within SECONDS COMMAND...: runs COMMAND every 0.2 s until it succeeds; fails once SECONDS have passed.
# A test waits for a condition, never for a fixed time; a check that something did not happen first
# waits for an event that comes after the moment in question.
within() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}
# within_ms MILLISECONDS COMMAND...: as within, for a time shorter than the shell's whole seconds tell.
within_ms() {
    local deadline=$((${EPOCHREALTIME/./} / 1000 + $1))
    shift
    until "$@"; do
        [ $((${EPOCHREALTIME/./} / 1000)) -lt "$deadline" ] || return 1
        sleep 0.05
    done
}
