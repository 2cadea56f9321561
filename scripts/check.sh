#!/usr/bin/env bash
# The checks that CI runs after the tests, each in a build folder of its own:
#
#   asan    every test built with AddressSanitizer and UndefinedBehaviorSanitizer,
#           and run                                              (build-asan/)
#   tsan    the tests of the threaded parts (hashing pipeline, walk, fingerprint
#           cache, search run and session) under ThreadSanitizer (build-tsan/)
#   werror  the program, pairsift-cli, the tests and the benchmarks built with
#           warnings as errors                                   (build-werror/)
#   package the Debian package made from that build (scripts/package.sh),
#           unpacked into a temporary folder, its programs run there, and
#           lintian on it
#   format  every C++ source under src/, tests/ and bench/ as clang-format 14
#           formats it
#
# Usage: scripts/check.sh [STAGE...]    with no STAGE, all five in this order.
# Stops at the first stage that fails, names it, and exits with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

all_stages=(asan tsan werror package format)

# The tests that run threads of their own: the hashing pipeline's workers, the
# walk that feeds it, the cache's loader and commit threads, the run that ties
# them together, the session's worker thread, and the threads that read many
# files' status at once for the keep rules and the figures.
tsan_tests=(tst_orderedhashpipeline tst_folderscan tst_fingerprintcache tst_searchrun
            tst_searchsession tst_keeprule tst_duplicatelistmodel tst_cleanupwalk)

usage() {
    sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"
}

# The sanitizer builds keep asserts on and optimise lightly: -O1 keeps the
# instrumented tests quick, and line tables (-g1) are all a report's stack
# needs, at a fraction of the compile time of full debug information.
sanitizer_build_flags=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1")

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

configure() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@"
}

stage_asan() {
    configure build-asan "${sanitizer_build_flags[@]}" \
        -DPAIRSIFT_SANITIZE=address,undefined -DPAIRSIFT_BUILD_BENCH=OFF
    cmake --build build-asan
    # Stop at the first fault and report leaks: a test passes only when the
    # sanitizers found nothing. The options reach the programs the tests start
    # (pairsift-cli, the data folder probe) through the environment.
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
}

stage_tsan() {
    configure build-tsan "${sanitizer_build_flags[@]}" \
        -DPAIRSIFT_SANITIZE=thread -DPAIRSIFT_BUILD_BENCH=OFF
    cmake --build build-tsan --target "${tsan_tests[@]}"
    local pattern
    pattern="^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
    # ignore_noninstrumented_modules=1: what Qt, GLib, SQLite and OpenSSL do
    # inside themselves is not checked; built without ThreadSanitizer, their
    # locks and atomics are invisible to it, so every buffer they allocate on
    # one thread and free on another would read as a race.
    # die_after_fork=0: QProcess forks the test, which has threads (QtTest's
    # watchdog), to run mount and umount; the runtime refuses a thread started
    # in such a child unless told otherwise.
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:die_after_fork=0:suppressions=$root/scripts/tsan.supp" \
        ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" -R "$pattern"
}

stage_werror() {
    # The flags of the build that gets installed (README: Installing) and
    # packaged (scripts/package.sh), so the package stage reuses it; the tests
    # and benchmarks in, whatever a package made in this folder left.
    configure build-werror -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
        -DPAIRSIFT_WERROR=ON -DPAIRSIFT_BUILD_TESTS=ON -DPAIRSIFT_BUILD_BENCH=ON
    cmake --build build-werror
}

stage_package() {
    # Once the werror stage has run, this builds nothing.
    stage_werror
    local package
    package=$(scripts/package.sh build-werror | tail -n 1)
    echo "package: $package"
    local scratch
    scratch=$(mktemp -d)
    # The stage runs in a subshell of its own, which this trap outlives.
    trap "rm -rf '$scratch'" EXIT
    local root=$scratch/root bin=$scratch/root/usr/bin
    dpkg-deb -x "$package" "$root"

    # The programs run from where they were unpacked, without a display and
    # without writing anywhere else.
    export XDG_CACHE_HOME=$scratch/cache XDG_CONFIG_HOME=$scratch/config
    env -u DISPLAY -u WAYLAND_DISPLAY "$bin/pairsift" --version
    "$bin/pairsift-cli" --version
    # They find their data files in the unpacked tree, as the data folder
    # probe of the tests (src/core's rule, in a program of its own) shows.
    cp build-werror/tests/pairsift_datafolderprobe "$bin/"
    local found
    found=$("$bin/pairsift_datafolderprobe")
    if [ "$found" != "$(realpath "$root/usr/share/pairsift")" ] ||
        [ ! -f "$found/Languages/LanguageCodes.csv" ]; then
        echo "the unpacked programs look for their data files in '$found'" >&2
        return 1
    fi
    rm "$bin/pairsift_datafolderprobe"
    # A small search: one group of two.
    mkdir -p "$scratch/tree/a" "$scratch/tree/b"
    printf 'same' >"$scratch/tree/a/one"
    printf 'same' >"$scratch/tree/b/two"
    printf 'other' >"$scratch/tree/b/three"
    local listing expected
    listing=$("$bin/pairsift-cli" --quiet "$scratch/tree" | sort)
    expected=$(printf '\n%s\n%s\n' "$scratch/tree/a/one" "$scratch/tree/b/two")
    if [ "$listing" != "$expected" ]; then
        printf 'the unpacked pairsift-cli found:\n%s\n' "$listing" >&2
        return 1
    fi
    echo "the unpacked programs ran and found their data files"

    lintian --fail-on error "$package"
}

stage_format() {
    local formatter=
    for candidate in clang-format-14 clang-format; do
        if command -v "$candidate" >/dev/null; then
            formatter=$candidate
            break
        fi
    done
    if [ -z "$formatter" ]; then
        echo "clang-format is not installed (scripts/deps.sh installs it)" >&2
        return 1
    fi
    # Each major version of clang-format lays code out a little differently;
    # the tree follows Debian 12's.
    local version
    version=$("$formatter" --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
    if [ "$version" != 14 ]; then
        echo "$formatter is version ${version:-unknown}; the tree is formatted with clang-format 14" >&2
        return 1
    fi

    local files=() unformatted=() file
    mapfile -t files < <(find src tests bench -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
    if [ ${#files[@]} -eq 0 ]; then
        echo "no C++ sources found under src/, tests/ and bench/" >&2
        return 1
    fi
    for file in "${files[@]}"; do
        if ! "$formatter" --dry-run -Werror "$file" >/dev/null 2>&1; then
            unformatted+=("$file")
        fi
    done
    if [ ${#unformatted[@]} -ne 0 ]; then
        echo "${#unformatted[@]} of ${#files[@]} files differ from what $formatter makes of them:" >&2
        printf '  %s\n' "${unformatted[@]}" >&2
        echo "Format them with: $formatter -i FILE... (or 'git clang-format' for changed lines)" >&2
        return 1
    fi
    echo "${#files[@]} files formatted as $formatter formats them"
}

stages=("$@")
if [ ${#stages[@]} -eq 0 ]; then
    stages=("${all_stages[@]}")
fi
for stage in "${stages[@]}"; do
    case " ${all_stages[*]} " in
        *" $stage "*) ;;
        *)
            if [ "$stage" != -h ] && [ "$stage" != --help ]; then
                echo "check.sh: no stage named '$stage'" >&2
                usage >&2
                exit 2
            fi
            usage
            exit 0
            ;;
    esac
done

scripts/deps.sh

for stage in "${stages[@]}"; do
    echo "=== check: $stage"
    started=$SECONDS
    set +e
    (
        set -euo pipefail
        "stage_$stage"
    )
    status=$?
    set -e
    elapsed=$((SECONDS - started))
    if [ $status -ne 0 ]; then
        echo "=== check: the $stage stage FAILED after ${elapsed}s (scripts/check.sh $stage runs it alone)" >&2
        exit 1
    fi
    echo "=== check: $stage passed in ${elapsed}s"
done
