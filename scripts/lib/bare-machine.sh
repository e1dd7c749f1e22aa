# The bare machine of the build tree, for the benchmarks that time a boot. Source after common.sh,
# with QB_BUNDLE and QB_TREE set.
bare_machine_image=$QB_BUNDLE/Resources/LinuxImage
bare_machine_driver=$QB_TREE/tests/system/machine_driver
[ -x "$bare_machine_driver" ] || die "no machine driver in $QB_TREE"

# bare_machine_boot FOLDER COMMAND LOG RUNTIME_DIR: boots the machine whose disks are in FOLDER,
# prints the seconds from the driver's start to the engine's first answer in its guest, then waits
# while the driver runs COMMAND in the guest (its output goes to LOG) and cuts the power.
bare_machine_boot() {
  local folder=$1 command=$2 log=$3 runtime=$4 started now
  rm -f "$folder/console.log"
  started=$(date +%s.%N)
  XDG_RUNTIME_DIR=$runtime QB_LINUX_IMAGE=$bare_machine_image QB_SHARES_HELPER=$QB_TREE/platform/quillbarrow-shares \
    "$bare_machine_driver" "$folder" "$command" >"$log" 2>&1 &
  local pid=$!
  until grep -q 'engine answers' "$folder/console.log" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; die "the bare machine did not come up"; }
    sleep 0.02
  done
  now=$(date +%s.%N)
  wait "$pid" || { cat "$log" >&2; die "the bare machine did not power off"; }
  echo "$now - $started" | bc
}
