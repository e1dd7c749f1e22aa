# Part of assemble_bundle: the Linux base image, with the guest service of this build tree.
# shellcheck source=../docker-tools.sh
source "$QB_ROOT/scripts/lib/docker-tools.sh"
# shellcheck source=../linux-image.sh
source "$QB_ROOT/scripts/lib/linux-image.sh"
install_linux_image "$resources/LinuxImage" "$tree/guest/quillbarrow-guest"
