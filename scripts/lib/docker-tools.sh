# The Docker command-line tools that the bundle ships: the CLI, Compose and Buildx of a newer Debian
# suite, fetched through a private apt state of their own and unpacked into the cache.
#
# Source it for `docker_tools_tree` and the private apt states of other suites (`suite_apt`), or
# run it as `docker-tools.sh LINK` to point LINK at the verified tools (the tests do that). Needs
# common.sh's QB_CACHE and step/die.

QB_DOCKER_SUITE=forky
QB_DOCKER_PACKAGES=(docker-cli docker-compose docker-buildx)
QB_DOCKER_KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg

# The Debian mirror: QUILLBARROW_DEBIAN_MIRROR when set, else the first URI of this machine's own
# apt sources that serves the release it runs (by its codename or a release alias, without -updates
# or -security). It serves the Docker tools' suite and the base image's too.
docker_tools_mirror() {
  if [ -n "${QUILLBARROW_DEBIAN_MIRROR:-}" ]; then
    echo "${QUILLBARROW_DEBIAN_MIRROR%/}"
    return 0
  fi
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || die "cannot tell this machine's Debian release"
  local release="^($codename|oldstable|stable|testing|unstable|sid)\$"
  local file uri
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    uri=$(awk -v release="$release" '
      $1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i + 1) ~ release) { print $i; exit }
      }' "$file")
    [ -n "$uri" ] && { echo "${uri%/}"; return 0; }
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # deb822 stanzas are separated by blank lines; comments start with '#'.
    uri=$(awk -v release="$release" '
      function serves(list,    n, s, k) {
        n = split(list, s, " ")
        for (k = 1; k <= n; k++) if (s[k] ~ release) return 1
        return 0
      }
      function flush(    u) {
        if (enabled && types ~ /(^| )deb( |$)/ && serves(suites) && uris != "") {
          split(uris, u, " "); print u[1]; found = 1; exit
        }
        types = ""; suites = ""; uris = ""; enabled = 1
      }
      BEGIN { enabled = 1 }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      {
        key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^[ \t]+/, "")
        if (key == "types") types = $0
        else if (key == "suites") suites = $0
        else if (key == "uris") uris = $0
        else if (key == "enabled" && tolower($0) == "no") enabled = 0
      }
      END { if (!found) flush() }' "$file")
    [ -n "$uri" ] && { echo "${uri%/}"; return 0; }
  done
  die "no Debian mirror for $codename in this machine's apt sources"
}

# Runs apt-get on the private state of the suite $1 below $QB_CACHE/apt-$1: its own sources list,
# lists, cache and an empty status, so the machine's own packages and sources play no part.
suite_apt() {
  local state=$QB_CACHE/apt-$1
  shift
  local options=(
    -o "Dir::State=$state" -o "Dir::State::Lists=$state/lists" -o "Dir::State::status=$state/status"
    -o "Dir::Cache=$state/cache" -o "Dir::Etc::SourceList=$state/sources.list"
    -o "Dir::Etc::SourceParts=$state/empty" -o "Dir::Etc::Preferences=$state/empty/preferences"
    -o "Dir::Etc::PreferencesParts=$state/empty" -o "Dir::Etc::Trusted=$state/empty/trusted.gpg"
    -o "Dir::Etc::TrustedParts=$state/empty" -o "APT::Get::AllowUnauthenticated=false"
    -o "Acquire::AllowInsecureRepositories=false" -o "Acquire::AllowDowngradeToInsecureRepositories=false"
    -o "Acquire::Languages=none"
  )
  # As root apt hands downloads to its sandbox user, who may not enter a cache below a home folder.
  [ "$(id -u)" -eq 0 ] && options+=(-o "APT::Sandbox::User=root")
  apt-get -qq "${options[@]}" "$@"
}
docker_tools_apt() { suite_apt "$QB_DOCKER_SUITE" "$@"; }

# Prepares the private state of the suite $1 on the mirror.
suite_prepare_state() {
  local state=$QB_CACHE/apt-$1
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/empty"
  [ -e "$state/status" ] || : >"$state/status"
  local line mirror
  mirror=$(docker_tools_mirror) || exit 1
  line="deb [signed-by=$QB_DOCKER_KEYRING] $mirror $1 main"
  if [ "$(cat "$state/sources.list" 2>/dev/null)" != "$line" ]; then
    printf '%s\n' "$line" >"$state/sources.list"
    rm -f "$state/lists/"*Release* # a new mirror or suite starts with fresh lists
  fi
}
docker_tools_prepare_state() { suite_prepare_state "$QB_DOCKER_SUITE"; }

# Fetches the signed index of the suite $1 at most once a day; $2 says what it is read for. When apt
# refuses the index, fails with why and what to do in suite_fault.
suite_update() {
  local suite=$1 purpose=$2 state=$QB_CACHE/apt-$1
  suite_fault=
  if [ -n "$(find "$state/lists" -maxdepth 1 -name '*_InRelease' -mmin -1440 2>/dev/null | head -n 1)" ]; then
    return 0
  fi
  step "Reading the Debian $suite index for $purpose"
  local output status=0
  output=$(suite_apt "$suite" update 2>&1) || status=$?
  [ -z "$output" ] || printf '%s\n' "$output" >&2
  # apt reports some refused indexes as a warning only, with status 0.
  if [ "$status" -eq 0 ] && ! grep -q '^[EW]:' <<<"$output"; then
    return 0
  fi
  rm -f "$state/lists/"*Release* # a refused index is not kept as read
  local mirror
  mirror=$(docker_tools_mirror)
  if grep -qi 'is expired' <<<"$output"; then
    suite_fault="the Debian $suite index of $mirror has expired, and apt refuses it (the mirror no longer follows $suite, or it is an archive snapshot)"
  elif grep -qi 'not valid yet' <<<"$output"; then
    suite_fault="the Debian $suite index of $mirror is not valid yet: check this machine's clock"
  elif grep -qi 'does not have a Release file\|404' <<<"$output"; then
    suite_fault="the mirror $mirror does not serve Debian $suite"
  else
    suite_fault="the Debian $suite index of $mirror cannot be read (apt's reason is above)"
  fi
  suite_fault+=$'.\n'"${purpose^} come from Debian $suite, which a mirror of Debian 12 (bookworm) alone cannot serve."
  suite_fault+=$'\n'"Choose a Debian mirror that serves bookworm, trixie and forky with a current index, and run the"
  suite_fault+=$'\n'"command again with QUILLBARROW_DEBIAN_MIRROR=http://MIRROR/debian before it."
  return 1
}

# Prints "PACKAGE FILENAME SHA256" for each package, as the signed index gives it.
docker_tools_plan() {
  docker_tools_apt download --print-uris "${QB_DOCKER_PACKAGES[@]}" |
    awk '{ gsub(/\x27/, "", $1); name = $2; sub(/_.*/, "", name); sub(/^SHA256:/, "", $4); print name, $2, $4 }'
}

# Checks that the unpacked tools at $1 run, are the versions we ship, find their plugins in the
# tree itself, and offer the commands we call. Prints what failed.
docker_tools_check() {
  local tree=$1 config
  config=$(mktemp -d)
  printf '{"cliPluginsExtraDirs": ["%s"]}\n' "$tree/cli-plugins" >"$config/config.json"
  # No engine is asked anything: DOCKER_HOST points nowhere.
  local docker=(env -u DOCKER_CONTEXT DOCKER_HOST="unix://$config/none.sock" "$tree/bin/docker" --config "$config")
  local faults=() output
  output=$("${docker[@]}" --version 2>&1) || true
  [[ $output =~ ^Docker\ version\ 2[89]\. ]] || faults+=("docker --version: $output")
  output=$("${docker[@]}" compose version 2>&1) || true
  [[ $output =~ \ v?2\.(4[0-9]|[5-9][0-9])\. ]] || faults+=("docker compose version: $output")
  output=$("${docker[@]}" buildx version 2>&1) || true
  [[ $output =~ \ v?0\.(29|[3-9][0-9])\. ]] || faults+=("docker buildx version: $output")
  output=$("${docker[@]}" info --format '{{range .ClientInfo.Plugins}}{{.Name}} {{.Path}}{{"\n"}}{{end}}' 2>/dev/null) || true
  local plugin
  for plugin in compose buildx; do
    grep -qxF "$plugin $tree/cli-plugins/docker-$plugin" <<<"$output" || faults+=("docker $plugin is not the bundled one")
  done
  local command
  for command in "run --help" "compose up --help" "compose run --help" "buildx build --help" "buildx history --help"; do
    # shellcheck disable=SC2086
    "${docker[@]}" $command >/dev/null 2>&1 || faults+=("docker $command fails")
  done
  rm -rf "$config"
  [ ${#faults[@]} -eq 0 ] || { printf '%s\n' "${faults[@]}" >&2; return 1; }
}

# Prints the folder that holds bin/docker, cli-plugins/docker-compose and cli-plugins/docker-buildx,
# fetching and unpacking only what the cache lacks. The folder is named by the packages' hashes.
docker_tools_tree() {
  mkdir -p "$QB_CACHE/docker-tools" "$QB_CACHE/debs"
  exec {lock}>"$QB_CACHE/docker-tools/.lock"
  flock "$lock"
  docker_tools_prepare_state
  local plan fault=
  # The suite moves: when it cannot be read or lacks a package, the last checked tools serve.
  if ! suite_update "$QB_DOCKER_SUITE" "the bundle's Docker CLI, Compose and Buildx"; then
    fault=$suite_fault
  elif ! plan=$(docker_tools_plan) || [ "$(grep -c . <<<"$plan")" -ne "${#QB_DOCKER_PACKAGES[@]}" ]; then
    fault="the Debian $QB_DOCKER_SUITE index of $(docker_tools_mirror) does not serve ${QB_DOCKER_PACKAGES[*]}"
  fi
  if [ -n "$fault" ]; then
    local last
    last=$(cat "$QB_CACHE/docker-tools/last" 2>/dev/null || true)
    if [ -n "$last" ] && [ -e "$QB_CACHE/docker-tools/$last/.verified" ]; then
      printf 'warning: %s\nThe Docker tools fetched before serve meanwhile.\n' "$fault" >&2
      exec {lock}>&-
      echo "$QB_CACHE/docker-tools/$last"
      return 0
    fi
    die "$fault"
  fi
  local key
  key=$(sha256sum <<<"$plan" | cut -c1-16)
  local tree=$QB_CACHE/docker-tools/$key
  if [ ! -e "$tree/.verified" ]; then
    local name file sha
    while read -r name file sha; do
      if ! echo "$sha  $QB_CACHE/debs/$file" | sha256sum --quiet -c - >/dev/null 2>&1; then
        step "Fetching $file"
        # apt-get download checks the file against the hash of the signed index.
        (cd "$QB_CACHE/debs" && docker_tools_apt download "$name") || die "cannot fetch $name"
      fi
    done <<<"$plan"
    rm -rf "$QB_CACHE/docker-tools/".staging.* # left by a run that was stopped
    local staging
    staging=$(mktemp -d "$QB_CACHE/docker-tools/.staging.XXXXXX")
    while read -r name file sha; do
      dpkg-deb -x "$QB_CACHE/debs/$file" "$staging/root"
    done <<<"$plan"
    mkdir -p "$staging/tools/bin" "$staging/tools/cli-plugins"
    install -m 0755 "$staging/root/usr/bin/docker" "$staging/tools/bin/docker"
    local plugin
    for plugin in docker-compose docker-buildx; do
      install -m 0755 "$staging/root/usr/libexec/docker/cli-plugins/$plugin" "$staging/tools/cli-plugins/$plugin"
    done
    docker_tools_check "$staging/tools" || { rm -rf "$staging"; die "the Docker tools of Debian $QB_DOCKER_SUITE fail the check above"; }
    touch "$staging/tools/.verified"
    rm -rf "$tree"
    mv "$staging/tools" "$tree"
    rm -rf "$staging"
    # The new tools are complete and checked: what the suite had before is superseded.
    local old
    for old in "$QB_CACHE/docker-tools"/*/; do
      [ "$(basename "$old")" = "$key" ] || rm -rf "$old"
    done
    for old in "$QB_CACHE/debs"/*.deb; do
      [ -e "$old" ] || continue
      awk -v file="$(basename "$old")" '$2 == file { found = 1 } END { exit !found }' <<<"$plan" || rm -f "$old"
    done
  fi
  echo "$key" >"$QB_CACHE/docker-tools/last"
  exec {lock}>&-
  echo "$tree"
}

# Copies the tools into a bundle's Resources/DockerTools.
install_docker_tools() {
  local target=$1 tree
  tree=$(docker_tools_tree) || exit 1
  mkdir -p "$target/bin" "$target/cli-plugins"
  install -m 0755 "$tree/bin/docker" "$target/bin/docker"
  install -m 0755 "$tree/cli-plugins/docker-compose" "$tree/cli-plugins/docker-buildx" "$target/cli-plugins/"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  source "$(dirname "$0")/common.sh"
  [ $# -eq 1 ] || die "usage: docker-tools.sh LINK"
  tree=$(docker_tools_tree)
  ln -sfn "$tree" "$1"
fi
