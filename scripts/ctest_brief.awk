# Reads CTest's output and prints it without a line per test that passed or
# was skipped: a progress line at every tenth of the tests, every test that
# did not pass with all its output, and CTest's own summary.
#   ctest --output-on-failure ... | awk -f scripts/ctest_brief.awk
/^ +Start +[0-9]+: / { next }
/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: / {
    split($1, count, "/")
    done = count[1] + 0; total = count[2] + 0
    failure = ""
    if ($0 ~ / Passed +[0-9.]+ sec$/) passed++
    else if ($0 ~ /\*\*\*Skipped /) skipped++
    else {
        failed++
        failure = $0
        gsub(/ \.\.\.+/, " ", failure) # CTest pads every name to the longest
    }
    step = int(done * 10 / total)
    if (step > shown) {
        shown = step
        printf "ctest: %d of %d tests done: %d passed, %d failed, %d skipped\n", done, total, passed, failed, skipped
    }
    # The failed test's output follows its line.
    if (failure != "") print failure
    next
}
{ print }
