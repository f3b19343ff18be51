#!/usr/bin/env bash
# velkan-json --settings as git's textconv driver and velkan-merge as its
# merge driver, through Debian's git in a scratch repository with a HOME and
# a configuration of its own (the system's is not read):
#  - an image committed, two branches that change different settings merge
#    cleanly through the driver, and the result holds both changes;
#  - two branches that change one setting differently fail to merge: the
#    working tree keeps our image, git marks the file unmerged, and the
#    driver's message names the key; velkan-set then resolves it;
#  - git log -p, git show and git diff show the settings lines that changed,
#    and those alone.
#
# Usage: git_drivers.sh GIT VELKAN_JSON VELKAN_MERGE VELKAN_SET VELKAN_DIFF SAMPLE WORK_DIR
set -uo pipefail
git=$1 json=$2 merge=$3 set=$4 diff=$5 sample=$6 work=$7
failures=0
fail() {
    echo "$*"
    ((failures++))
}
rm -rf "$work" && mkdir -p "$work/home" || exit 1
# Nothing of the user's or the system's configuration, nor of a repository
# the test may run inside.
unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_OBJECT_DIRECTORY GIT_CONFIG GIT_CONFIG_PARAMETERS GIT_CONFIG_COUNT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=$work/home/.gitconfig
export GIT_AUTHOR_NAME=Velkan GIT_AUTHOR_EMAIL=velkan@example.org
export GIT_COMMITTER_NAME=Velkan GIT_COMMITTER_EMAIL=velkan@example.org
export LC_ALL=C GIT_PAGER=cat PAGER=cat
g() { "$git" "$@"; }

repo=$work/repo
g init -q -b main "$repo" && cd "$repo" || exit 1
g config diff.velkan.textconv "$json --settings"
g config merge.velkan.name "CDU images, setting by setting"
g config merge.velkan.driver "$merge %O %A %B"
echo '*.bin diff=velkan merge=velkan' >.gitattributes
cp "$sample" drive.bin
g add .gitattributes drive.bin && g commit -q -m "the drive's image" || exit 1

# The lines of a diff that are changes, without its header.
changed_lines() { grep -E '^[-+]' | grep -vE '^(---|\+\+\+) '; }

# Two branches, each changing one setting.
g switch -q -c led main && "$set" -q -i drive.bin led_blink_rate=250ms && g commit -q -am "250ms blinking"
g switch -q -c sensor main && "$set" -q -i drive.bin sensor_2_device_id=Disabled && g commit -q -am "no sensor 2"

# git log -p and git show: the settings lines that changed, and no others.
log=$(g log -p -1 sensor -- drive.bin | changed_lines)
[[ $log == "-sensor_2_device_id=LM73                         # Device ID
+sensor_2_device_id=Disabled                     # Device ID" ]] || fail "git log -p shows:
$log"
show=$(g show led -- drive.bin | changed_lines)
[[ $show == "-led_blink_rate=500ms                            # LED Blink Rate
+led_blink_rate=250ms                            # LED Blink Rate" ]] || fail "git show shows:
$show"
# Without the textconv driver the image is a binary file again.
g show --no-textconv led -- drive.bin | grep -q '^Binary files' ||
    fail "without the textconv, git show does not say the image is binary"

# The clean merge, through the driver: both changes.
g switch -q led
if ! out=$(g merge --no-edit sensor 2>&1); then
    fail "the merge of led and sensor failed: $out"
fi
[[ -z $(g ls-files -u) ]] || fail "the clean merge left unmerged files"
got=$("$diff" "$sample" drive.bin | tail -n +3)
[[ $got == "[Led Settings] LED Blink Rate: 1 (500ms) -> 0 (250ms)
[Temperature Sensor Settings / Sensor 2] Device ID: 2 (LM73) -> 255 (Disabled)" ]] ||
    fail "the merged image differs from the sample otherwise: $got"
[[ -z $(g status --porcelain) ]] || fail "the merge left changes: $(g status --porcelain)"

# git diff of a change in the working tree.
"$set" -q -i drive.bin "max_sata_link_rate=3 GBs"
work_diff=$(g diff -- drive.bin | changed_lines)
[[ $work_diff == "-max_sata_link_rate=6 GBs                        # Max SATA Link Rate
+max_sata_link_rate=3 GBs                        # Max SATA Link Rate" ]] || fail "git diff shows:
$work_diff"
g checkout -q -- drive.bin

# Two branches that change one setting differently.
g switch -q -c slow main && "$set" -q -i drive.bin led_blink_rate=250ms && g commit -q -am "250ms"
g switch -q -c odd main && "$set" -q -f -i drive.bin led_blink_rate=raw:3 2>/dev/null && g commit -q -am "3"
if out=$(g merge --no-edit slow 2>&1); then
    fail "the merge of odd and slow succeeded: $out"
fi
grep -qF "velkan-merge: led_blink_rate: changed on both sides: base 1 (500ms), ours 3, theirs 0 (250ms)" <<<"$out" ||
    fail "the conflict does not name the key: $out"
cmp -s drive.bin <(g show odd:drive.bin) || fail "the working tree does not keep our image after the conflict"
[[ -n $(g ls-files -u drive.bin) ]] || fail "git does not mark the image unmerged"
# Resolved with velkan-set, as the README shows.
"$set" -q -i drive.bin led_blink_rate=250ms && g add drive.bin && g commit -q --no-edit || fail "the resolution failed"
[[ $("$json" --settings drive.bin | grep '^led_blink_rate=') == "led_blink_rate=250ms"* ]] || fail "the resolution is lost"

echo "$failures problems"
((failures == 0))
