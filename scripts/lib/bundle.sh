# Assembles the movable app folder from a build tree.

assemble_bundle() {
  local tree=$1 bundle=$2
  local resources=$bundle/Resources
  mkdir -p "$resources/DockerTools/bin"
  if [ -x "$tree/app/Quillbarrow" ]; then
    install -m 0755 "$tree/app/Quillbarrow" "$bundle/Quillbarrow"
  fi
  if [ -x "$tree/companion/quillbarrow-cli" ]; then
    install -m 0755 "$tree/companion/quillbarrow-cli" "$resources/DockerTools/bin/quillbarrow-cli"
  fi
  install -m 0644 "$tree/assets/Info.json" "$resources/Info.json"
  for part in "$QB_ROOT"/scripts/lib/bundle.d/*.sh; do
    [ -e "$part" ] || continue
    # shellcheck source=/dev/null
    source "$part"
  done
}
