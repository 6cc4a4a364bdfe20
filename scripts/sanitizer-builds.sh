# Sourced by scripts/sanitize and scripts/soak: the sanitizer build folders, how they are
# configured, the options each run gets, and a private X server for tests that need one.
# Expects $root (the checkout) to be set.

export CCACHE_BASEDIR="$root"
# Objects with line tables may come from another checkout's cache too.
export CCACHE_NOHASHDIR=1

# configure_sanitizer_build FOLDER SANITIZERS (such as address,undefined or thread)
configure_sanitizer_build() {
    cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" \
        -DTV16_BUILD_BENCHMARKS=OFF -DTV16_SANITIZE="$2" >/dev/null
}

# For the runs, after the build (programs the build itself runs keep the sanitizers' defaults):
# any report ends the program that made it.
use_sanitizer_options() {
    local suppressions="$root/tests/hardening/sanitizers"
    export ASAN_OPTIONS="abort_on_error=1:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1"
    export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp"
}

# Points DISPLAY at a private X server when there is none; the server ends with the script
# (the caller's EXIT trap must call stop_private_display).
xvfb_pid=""
start_private_display() {
    if [ -z "${DISPLAY:-}" ]; then
        local display=":$((90 + RANDOM % 100))"
        Xvfb "$display" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        export DISPLAY="$display"
        sleep 1
    fi
}
stop_private_display() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
    fi
}
