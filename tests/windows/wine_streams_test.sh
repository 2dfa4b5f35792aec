#!/usr/bin/env bash
# Runs zeth2pas.exe under Wine on streams that Wine makes from Linux ones: a
# file or pipe on standard input (a Linux pipe ends with a zero-byte read),
# a terminal (Wine's console) for output, input, failed writes and memory, a
# closed pipe and a full disk on standard output, and an address-space
# limit; and resolves the reported locations with the cross addr2line.
#   wine_streams_test.sh PREFIX EXE FIXTURES_DIR EXAMPLE UNWRITABLE_CONSOLE_EXE
# EXAMPLE is the bundled example outline; FIXTURES_DIR holds its output as
# worked_example.expected.
set -uo pipefail
export WINEPREFIX=$1 WINEDEBUG=-all LC_ALL=C.UTF-8
exe=$2 fixtures=$3 example=$4 unwritable=$5
addr2line=x86_64-w64-mingw32-addr2line
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 passes=0

check() {  # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then
    passes=$((passes + 1))
  else
    echo "FAILED: $name" >&2
    failures=$((failures + 1))
  fi
}

same_file() { cmp -s "$1" "$2"; }
is_empty() { [[ ! -s $1 ]]; }
# The run-time error report: first line, one line per caller, an empty line.
is_diagnostic() {  # is_diagnostic NUMBER FILE
  grep -qzP "^Runtime error $1 at \\\$[0-9A-F]{8}\n(  \\\$[0-9A-F]{8}\n)*\n\$" "$2"
}
# The function that addr2line names for the report's first location, found
# at the image's preferred base plus the offset.
first_function() {  # first_function FILE
  local offset base
  offset=$(sed -n 's/^Runtime error [0-9]* at \$\([0-9A-F]*\)$/\1/p' "$1")
  base=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^ImageBase[[:space:]]*//p')
  [[ -n $offset && -n $base ]] || return 1
  "$addr2line" -f -C -e "$exe" "$(printf '0x%X' $((0x$base + 0x$offset)))" | head -n 1
}

# The functions that addr2line names for every location of the report.
every_location() {  # every_location FILE
  local base offset
  base=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^ImageBase[[:space:]]*//p')
  for offset in $(grep -oE '\$[0-9A-F]{8}' "$1" | tr -d '$'); do
    "$addr2line" -f -C -e "$exe" "$(printf '0x%X' $((0x$base + 0x$offset)))" | head -n 1
  done
}

for source in "$fixtures"/*.zeth "$example"; do
  expected=${source%.zeth}.expected
  [[ $source == "$example" ]] && expected=$fixtures/worked_example.expected
  [[ -e $expected ]] || continue
  name=$(basename "$source")
  wine "$exe" "$source" >"$work/out" 2>"$work/err"
  check "$name by name" test $? -eq 0
  check "$name by name: output" same_file "$work/out" "$expected"
  wine "$exe" '' <"$source" >"$work/out" 2>"$work/err"
  check "$name from a file: status" test $? -eq 0
  check "$name from a file: output" same_file "$work/out" "$expected"
  # shellcheck disable=SC2002 # a pipe, not the file, is what is tested
  cat "$source" | wine "$exe" '' >"$work/out" 2>"$work/err"
  check "$name from a pipe: status" test $? -eq 0
  check "$name from a pipe: output" same_file "$work/out" "$expected"
  check "$name: nothing on standard error" is_empty "$work/err"
done

# The forms the README shows for cmd, run by Wine's cmd from a batch file
# (a command line from Linux would reach cmd with its quotes escaped). The
# fixture's bare LFs inside a literal are what a re-encoding would break.
long_text=$fixtures/long_text_breaks_between_apostrophes
cp "$exe" "$long_text.zeth" "$work/"
printf '%s\r\n' '@echo off' \
  'zeth2pas.exe long_text_breaks_between_apostrophes.zeth > by-name.inc' \
  'zeth2pas.exe "" < long_text_breaks_between_apostrophes.zeth > redirected.inc' \
  'type long_text_breaks_between_apostrophes.zeth | zeth2pas.exe "" > piped.inc' >"$work/run.bat"
(cd "$work" && wine cmd /c run.bat >/dev/null 2>&1)
for form in by-name redirected piped; do
  check "cmd, $form: output" same_file "$work/$form.inc" "$long_text.expected"
done

# A terminal is a console to Wine. There the open-failure line must show the
# name's characters, and each node text its own: decoded as UTF-8 when the
# whole text is UTF-8, else from the ANSI code page (Windows-1252 here),
# whatever the console's code page; as bytes they would show as other
# characters. A break that falls inside a character comes after it.
name='C:\nonexistent\заметки 笔记.zeth'
a77=$(printf 'a%.0s' {1..77})
# UTF-8 and Windows-1252; UTF-8 but for one byte; an overlong form, which is
# no UTF-8; a break inside a character. (Wine's console shows a character
# beyond 16 bits as two U+FFFD, whatever it is given.)
printf 'NODE\n' >"$work/console.zeth"
printf 'NODE %s\nDONE\n' caf$'\xC3\xA9' caf$'\xE9' $'\xC3\xA9t\xE9' $'\xC0\xAF' \
  "$a77"$'\xC3\xA9'"it's on" >>"$work/console.zeth"
printf "  Node:=Node.AddStr('%s');\n" café café Ã©té À¯ >"$work/console.expected"
printf '%s\n' "  Node:=Node.AddStr('${a77}é' +" "    'it''s on');" >>"$work/console.expected"
# What the terminal got, without its control sequences and CRs: each line as
# the console showed it, on a terminal wide enough not to wrap them.
shown() { sed 's/\x1b\[[?0-9;]*[a-zA-Z]//g' "$1" | tr -d '\r'; }
if command -v script >/dev/null; then
  # shellcheck disable=SC2016 # expanded by the shell that script starts
  WINE_EXE=$exe NAME=$name script -qc 'wine "$WINE_EXE" "$NAME"' /dev/null </dev/null >"$work/tty"
  check "console: open-failure line shows the name" \
    grep -qF "Failed to open $name for input" "$work/tty"
  for code_page in 437 65001; do
    (cd "$work" && script -qc "stty cols 300; wine cmd /c 'chcp $code_page >nul & \
      zeth2pas.exe console.zeth'" /dev/null </dev/null >"$work/tty")
    shown "$work/tty" | grep -E "AddStr|^    '" >"$work/shown"
    check "console, code page $code_page: node texts as characters" \
      same_file "$work/shown" "$work/console.expected"
  done
  # The bytes themselves when the same run's output is a file.
  (cd "$work" && script -qc "wine cmd /c 'chcp 437 >nul & zeth2pas.exe console.zeth \
    > console.inc'" /dev/null </dev/null >/dev/null)
  wine "$exe" "$work/console.zeth" >"$work/console.bytes" 2>/dev/null
  check "console run into a file: the bytes unchanged" \
    same_file "$work/console.inc" "$work/console.bytes"

  # Typed at the console under code page 437, "café" arrives as caf\x82,
  # and must show as typed. The keys go in once the console is up, Enter as
  # the CR that ends a line there.
  printf '%s\r\n' '@chcp 437 >nul' '@echo ready' '@zeth2pas.exe ""' >"$work/typed.bat"
  rm -f "$work/tty"
  mkfifo "$work/keys"
  (
    until grep -qs ready "$work/tty"; do sleep 0.1; done
    printf 'NODE\rNODE caf\xC3\xA9\rDONE\rDONE\rSTOP\r'
    exec sleep 60
  ) >"$work/keys" &
  keys=$!
  (cd "$work" && timeout 60 script -qc "stty cols 300 -icrnl; wine cmd /c typed.bat" /dev/null \
    <"$work/keys" >"$work/tty")
  kill "$keys" 2>/dev/null
  wait "$keys" 2>/dev/null
  check "console, typed in code page 437: the text as typed" \
    grep -qxF "  Node:=Node.AddStr('café');" <(shown "$work/tty")

  # A console that takes no write as standard output and the console as
  # standard error: the failed write's report and its status, every time,
  # also when the write fails inside a text longer than one write.
  printf 'NODE\nNODE short\nDONE\n' >"$work/short.zeth"
  { printf 'NODE\nNODE '; head -c 1M /dev/zero | tr '\0' q; printf '\nDONE\n'; } >"$work/long.zeth"
  for text in short long; do
    for try in 1 2 3; do
      # The path reaches script's shell through the environment, whole.
      (cd "$work" && UNWRITABLE=$unwritable script -qc \
        "stty cols 300; wine \"\$UNWRITABLE\" zeth2pas.exe $text.zeth" \
        /dev/null </dev/null >"$work/tty")
      shown "$work/tty" | grep -v '^$' >"$work/shown"
      check "unwritable console, $text text, try $try: diagnostic and status 101" \
        grep -qzP '^Runtime error 101 at \$[0-9A-F]{8}\n(  \$[0-9A-F]{8}\n)*status=101\n$' \
        "$work/shown"
    done
  done

  # A long text on a console streams: it costs the memory it costs into a
  # file, and shows as the file's bytes but for the CRs.
  { printf 'NODE\nNODE '; head -c 16M /dev/zero | tr '\0' q; printf '\nDONE\n'; } >"$work/16m.zeth"
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -o "$work/file_peak" -f %M wine "$exe" "$work/16m.zeth" >"$work/16m.inc" 2>/dev/null
    (cd "$work" && script -qc "stty cols 300; /usr/bin/time -o console_peak -f %M \
      wine zeth2pas.exe 16m.zeth" /dev/null </dev/null >"$work/tty")
    file_peak=$(tail -n 1 "$work/file_peak") console_peak=$(tail -n 1 "$work/console_peak")
    check "16 MiB text: peak on a console ${console_peak} KiB, into a file ${file_peak} KiB" \
      test "$console_peak" -le $((file_peak + 4096))
    # The terminal gets some runs of spaces as moves of the cursor, and none
    # at the end of a line, such as a break's.
    perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[?0-9;]*[a-zA-Z]//g; s/\r//g' "$work/tty" |
      grep -v '^$' | sed 's/ *$//' >"$work/shown"
    tr -d '\r' <"$work/16m.inc" | sed 's/ *$//' >"$work/16m.lines"
    check "16 MiB text on a console: shown as the file's lines" same_file "$work/shown" "$work/16m.lines"
  elif [[ ${CI:-} == true ]]; then
    echo "FAILED: /usr/bin/time is missing (apt-get install time)" >&2
    failures=$((failures + 1))
  else
    echo "SKIPPED: console memory: /usr/bin/time is missing (apt-get install time)"
  fi

  # A text is judged on the whole of it: a mebibyte of UTF-8 that ends in one
  # stray byte shows in the ANSI code page from its first byte on.
  { printf 'NODE\nNODE '; head -c 512K /dev/zero | tr '\0' x | sed 's/x/\xC3\xA9/g'
    printf '\xE9\nDONE\n'; } >"$work/1m.zeth"
  wine "$exe" "$work/1m.zeth" >"$work/1m.inc" 2>/dev/null
  (cd "$work" && script -qc "stty cols 300; wine cmd /c 'chcp 65001 >nul & zeth2pas.exe 1m.zeth'" \
    /dev/null </dev/null >"$work/tty")
  perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[?0-9;]*[a-zA-Z]//g; s/\r//g' "$work/tty" |
    grep -E "AddStr|^    '" | sed 's/ *$//' >"$work/shown"
  iconv -f CP1252 -t UTF-8 "$work/1m.inc" | tr -d '\r' | grep -E "AddStr|^    '" |
    sed 's/ *$//' >"$work/1m.lines"
  check "1 MiB of UTF-8 and a stray byte on a console: the ANSI page's characters throughout" \
    same_file "$work/shown" "$work/1m.lines"

  # Under an address-space limit, a 256 MiB text on a console (standard
  # error too) shows whole with status 0, or ends with the report and 203;
  # never with lost output and 0.
  if command -v prlimit >/dev/null; then
    { printf 'NODE\nNODE '; head -c 256M /dev/zero | tr '\0' q; printf '\nDONE\n'; } >"$work/256m.zeth"
    (cd "$work" && script -qc "stty cols 300; prlimit --as=$((2 << 30)) wine zeth2pas.exe \
      256m.zeth; echo status=\$?" /dev/null </dev/null | tee >(tail -c 4096 >"$work/tty") |
      tr -cd q | wc -c >"$work/shown_q")
    shown "$work/tty" | grep -v '^$' >"$work/shown"
    if grep -qx 'status=0' "$work/shown"; then
      check "256 MiB text on a console, status 0: all of it shown" \
        test "$(cat "$work/shown_q")" -eq $((256 << 20))
      check "256 MiB text on a console, status 0: its last line shown" \
        grep -qzP "'q+'\\);\n  Dec\\(NSP\\);\n  Node:=NodeStack\\[NSP\\];\nstatus=0\n\$" "$work/shown"
    else
      check "256 MiB text on a console: diagnostic and status 203" \
        grep -qzP 'Runtime error 203 at \$[0-9A-F]{8}\n(  \$[0-9A-F]{8}\n)*status=203\n$' \
        "$work/shown"
    fi
    rm -f "$work/256m.zeth"
  fi
elif [[ ${CI:-} == true ]]; then
  echo "FAILED: script is missing (apt-get install util-linux)" >&2
  failures=$((failures + 1))
else
  echo "SKIPPED: console: script is missing (apt-get install util-linux)"
fi

# The reader goes away long before the output ends.
{
  echo NODE
  for ((i = 0; i < 50000; i++)); do printf 'NODE node %d\nDONE\n' "$i"; done
} >"$work/many.zeth"
wine "$exe" "$work/many.zeth" 2>"$work/err" | head -c 100 >/dev/null
check "closed pipe: status 101" test "${PIPESTATUS[0]}" -eq 101
check "closed pipe: diagnostic" is_diagnostic 101 "$work/err"

wine "$exe" "$example" >/dev/full 2>"$work/err"
check "full disk: status 101" test $? -eq 101
check "full disk: diagnostic" is_diagnostic 101 "$work/err"
function=$(first_function "$work/err")
# The writer's flush, whichever of its functions the optimiser kept.
check "full disk: addr2line names the output writer, not '$function'" \
  test "${function#zeth2pas::OutputWriter::}" != "$function"
unnamed=$(every_location "$work/err" | grep -c '^??$')
check "full disk: addr2line names every location ($unnamed unnamed)" test "$unnamed" -eq 0

# Wine itself needs about 1 GiB of address space; 2 GiB leaves too little
# for a line of 1 GiB. The limit is Linux's, on the whole Wine process.
if command -v prlimit >/dev/null; then
  { printf 'NODE\nNODE '; head -c 1G /dev/zero | tr '\0' x; } |
    prlimit --as=$((2 << 30)) wine "$exe" '' >"$work/out" 2>"$work/err"
  check "out of memory: status 203" test "${PIPESTATUS[1]}" -eq 203
  check "out of memory: diagnostic" is_diagnostic 203 "$work/err"
  function=$(first_function "$work/err")
  check "out of memory: addr2line names the long line, not '$function'" \
    test "${function#zeth2pas::RecordReader::AppendToLongLine(}" != "$function"
elif [[ ${CI:-} == true ]]; then
  echo "FAILED: prlimit is missing (apt-get install util-linux)" >&2
  failures=$((failures + 1))
else
  echo "SKIPPED: out of memory: prlimit is missing (apt-get install util-linux)"
fi

echo "$passes passed, $failures failed"
[[ $failures -eq 0 ]]
