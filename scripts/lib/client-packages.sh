# Sourced. Installs the client's npm packages from the lock file when they are
# missing or were installed from another lock file. The build and the client
# suite both call it, so a fresh machine installs them once.
install_client_packages() {
  local client=$1 hash
  hash=$(sha256sum "$client/package-lock.json" | cut -d' ' -f1)
  if [[ ! -d $client/node_modules || "$(cat "$client/node_modules/.halvo-lock-hash" 2>/dev/null)" != "$hash" ]]; then
    (cd "$client" && npm ci --engine-strict --no-audit --no-fund --loglevel=error) || return 1
    echo "$hash" >"$client/node_modules/.halvo-lock-hash"
  fi
}
