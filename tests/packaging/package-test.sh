#!/usr/bin/env bash
# Builds the Debian packages from a build tree (sealbatch, the command line, and sealbatch-gui,
# the window), checks them with lintian, checks that the command line's package and everything it
# depends on hold no GUI library, unpacks the command line's package alone into a scratch root and
# runs its programs there, far from the build tree, then adds the window's package and starts the
# window; last installs the build tree with a prefix and DESTDIR as `make install` does and checks
# that `man` finds the pages.
# Usage: package-test.sh BUILD_DIR EXPECT_WINDOW(0|1)
set -euo pipefail
build=$(cd "$1" && pwd)
expect_window=$2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/sealbatch-package-XXXXXX")
window_pid=""
# cpack and cmake --install rewrite the build's install_manifest.txt, which lists what a real
# `make install` put in place (to remove it again): the user's list is put back at the end.
manifest=$build/install_manifest.txt
if [[ -f $manifest ]]; then cp -p "$manifest" "$scratch/install_manifest.txt"; fi
cleanup() {
    [[ -n $window_pid ]] && kill "$window_pid" 2>/dev/null
    if [[ -f $scratch/install_manifest.txt ]]; then
        cp -p "$scratch/install_manifest.txt" "$manifest"
    else
        rm -f "$manifest"
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
step() { echo "== $*"; }

step "cpack"
if ! cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "FAIL: cpack could not build the package"
    exit 1
fi
shopt -s nullglob
debs=("$scratch"/package/*.deb)
shopt -u nullglob
echo "built: $(cd "$scratch/package" && echo *.deb)"
deb=""
gui_deb=""
for file in "${debs[@]}"; do
    case $(dpkg-deb --field "$file" Package) in
        sealbatch) deb=$file ;;
        sealbatch-gui) gui_deb=$file ;;
        *) fail "an unexpected package: $(basename "$file")" ;;
    esac
done
[[ -n $deb ]] || { echo "FAIL: no package sealbatch"; exit 1; }
if [[ $expect_window == 1 && -z $gui_deb ]]; then
    echo "FAIL: no package sealbatch-gui"
    exit 1
fi
[[ $expect_window == 1 || -z $gui_deb ]] || fail "a package sealbatch-gui from a build without the window"

step "control fields"
for file in "$deb" $gui_deb; do
    dpkg-deb --field "$file" Package Version Architecture Depends Recommends Section Maintainer
done
depends=$(dpkg-deb --field "$deb" Depends)
# The dependencies come from the shared libraries the programs link.
for library in libc6 libqpdf libstdc++6 libmimalloc; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
version=$(dpkg-deb --field "$deb" Version)
[[ $(dpkg-deb --field "$deb" Recommends) == *bash-completion* ]] ||
    fail "sealbatch does not recommend bash-completion"
if [[ -n $gui_deb ]]; then
    gui_depends=$(dpkg-deb --field "$gui_deb" Depends)
    grep -q "sealbatch (= $version)" <<<"$gui_depends" ||
        fail "sealbatch-gui does not depend on sealbatch $version: $gui_depends"
    [[ $(dpkg-deb --field "$gui_deb" Version) == "$version" ]] ||
        fail "the two packages have different versions"
fi

step "the command line's package needs no GUI library"
# Its whole dependency closure, as apt resolves it on a bare system: the packages it names and
# theirs, without recommends, the first of each set of alternatives.
mapfile -t named < <(sed -e 's/([^)]*)//g' <<<"$depends" | tr ',' '\n' | sed -e 's/|.*//' -e 's/ //g' -e '/^$/d')
"$(dirname "$0")/dependency-closure.py" "${named[@]}" >"$scratch/closure"
echo "$(wc -l <"$scratch/closure") packages in the closure of ${named[*]}"
[[ -s $scratch/closure ]] || fail "apt-cache found no dependency closure for ${named[*]}"
gui_libraries=$(grep -E 'gtk|wx|gdk|libx11|libwayland|cairo|pango' "$scratch/closure" | paste -sd' ' - || true)
[[ -z $gui_libraries ]] || fail "the command line's package pulls in GUI libraries: $gui_libraries"
if grep -qE 'gtk|wx' <<<"$(dpkg-deb --fsys-tarfile "$deb" | tar -t)"; then
    fail "the command line's package holds files of the window"
fi

step "apt would install them"
# A simulation: dpkg accepts the archives and their dependencies resolve on this system.
if ! apt-get install --simulate --no-install-recommends "$deb" $gui_deb >"$scratch/apt.log" 2>&1 ||
    ! grep -q "^Inst sealbatch " "$scratch/apt.log"; then
    cat "$scratch/apt.log"
    fail "apt-get cannot install the packages"
fi

step "lintian"
# Errors fail; warnings and notes are shown for whoever looks.
if ! lintian --fail-on error --tag-display-limit 0 --display-info "$deb" $gui_deb \
    >"$scratch/lintian.log" 2>&1; then
    fail "lintian reports errors"
fi
grep -v 'running with root privileges' "$scratch/lintian.log" || true

step "unpack the command line's package alone"
root=$scratch/root
dpkg-deb -x "$deb" "$root"
expected_files=(
    usr/bin/sealbatch
    usr/bin/sealbatch-samples
    usr/share/man/man1/sealbatch.1.gz
    usr/share/man/man1/sealbatch-samples.1.gz
    usr/share/bash-completion/completions/sealbatch
    usr/share/zsh/vendor-completions/_sealbatch
    usr/share/fish/vendor_completions.d/sealbatch.fish
    usr/share/doc/sealbatch/copyright
    usr/share/doc/sealbatch/changelog.gz
)
for file in "${expected_files[@]}"; do
    [[ -f $root/$file ]] || fail "the package sealbatch lacks /$file"
done
# The programs, hardened as Debian wants: relocations bound at start, fortified libc calls.
for program in "$root"/usr/bin/*; do
    needed=$(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }' | paste -sd' ' -)
    if grep -qE 'wx|gtk|gdk|X11' <<<"$needed"; then
        fail "$(basename "$program") links GUI libraries: $needed"
    fi
    # (grep -q would end the pipe early, which pipefail counts as a failure of readelf)
    grep -qE 'BIND_NOW|FLAGS.*\bNOW\b' <<<"$(readelf -d "$program")" ||
        fail "$(basename "$program") is not linked with -z now"
    grep -qE '__[a-z_]+_chk' <<<"$(readelf --dyn-syms -W "$program")" ||
        fail "$(basename "$program") calls no fortified function (-D_FORTIFY_SOURCE)"
done
# The plug-ins folder holds the product's plug-in and help book, and nothing else.
if [[ -d $root/usr/lib/sealbatch/plugins ]]; then
    stray=$(find "$root/usr/lib/sealbatch/plugins" -mindepth 1 ! -name Sealbatch.api ! -name Sealbatch.htb)
    [[ -z $stray ]] || fail "the plug-ins folder holds more than Sealbatch.api and its help book: $stray"
fi
(cd "$root" && find . -type f | sort)

# Nothing installed may point back into the build tree.
if grep -rl --fixed-strings "$build" "$root" >"$scratch/build-paths" 2>/dev/null; then
    fail "installed files name the build folder $build: $(paste -sd' ' "$scratch/build-paths")"
fi

changelog_version=$(zcat "$root/usr/share/doc/sealbatch/changelog.gz" | head -n 1 |
    sed -n 's/^sealbatch (\([^)]*\)).*/\1/p')
[[ $changelog_version == "$version" ]] ||
    fail "the changelog's latest version is '$changelog_version', the package's '$version'"

# A page shows without roff warnings (unknown macros, bad escapes), and man finds it in the root.
check_page() {
    local page=$1 name
    if ! zcat "$page" | groff -man -ww -z 2>"$scratch/groff.log" || [[ -s $scratch/groff.log ]]; then
        fail "$(basename "$page") has roff warnings: $(cat "$scratch/groff.log")"
    fi
    name=$(basename "$page" .1.gz)
    MANPATH="$root/usr/share/man" MANWIDTH=80 man "$name" 2>/dev/null | grep -q "^NAME" ||
        fail "man cannot show $name from the package's manual folder"
}

step "manual pages"
for page in "$root"/usr/share/man/man1/*.1.gz; do
    check_page "$page"
done

step "installed sealbatch secures sample documents"
home=$scratch/home
mkdir -p "$home"
input=$scratch/input
"$root/usr/bin/sealbatch-samples" demo "$input" >/dev/null
inputs=$(find "$input" -name '*.pdf' | wc -l)
output=$scratch/secured
passwords=$output/Passwords.csv
status=0
env -i PATH=/usr/bin:/bin HOME="$home" "$root/usr/bin/sealbatch" secure "$input" -o "$output" \
    -p "$passwords" --allow print >"$scratch/secure.out" 2>"$scratch/secure.err" || status=$?
cat "$scratch/secure.out" "$scratch/secure.err"
secured=$(sed -n 's/^Total number of files secured: \([0-9]*\)\.$/\1/p' "$scratch/secure.out")
grep -qx "Total number of files processed: $inputs" "$scratch/secure.out" ||
    fail "the summary does not count the $inputs input documents"
if [[ -z $secured || $secured -lt 1 ]]; then
    fail "the installed sealbatch secured nothing"
else
    expected_status=$([[ $secured -eq $inputs ]] && echo 0 || echo 1)
    [[ $status -eq $expected_status ]] ||
        fail "exit status $status after securing $secured of $inputs documents"
    records=$(wc -l <"$passwords")
    copies=$(find "$output" -name '*.pdf' | wc -l)
    [[ $records -eq $secured && $copies -eq $secured ]] ||
        fail "$secured secured, but $records records and $copies copies"
    # Every copy opens with its recorded open password and not without it.
    while IFS=, read -r _ path open_password _; do
        open_password=${open_password//\"/}
        qpdf --requires-password "$path" >/dev/null 2>&1 ||
            fail "$path opens without a password"
        qpdf --check --password="$open_password" "$path" >/dev/null 2>&1 ||
            fail "$path does not open with its recorded password"
    done <"$passwords"
fi
# A run makes no settings folder; saved settings go under the scratch home, nowhere else.
[[ ! -e $home/.config ]] || fail "a run that changed no setting made $home/.config"
env -i PATH=/usr/bin:/bin HOME="$home" "$root/usr/bin/sealbatch" settings set Password.MaxLength 16 \
    >/dev/null || fail "settings set failed"
[[ -f $home/.config/Quorvane/Sealbatch/Sealbatch.cfs ]] || fail "no settings file under HOME"

step "installed completion of bash, zsh and fish"
bash "$(dirname "$0")/completion-test.sh" "$root/usr/bin/sealbatch" \
    "$root/usr/share/bash-completion/completions/sealbatch" \
    "$root/usr/share/zsh/vendor-completions/_sealbatch" \
    "$root/usr/share/fish/vendor_completions.d/sealbatch.fish" || fail "the installed completion"

if [[ $expect_window == 1 ]]; then
    step "add the window's package"
    dpkg-deb -x "$gui_deb" "$root"
    for file in usr/bin/sealbatch-gui usr/share/man/man1/sealbatch-gui.1.gz \
        usr/lib/sealbatch/plugins/Sealbatch.api usr/lib/sealbatch/plugins/Sealbatch.htb \
        usr/share/applications/sealbatch.desktop usr/share/doc/sealbatch-gui/copyright; do
        [[ -f $root/$file ]] || fail "the package sealbatch-gui lacks /$file"
    done
    check_page "$root/usr/share/man/man1/sealbatch-gui.1.gz"
    for program in "$root/usr/bin/sealbatch-gui" "$root/usr/lib/sealbatch/plugins/Sealbatch.api"; do
        grep -qE 'BIND_NOW|FLAGS.*\bNOW\b' <<<"$(readelf -d "$program")" ||
            fail "$(basename "$program") is not linked with -z now"
    done

    step "installed window loads its plug-in under Xvfb"
    # The window runs from the unpacked root; the plug-in must be mapped from the root's plug-ins
    # folder, found from the program's own location.
    (
        cd "$scratch"
        exec env HOME="$home" GSETTINGS_BACKEND=memory xvfb-run -a -s '-screen 0 1280x1024x24' \
            bash -c '"$1" & echo $! >"$2"; wait' _ "$root/usr/bin/sealbatch-gui" "$scratch/window.pid"
    ) >"$scratch/window.log" 2>&1 &
    xvfb_pid=$!
    loaded=""
    for _ in $(seq 1 300); do
        if [[ -s $scratch/window.pid ]]; then
            window_pid=$(cat "$scratch/window.pid")
            if grep -q --fixed-strings "$root/usr/lib/sealbatch/plugins/Sealbatch.api" \
                "/proc/$window_pid/maps" 2>/dev/null; then
                loaded=yes
                break
            fi
        fi
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    [[ -n $loaded ]] || fail "the installed window did not load $root/usr/lib/sealbatch/plugins/Sealbatch.api"
    if [[ -n $window_pid ]] && grep -q --fixed-strings "$build" "/proc/$window_pid/maps" 2>/dev/null; then
        fail "the installed window mapped files from the build tree"
    fi
    [[ -n $window_pid ]] && kill "$window_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null || true
    window_pid=""
    cat "$scratch/window.log"
fi

step "install with a prefix and DESTDIR, as make install does"
destdir=$scratch/destdir
DESTDIR=$destdir cmake --install "$build" --prefix /opt/sealbatch-test >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log"; fail "cmake --install failed"; }
for file in bin/sealbatch bin/sealbatch-samples share/man/man1/sealbatch.1.gz \
    share/doc/sealbatch/copyright share/bash-completion/completions/sealbatch \
    share/zsh/vendor-completions/_sealbatch share/fish/vendor_completions.d/sealbatch.fish; do
    [[ -f $destdir/opt/sealbatch-test/$file ]] || fail "DESTDIR install lacks $file"
done
[[ -z $(find "$destdir" -mindepth 1 -maxdepth 1 ! -name opt) ]] ||
    fail "DESTDIR install wrote outside the prefix: $(ls "$destdir")"
MANPATH="$destdir/opt/sealbatch-test/share/man" man -w sealbatch >/dev/null 2>&1 ||
    fail "man does not find sealbatch in the installed tree"
"$destdir/opt/sealbatch-test/bin/sealbatch" --version | grep -q "$version" ||
    fail "the installed sealbatch does not report version $version"

if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "packages checked: $(basename "$deb") $(basename "${gui_deb:-}")"
