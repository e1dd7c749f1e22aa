# Part of assemble_bundle: the Docker CLI and its Compose and Buildx plugins.
# shellcheck source=../docker-tools.sh
source "$QB_ROOT/scripts/lib/docker-tools.sh"
install_docker_tools "$resources/DockerTools"
