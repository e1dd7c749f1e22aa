# Part of assemble_bundle: the helper that serves the VM's folder shares.
if [ -x "$tree/platform/quillbarrow-shares" ]; then
  mkdir -p "$resources/Helpers"
  install -m 0755 "$tree/platform/quillbarrow-shares" "$resources/Helpers/quillbarrow-shares"
fi
