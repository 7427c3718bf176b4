# Puts the Node.js the front end's tools run on first on PATH: the system's
# when it is new enough, else the project's own build in third_party/node,
# which scripts/setup unpacks when the system's is older (Debian 12's is 18).
#
# Sourced, not run, by every script that runs node or npm:
#   source "$root/scripts/node-env.sh"
# Defines vorma_node_home and vorma_node_ok for scripts/setup.

vorma_node_home="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/third_party/node"

# True when the node and npm on PATH are ones every front-end tool accepts.
# Vite 7 is the strictest: ^20.19.0 || >=22.12.0 (vitest 3, tailwindcss 4 and
# playwright-core accept every version it does).
vorma_node_ok() {
  local version major minor
  command -v npm >/dev/null 2>&1 || return 1
  version="$(node --version 2>/dev/null)" || return 1
  version="${version#v}"
  major="${version%%.*}"
  minor="${version#*.}"
  minor="${minor%%.*}"
  [[ "$major" =~ ^[0-9]+$ && "$minor" =~ ^[0-9]+$ ]] || return 1
  ((major == 20 && minor >= 19 || major == 22 && minor >= 12 || major > 22))
}

if ! vorma_node_ok && [ -x "$vorma_node_home/bin/node" ]; then
  export PATH="$vorma_node_home/bin:$PATH"
  # Debian's Node.js trusts the system's certificates; this build only those it
  # carries, so a registry reached through a local authority would be refused.
  if [ -z "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f /etc/ssl/certs/ca-certificates.crt ]; then
    export NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt
  fi
fi
