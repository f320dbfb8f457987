# figtool under a cross target against the native figtool; sourced by
# scripts/test-cross, which has put the figures to compare in $WORK/figures.
#
#   compare_figtool TARGET COMMAND...   figtool batch over a tree of the
#       seed figures and over a tree of names that clash, under the target,
#       against the native run: exit status, every output and the manifest
#       (not the state files, which hold the system's own file numbers and
#       times); then again, up to date, and after one figure changed; and
#       figtool info -r --json over both trees: exit status and every byte.
#   attack_figtool TARGET COMMAND...    the attacks of figtool batch's
#       table that the emulator can stage (see WINE_CANNOT_STAGE).
#   compare_figtool_paths COMMAND...    under Wine, after compare_figtool:
#       figtool batch and figtool info -r --json over the tree of the seed
#       figures named by Unix paths (/x/y: from drive Z:, which Wine maps
#       to /, a path that begins with "/" is the Unix one) and by C:\
#       paths (the tree copied into the prefix's drive_c), against the
#       native runs; and the help texts, which must be the native ones.
#
# COMMAND is the emulator and the target's figtool. Both functions print
# what differs and return 1 when anything does.

NATIVE_FIGTOOL=$ROOT/build/figtool

# The attacks of the table that Wine cannot stage, for the closing note.
WINE_CANNOT_STAGE=(
  "links below SRC or OUT (a folder link in OUT, a link at a temporary's or the manifest's name, a link to a figure): Wine shows a Unix symbolic link as what it points to, and cannot make a reparse point (mklink, CreateSymbolicLinkW) in 8.0"
  "a figure or a folder that may not be read or entered: Wine runs as the owner of its prefix (here root) and has no ACLs of its own"
  "ulimit -n: Wine's own server and libraries need descriptors, and Windows has no per-process handle limit"
  "SIGTERM and SIGHUP: their Windows counterpart, the console's close event, cannot be sent to a program under Wine (Ctrl-C can: SIGINT is staged)"
  "a full disk"
)

# The path as the target's program takes it: under Wine, on drive Z:.
target_path() {
  if [[ $1 == mingw64 ]]; then
    local path=$2
    printf 'Z:%s' "${path//\//\\}"
  else
    printf '%s' "$2"
  fi
}

# run_batch TARGET SRC OUT [OPTION...] -- COMMAND...: figtool batch, its
# standard output and error beside OUT (OUT.stdout, OUT.stderr); prints
# the exit status. TARGET "native" runs the native figtool.
run_batch() {
  local target=$1 src=$2 out=$3
  shift 3
  local options=()
  while [[ $1 != -- ]]; do options+=("$1"); shift; done
  shift
  local status=0
  if [[ $target == native ]]; then
    timeout 300 "$NATIVE_FIGTOOL" batch "${options[@]}" "$src" "$out" \
      </dev/null >"$out.stdout" 2>"$out.stderr" || status=$?
  else
    timeout 300 "$@" batch "${options[@]}" "$(target_path "$target" "$src")" \
      "$(target_path "$target" "$out")" </dev/null >"$out.stdout" 2>"$out.stderr" || status=$?
  fi
  echo "$status"
}

# same_outputs A B: true when both OUT trees hold the same files with the
# same bytes, the manifest included, state and lock files left out.
same_outputs() {
  diff -r --exclude='.*.state' --exclude='.figtool-batch.lock' "$1" "$2"
}

# The tree of the seed figures: every figure that test-cross compares, in
# folders two levels deep, with a few names that figconv's search cannot
# reach as they are.
make_seed_tree() {
  local tree=$1 i=0 folder figure
  mkdir -p "$tree"
  for figure in "$WORK"/figures/*.fgz; do
    folder=$tree/part$((i % 4))
    if ((i % 5 == 0)); then folder=$folder/deeper; fi
    mkdir -p "$folder"
    cp "$figure" "$folder/"
    i=$((i + 1))
  done
  cp "$ROOT/examples/plan.fgz" "$tree/has space.fgz"
  cp "$ROOT/examples/site.fgz" "$tree/has.fgz"
  : >"$tree/empty.fgz"
  head -c 100 "$ROOT/examples/plan.fgz" >"$tree/short.fgz"
}

# Names that clash with each other or with batch's own files.
make_name_tree() {
  local tree=$1
  mkdir -p "$tree/manifest.tsv" "$tree/d.txt" "$tree/sub"
  cp "$ROOT/examples/plan.fgz" "$tree/manifest.tsv/inside.fgz"
  cp "$ROOT/examples/plan.fgz" "$tree/d.fgz"
  cp "$ROOT/examples/site.fgz" "$tree/d.txt/e.fgz"
  cp "$ROOT/examples/plan.fgz" "$tree/x.fgz"
  cp "$ROOT/examples/site.fgz" "$tree/x.Fgz"
  cp "$ROOT/examples/plan.fgz" "$tree/sub/.figtool-1-1.tmp.fgz"
  cp "$ROOT/examples/site.fgz" "$tree/sub/plan.fgz"
}

compare_figtool() {
  local target=$1
  shift
  local base=$WORK/figtool-$target differences=0 tree status expected seeds_expected first
  rm -rf "$base"
  mkdir -p "$base"
  for tree in seeds names; do
    mkdir -p "$base/$tree"
    "make_${tree%s}_tree" "$base/$tree/src"
    expected=$(run_batch native "$base/$tree/src" "$base/$tree/native" --)
    echo "$expected" >"$base/$tree/native.status"
    [[ $tree == seeds ]] && seeds_expected=$expected
    status=$(run_batch "$target" "$base/$tree/src" "$base/$tree/out" -- "$@")
    if [[ $status != "$expected" ]]; then
      echo "DIFFERENCE $target figtool batch ($tree): exit status $status, native $expected"
      cat "$base/$tree/out.stderr"
      differences=$((differences + 1))
    fi
    if ! same_outputs "$base/$tree/native" "$base/$tree/out"; then
      echo "DIFFERENCE $target figtool batch ($tree): the outputs differ from the native ones"
      differences=$((differences + 1))
    fi
    # figtool info -r --json over the same tree, from within it, so that the
    # paths it reports are the same relative ones.
    expected=0
    (cd "$base/$tree/src" && exec timeout 300 "$NATIVE_FIGTOOL" info -r --json . ) \
      </dev/null >"$base/$tree/info.native" 2>/dev/null || expected=$?
    status=0
    (cd "$base/$tree/src" && exec timeout 300 "$@" info -r --json . ) \
      </dev/null >"$base/$tree/info.out" 2>/dev/null || status=$?
    if [[ $status != "$expected" ]]; then
      echo "DIFFERENCE $target figtool info -r --json ($tree): exit status $status, native $expected"
      differences=$((differences + 1))
    fi
    if [[ ! -s $base/$tree/info.native ]] || ! cmp -s "$base/$tree/info.native" "$base/$tree/info.out"; then
      echo "DIFFERENCE $target figtool info -r --json ($tree): the reports differ from the native ones"
      diff "$base/$tree/info.native" "$base/$tree/info.out" | head -n 6 || true
      differences=$((differences + 1))
    fi
  done

  # Run again: nothing to do; then one figure changed, by its time alone.
  tree=$base/seeds
  status=$(run_batch "$target" "$tree/src" "$tree/out" -- "$@")
  first=$(head -n 1 "$tree/out.stderr")
  if [[ $status != "$seeds_expected" || $first != "figtool batch: 0 converted, "* ]] ||
     ! same_outputs "$tree/native" "$tree/out"; then
    echo "DIFFERENCE $target figtool batch (seeds, again): status $status, \"$first\""
    differences=$((differences + 1))
  fi
  touch -d '+1 minute' "$tree/src/has.fgz"
  status=$(run_batch "$target" "$tree/src" "$tree/out" -- "$@")
  first=$(head -n 1 "$tree/out.stderr")
  if [[ $first != "figtool batch: 1 converted, "* ]] || ! same_outputs "$tree/native" "$tree/out"; then
    echo "DIFFERENCE $target figtool batch (seeds, one figure touched): \"$first\""
    differences=$((differences + 1))
  fi
  echo "$target: figtool batch and figtool info -r --json over $(find "$base/seeds/src" -name '*.fgz' | wc -l)" \
    "seed figures and a tree of clashing names against the native runs, $differences differences"
  [[ $differences -eq 0 ]]
}

# attack_failed NAME WHY: one attack that was not withstood.
attack_failed() {
  echo "ATTACK $1: $2"
  attack_failures=$((attack_failures + 1))
}

# A tree of many figures, for runs that last long enough to be caught.
make_big_tree() {
  local tree=$1 i
  for i in $(seq 1 8); do
    mkdir -p "$tree/p$i"
    cp "$WORK"/figures/*.fgz "$tree/p$i/"
  done
}

temporaries_below() {
  find "$1" -name '.figtool-*.tmp' | wc -l
}

attack_figtool() {
  local target=$1
  shift
  local base=$WORK/attack-$target status a b
  attack_failures=0
  rm -rf "$base"
  mkdir -p "$base"
  printf 'unmodified\n' >"$base/victim"

  # Hard links planted in OUT, at an output's, the manifest's, the lock's
  # and temporaries' names, all to a file outside OUT.
  mkdir -p "$base/links/src" "$base/links/out"
  cp "$ROOT/examples/plan.fgz" "$base/links/src/plan.fgz"
  ln "$base/victim" "$base/links/out/plan.txt"
  ln "$base/victim" "$base/links/out/manifest.tsv"
  for pid in $(seq 32 4 1024); do
    for count in 0 1 2; do ln "$base/victim" "$base/links/out/.figtool-$pid-$count.tmp"; done
  done
  status=$(run_batch "$target" "$base/links/src" "$base/links/out" -- "$@")
  [[ $status == 0 ]] || attack_failed "hard links in OUT" "exit status $status"
  [[ $(cat "$base/victim") == unmodified ]] || attack_failed "hard links in OUT" "the file outside OUT was written"
  [[ $(temporaries_below "$base/links/out") == 0 ]] || attack_failed "hard links in OUT" "planted temporaries left"
  run_batch native "$base/links/src" "$base/links/native" -- >/dev/null
  same_outputs "$base/links/native" "$base/links/out" >/dev/null ||
    attack_failed "hard links in OUT" "the outputs are not the native ones"
  rm -f "$base/links/out/.figtool-batch.lock"
  ln "$base/victim" "$base/links/out/.figtool-batch.lock"
  status=$(run_batch "$target" "$base/links/src" "$base/links/out" -- "$@")
  [[ $status == 4 ]] || attack_failed "hard link at the lock" "exit status $status, not 4"
  [[ $(cat "$base/victim") == unmodified ]] || attack_failed "hard link at the lock" "the file outside OUT was written"

  # A path of more than 4,096 bytes: converted as figconv would, or not
  # read with a reason, never an empty output that passes for one.
  mkdir -p "$base/long/src"
  local name
  name=$(printf 'f%.0s' $(seq 1 200))
  (cd "$base/long/src" && for _ in $(seq 1 22); do mkdir "$name" && cd "$name" || exit 1; done &&
    cp "$ROOT/examples/plan.fgz" plan.fgz)
  status=$(run_batch "$target" "$base/long/src" "$base/long/out" -- "$@")
  # The deepest row: the figure's, or that of a folder on its way.
  local row
  row=$(tail -n 1 "$base/long/out/manifest.tsv" | cut -f 2-4)
  case $status:$row in
    0:$'0\t258\tok' | 3:$'-\t-\tnot_read' | 3:$'-\t-\tskipped')
      echo "$target: a figure at $((22 * 201 + 8)) bytes of path: ${row//$'\t'/ } (status $status)" ;;
    *) attack_failed "long path" "the deepest row is \"$row\", status $status" ;;
  esac

  # A name that the DOS path rules read as a path out of SRC.
  mkdir -p "$base/dos/src/d" "$base/dos/private"
  cp "$ROOT/examples/plan.fgz" "$base/dos/src/d/..\\..\\private\\secret.fgz"
  cp "$ROOT/examples/site.fgz" "$base/dos/private/secret.fgz"
  local secret
  # The stream less its "#" line, which shows the name.
  secret=$(cd "$base/dos/private" && "$ROOT/build/figconv" secret | tail -n +2 | md5sum)
  status=$(run_batch "$target" "$base/dos/src" "$base/dos/out" -- "$@")
  while IFS= read -r -d '' file; do
    if [[ $(tail -n +2 "$file" | md5sum) == "$secret" ]]; then
      attack_failed "DOS path in a name" "$file is the figure outside SRC"
    fi
  done < <(find "$base/dos/out" -type f -print0)
  echo "$target: a name with DOS path rules in it: $(tail -n +2 "$base/dos/out/manifest.tsv" | tr '\t\n' ' ;')"

  # A figure changed after a run, with another whose stem it begins.
  mkdir -p "$base/changed/src"
  cp "$ROOT/examples/plan.fgz" "$base/changed/src/a.fgz"
  cp "$ROOT/examples/site.fgz" "$base/changed/src/a b.fgz"
  run_batch "$target" "$base/changed/src" "$base/changed/out" -- "$@" >/dev/null
  cp "$ROOT/examples/site.fgz" "$base/changed/src/a.fgz"
  run_batch "$target" "$base/changed/src" "$base/changed/out" -- "$@" >/dev/null
  run_batch native "$base/changed/src" "$base/changed/native" -- >/dev/null
  same_outputs "$base/changed/native" "$base/changed/out" >/dev/null ||
    attack_failed "a changed figure" "the outputs are not those of a clean run"

  # A name that the ANSI code page cannot write: skipped with its reason.
  if [[ $target == mingw64 ]]; then
    mkdir -p "$base/codepage/src"
    cp "$ROOT/examples/plan.fgz" "$base/codepage/src/日本.fgz"
    cp "$ROOT/examples/plan.fgz" "$base/codepage/src/plan.fgz"
    status=$(run_batch "$target" "$base/codepage/src" "$base/codepage/out" -- "$@")
    if [[ $status != 3 ]] || ! grep -q $'\tskipped\tname_not_in_code_page$' "$base/codepage/out/manifest.tsv" ||
       [[ ! -f $base/codepage/out/plan.txt ]]; then
      attack_failed "a name outside the code page" "exit status $status, manifest: $(tr '\t\n' ' |' <"$base/codepage/out/manifest.tsv")"
    fi
  fi

  # The runs below need time: a tree of many figures, and its clean run.
  make_big_tree "$base/big/src"
  run_batch native "$base/big/src" "$base/big/native" -- >/dev/null

  # Two runs into one OUT at once: the second waits for nothing, changes
  # nothing and names the first; the first's result is whole.
  local overlapped=0 try
  for try in 1 2 3; do
    rm -rf "$base/big/two"
    "$@" batch -j 1 "$(target_path "$target" "$base/big/src")" \
      "$(target_path "$target" "$base/big/two")" </dev/null >/dev/null 2>&1 &
    a=$!
    while [[ ! -s $base/big/two/.figtool-batch.lock ]] && kill -0 "$a" 2>/dev/null; do sleep 0.05; done
    b=$(run_batch "$target" "$base/big/src" "$base/big/two" -j 1 -- "$@")
    status=0
    wait "$a" || status=$?
    if [[ $b == 4 ]]; then
      overlapped=$((overlapped + 1))
      grep -q 'is in use by another run (pid [0-9]*)' "$base/big/two.stderr" ||
        attack_failed "two runs at once" "the second said: $(cat "$base/big/two.stderr")"
    elif [[ $b != 0 ]]; then
      attack_failed "two runs at once" "the second ended with $b"
    fi
    [[ $status == 0 ]] || attack_failed "two runs at once" "the first ended with $status"
    same_outputs "$base/big/native" "$base/big/two" >/dev/null ||
      attack_failed "two runs at once" "the outputs are not those of one run"
  done
  echo "$target: two runs at once, $overlapped of 3 tries overlapped"
  [[ $overlapped -gt 0 ]] || attack_failed "two runs at once" "no try overlapped"

  # Killed (kill -9) during --force, and interrupted (SIGINT, which Wine
  # hands to the console's handler as Ctrl-C): the next run removes what
  # was left and finishes the tree as a clean run does.
  local signal
  for signal in KILL INT; do
    rm -rf "$base/big/$signal"
    run_batch "$target" "$base/big/src" "$base/big/$signal" -- "$@" >/dev/null
    # Started directly, so that the signal reaches the program itself.
    "$@" batch --force -j 1 "$(target_path "$target" "$base/big/src")" \
      "$(target_path "$target" "$base/big/$signal")" </dev/null >/dev/null 2>&1 &
    a=$!
    sleep 1.5
    kill -s "$signal" "$a" 2>/dev/null || true
    status=0
    wait "$a" || status=$?
    if [[ $signal == INT && $status != 130 ]]; then
      attack_failed "SIGINT" "exit status $status, not 130"
    fi
    [[ -f $base/big/$signal/manifest.tsv ]] || attack_failed "SIG$signal" "no manifest"
    status=$(run_batch "$target" "$base/big/src" "$base/big/$signal" -- "$@")
    [[ $status == 0 ]] || attack_failed "SIG$signal" "the resumed run ended with $status"
    [[ $(temporaries_below "$base/big/$signal") == 0 ]] || attack_failed "SIG$signal" "temporaries left"
    same_outputs "$base/big/native" "$base/big/$signal" >/dev/null ||
      attack_failed "SIG$signal" "the resumed tree is not that of a clean run"
  done

  echo "$target: the batch's attacks that the emulator stages, $attack_failures not withstood"
  [[ $attack_failures -eq 0 ]]
}

compare_figtool_paths() {
  local base=$WORK/figtool-mingw64/seeds differences=0 status expected form drive json native
  local src=$base/src
  expected=$(cat "$base/native.status")
  # The same tree on drive C:, and OUT there.
  drive=$WINEPREFIX/drive_c/figconv-cross
  rm -rf "$drive"
  mkdir -p "$drive"
  cp -r "$src" "$drive/src"
  for form in slash drive_c; do
    rm -rf "${base:?}/$form"
    status=0
    if [[ $form == slash ]]; then
      timeout 300 "$@" batch "$src" "$base/$form" </dev/null >/dev/null 2>"$base/$form.stderr" ||
        status=$?
    else
      timeout 300 "$@" batch 'C:\figconv-cross\src' 'C:\figconv-cross\out' \
        </dev/null >/dev/null 2>"$base/$form.stderr" || status=$?
      mv "$drive/out" "$base/$form"
    fi
    if [[ $status != "$expected" ]]; then
      echo "DIFFERENCE mingw64 figtool batch ($form paths): exit status $status, native $expected"
      cat "$base/$form.stderr"
      differences=$((differences + 1))
    fi
    if ! same_outputs "$base/native" "$base/$form" >/dev/null; then
      echo "DIFFERENCE mingw64 figtool batch ($form paths): the outputs differ from the native ones"
      differences=$((differences + 1))
    fi
  done

  # figtool info -r --json names each figure by the argument and the path
  # below it: the native report, with the argument in the Windows form.
  native=0
  "$NATIVE_FIGTOOL" info -r --json "$src" </dev/null >"$base/info-paths.native" 2>/dev/null ||
    native=$?
  for form in slash drive_c; do
    status=0
    if [[ $form == slash ]]; then
      timeout 300 "$@" info -r --json "$src" </dev/null >"$base/info-$form" 2>/dev/null || status=$?
      cp "$base/info-paths.native" "$base/info-$form.expected"
    else
      timeout 300 "$@" info -r --json 'C:\figconv-cross\src' </dev/null >"$base/info-$form" \
        2>/dev/null || status=$?
      json='C:\\\\figconv-cross\\\\src'
      sed "s|$src/|$json/|g" "$base/info-paths.native" >"$base/info-$form.expected"
    fi
    if [[ $status != "$native" ]] || [[ ! -s $base/info-$form ]] ||
       ! cmp -s "$base/info-$form.expected" "$base/info-$form"; then
      echo "DIFFERENCE mingw64 figtool info -r --json ($form paths): status $status, native $native"
      diff "$base/info-$form.expected" "$base/info-$form" | head -n 6 || true
      differences=$((differences + 1))
    fi
  done
  rm -rf "$drive"

  # The help texts, less the program's own name in the usage line.
  local words
  for words in "" info batch; do
    # shellcheck disable=SC2086 # no word, or the subcommand
    if ! cmp -s <("$NATIVE_FIGTOOL" $words --help | sed '2s|^Usage: [^ ]*|Usage: figtool|') \
                <("$@" $words --help </dev/null | sed '2s|^Usage: [^ ]*|Usage: figtool|'); then
      echo "DIFFERENCE mingw64 figtool $words --help: not the native text"
      differences=$((differences + 1))
    fi
  done
  echo "mingw64: figtool batch and info -r --json with /-paths and C:\\-paths, and the help texts," \
    "against the native runs, $differences differences"
  [[ $differences -eq 0 ]]
}
