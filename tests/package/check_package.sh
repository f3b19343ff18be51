#!/usr/bin/env bash
# The installed layout of the completions and the schemas, and the Debian
# package made by `cpack -G DEB` in the build directory:
#  - cmake --install puts the bash completion (with a link for each program)
#    and the zsh completion where bash-completion and zsh look under the
#    prefix, and they load from there; the schemas go to share/velkan/schema;
#  - the package is velkan_VERSION_ARCH.deb; dpkg-deb --info shows its
#    metadata, its depends only what the programs link (the C library
#    alone: velkan and velkan-json need nothing else, the others have the
#    C++ runtime linked in); dpkg-deb --contents shows exactly the
#    expected files (the browser page only where the build made it);
#  - its Recommends are what velkan-fleet runs (GNU parallel, ssh);
#  - lintian reports no error and no hardening tag (its other tags are
#    printed);
#  - the copyright file is in Debian's machine-readable format and grants
#    LICENSE's MIT license as Expat, with LICENSE's notice and text;
#  - from a dpkg -x extraction the programs run, velkan --version among them,
#    velkan-fleet with its accounting from usr/libexec/velkan, and the
#    completions load from where Debian's shells look.
#
# Usage: check_package.sh BUILD_DIR SOURCE_DIR WORK_DIR VERSION PROGRAMS BASH_COMPLETION
# PROGRAMS: the programs the build installs, joined by commas.
set -uo pipefail
build=$1 source_dir=$2 work=$3 version=$4 bash_completion=$6
IFS=, read -ra programs <<<"$5"
failures=0
fail() {
    echo "$*"
    ((failures++))
}
rm -rf "$work" && mkdir -p "$work" || exit 1

# Whether bash-completion, with DATA as its XDG data directory, loads a
# completion for each program.
bash_loads() {
    local data=$1 program
    for program in "${programs[@]}"; do
        XDG_DATA_DIRS=$data BASH_COMPLETION_USER_DIR=/nonexistent bash --norc --noprofile -c '
            source "$1" && __load_completion "$2" && complete -p "$2"' _ "$bash_completion" "$program" 2>&1 |
            grep -q -- "-F _velkan $program\$" || fail "$data: bash-completion loads no completion for $program"
    done
}
# Whether zsh's compinit, with the directory in its fpath, completes each
# program with _velkan.
zsh_loads() {
    command -v zsh >/dev/null || return 0
    local dir=$1 program
    for program in "${programs[@]}"; do
        [[ $(zsh -f -c 'fpath=($1 $fpath); autoload -Uz compinit; compinit -u -d "$2"; print -r -- $_comps[$3]' \
            _ "$dir" "$work/compdump" "$program") == _velkan ]] || fail "$dir: zsh completes $program otherwise"
    done
}

# cmake --install, to a prefix like /usr/local.
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
completions=$prefix/share/bash-completion/completions
[[ -f $completions/velkan && ! -L $completions/velkan ]] || fail "no bash completion in $completions"
for program in "${programs[@]}"; do
    [[ $program == velkan ]] && continue
    [[ $(readlink "$completions/$program") == velkan ]] || fail "$completions/$program is no link to velkan"
done
[[ -f $prefix/share/zsh/site-functions/_velkan ]] || fail "no zsh completion in share/zsh/site-functions"
diff -r "$source_dir/schema" "$prefix/share/velkan/schema" >/dev/null || fail "share/velkan/schema is not schema/"
bash_loads "$prefix/share"
zsh_loads "$prefix/share/zsh/site-functions"

# The package, as `cpack -G DEB` in the build directory makes it; it lands in
# the test's own directory.
arch=$(dpkg --print-architecture)
deb=$work/velkan_${version}_${arch}.deb
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
[[ -f $deb ]] || { ls "$work"; echo "no $deb"; exit 1; }

# Its metadata.
info=$(dpkg-deb --info "$deb")
field() { dpkg-deb --field "$deb" "$1"; }
for expected in "Package=velkan" "Version=$version" "Architecture=$arch" "Section=utils" "Priority=optional"; do
    [[ $(field "${expected%%=*}") == "${expected#*=}" ]] || fail "${expected%%=*} is $(field "${expected%%=*}")"
done
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is $(field Maintainer)"
[[ $(field Description) == "decode, compare, check and change SATA SSD controller CDU images"* ]] ||
    fail "Description is $(field Description)"
grep -q '^  velkan-json writes the settings as JSON' <<<"$info" || fail "no long description: $info"
# The depends are the libraries the programs link, and those only.
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort | tr '\n' ' ')
[[ $depends == "libc6 " ]] || fail "Depends: $(field Depends)"
[[ $(field Depends) =~ libc6\ \(\>=\ [0-9.]+\) ]] || fail "Depends names no version of libc6: $(field Depends)"
# velkan-fleet's GNU parallel and ssh are recommended, not depended on.
[[ $(field Recommends) == "parallel, openssh-client" ]] || fail "Recommends: $(field Recommends)"

# Its files, exactly.
expected=()
for program in "${programs[@]}"; do
    expected+=("usr/bin/$program" "usr/share/man/man1/$program.1.gz" "usr/share/bash-completion/completions/$program")
done
# velkan-fleet's accounting, which only velkan-fleet runs.
[[ " ${programs[*]} " == *" velkan-fleet "* ]] && expected+=(usr/libexec/velkan/velkan-fleet-blocks)
expected+=(usr/share/zsh/vendor-completions/_velkan usr/share/doc/velkan/copyright usr/share/doc/velkan/changelog.gz)
expected+=(usr/share/lintian/overrides/velkan)
for schema in "$source_dir"/schema/*.json; do expected+=("usr/share/velkan/schema/${schema##*/}"); done
[[ -f $build/velkan.html ]] && expected+=(usr/share/velkan/velkan.html)
listed=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[[ $listed == "$wanted" ]] || fail "the package holds otherwise than expected:
$(diff <(echo "$wanted") <(echo "$listed"))"
dpkg-deb --contents "$deb" | awk '$1 ~ /^-/ && $2 != "root/root" { bad = 1; print "owned by " $2 ": " $6 } END { exit bad }' ||
    fail "files not owned by root"

# lintian: no errors and no hardening tag; the rest is printed for the reader.
lintian --fail-on error --display-info "$deb" >"$work/lintian.log" 2>&1
status=$?
grep -v '^running with root privileges' "$work/lintian.log"
((status == 0)) || fail "lintian reports errors (status $status)"
grep -q ' hardening-' "$work/lintian.log" && fail "lintian finds the programs built without hardening"

# The copyright file is in Debian's machine-readable format and grants the
# MIT license, Debian's Expat, in LICENSE's words.
copyright=$work/copyright
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/velkan/copyright >"$copyright" ||
    fail "no copyright file"
[[ $(head -1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
    fail "the copyright file is not in the machine-readable format: $(head -1 "$copyright")"
[[ $(grep -c '^License: Expat$' "$copyright") == 2 ]] ||
    fail "the copyright file does not grant Expat to the files and state its text"
grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")" "$copyright" ||
    fail "the copyright file's notice is not LICENSE's"
# The text of the license paragraph (the one that starts with "License:"),
# unindented, is LICENSE's from "Permission" on.
cmp -s <(awk 'text { sub(/^ /, ""); if ($0 == ".") $0 = ""; print }
              last == "" && $0 == "License: Expat" { text = 1 } { last = $0 }' "$copyright") \
    <(sed -n '/^Permission/,$p' "$source_dir/LICENSE") ||
    fail "the copyright file's license text is not LICENSE's"

# The programs run from an extraction, and link what the depends say.
root=$work/root
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
banner=$("$root/usr/bin/velkan" --version | head -1)
status=${PIPESTATUS[0]}
# velkan takes no options: it prints its banner, with the version, and then
# takes --version for the name of an image, which is not there.
[[ $banner == "Velkan v$version by "* && $status == 20 ]] ||
    fail "velkan --version: [$banner], status $status"
for program in "${programs[@]}"; do
    [[ $program == velkan ]] && continue
    [[ $("$root/usr/bin/$program" --version) == "$program (Velkan) $version" ]] || fail "$program --version"
done
cmp -s <("$root/usr/bin/velkan" "$source_dir/examples/sample_cdu.bin") \
    <("$build/velkan" "$source_dir/examples/sample_cdu.bin") || fail "the packaged velkan reports otherwise"
# velkan-fleet finds its accounting in usr/libexec/velkan, and passes
# velkan-json's messages on after its own name.
if [[ -x $root/usr/bin/velkan-fleet ]]; then
    fleet_err=$(printf '%s\n' "$source_dir/examples/sample_cdu.bin" /nonexistent.bin |
        "$root/usr/bin/velkan-fleet" --files-from - 2>&1 >"$work/fleet.jsonl")
    status=$?
    [[ $status == 2 && $fleet_err == "velkan-fleet: velkan-json: /nonexistent.bin: No such file or directory" ]] ||
        fail "the packaged velkan-fleet: status $status, $fleet_err"
    cmp -s "$work/fleet.jsonl" <("$build/velkan-json" --lines "$source_dir/examples/sample_cdu.bin") ||
        fail "the packaged velkan-fleet writes otherwise than velkan-json"
fi
for program in velkan velkan-json; do
    [[ ! -x $root/usr/bin/$program ]] && continue
    needed=$(LC_ALL=C readelf -d "$root/usr/bin/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    [[ $needed == "libc.so.6 " ]] || fail "$program links $needed"
done
# The others have the C++ runtime linked in: they load the C library and,
# for the runtime's thread-local storage and unwinding, the dynamic loader.
for program in "${programs[@]}" ../libexec/velkan/velkan-fleet-blocks; do
    [[ $program == velkan || $program == velkan-json || ! -f $root/usr/bin/$program ]] && continue
    [[ $(head -c 2 "$root/usr/bin/$program") == "#!" ]] && continue
    needed=$(LC_ALL=C readelf -d "$root/usr/bin/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
        grep -vx 'libc\.so\.6\|ld-linux.*\.so\.[0-9]' | tr '\n' ' ')
    [[ -z $needed ]] || fail "$program links $needed"
done
bash_loads "$root/usr/share"
zsh_loads "$root/usr/share/zsh/vendor-completions"

echo "$deb: $failures problems"
((failures == 0))
