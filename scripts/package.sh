#!/usr/bin/env bash
# Builds the Debian packages from the programs in build/bin (scripts/build.sh first):
#   build/packages/halvo-pos_<version>_<arch>.deb         the terminal: launcher, versioned release,
#                                                         desktop entry and icons
#   build/packages/halvo-pos-server_<version>_<arch>.deb  the self-host service as a systemd unit
# Maintainer scripts honour DPKG_ROOT, so the packages install into a bare root too.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD
bin=${HALVO_BIN:-$here/build/bin}
out=${HALVO_PACKAGES:-$here/build/packages}
version=$(sed -n 's/^HALVO_VERSION:STRING=//p' build/CMakeCache.txt 2>/dev/null || true)
version=${version:-0.1.0}
arch=$(dpkg --print-architecture)
maintainer="Halvo POS developers <pos@halvo.example>"

for program in halvo-pos halvo-pos-launcher halvo-pos-server; do
  [[ -x $bin/$program ]] || { echo "package: $bin/$program is missing; run scripts/build.sh first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# Depends from the libraries the programs link (dpkg-shlibdeps wants a debian/control).
shlibs() {
  mkdir -p "$work/shlibs/debian"
  printf 'Source: halvo-pos\n\nPackage: halvo-pos\nArchitecture: any\n' > "$work/shlibs/debian/control"
  (cd "$work/shlibs" && dpkg-shlibdeps -O "$@" 2>/dev/null) | sed -n 's/^shlibs:Depends=//p'
}

common_docs() {  # root package
  local doc=$1/usr/share/doc/$2
  install -d -m 0755 "$doc"
  cat > "$doc/copyright" <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: $2
Source: https://halvo.example/pos

Files: *
Copyright: 2026 Halvo POS developers
License: proprietary
 All rights reserved.
EOF
  printf '%s (%s) stable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
    "$2" "$version" "$version" "$maintainer" "$(date -R -d @"${SOURCE_DATE_EPOCH:-$(date +%s)}")" |
    gzip -9n > "$doc/changelog.gz"
  chmod 0644 "$doc/copyright" "$doc/changelog.gz"
}

build_deb() {  # root name
  find "$1" -type d -exec chmod 0755 {} +
  chmod 0755 "$1/DEBIAN"
  local size
  size=$(du -sk --exclude=DEBIAN "$1" | cut -f1)
  sed -i "s/^Installed-Size: .*/Installed-Size: $size/" "$1/DEBIAN/control"
  (cd "$1" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) > "$1/DEBIAN/md5sums"
  chmod 0644 "$1/DEBIAN/md5sums"
  dpkg-deb --root-owner-group -Zxz --build "$1" "$out/${2}_${version}_${arch}.deb" >/dev/null
  echo "$out/${2}_${version}_${arch}.deb"
}

# ---- the terminal ----
t=$work/halvo-pos
release=/usr/lib/halvo-pos/releases/$version
install -d "$t/DEBIAN" "$t$release/bin" "$t/usr/bin" "$t/usr/share/applications" "$t/etc/halvo-pos"
install -m 0755 -s "$bin/halvo-pos" "$t$release/bin/halvo-pos"
install -m 0755 -s "$bin/halvo-pos-launcher" "$t/usr/lib/halvo-pos/halvo-pos-launcher"
ln -s ../lib/halvo-pos/halvo-pos-launcher "$t/usr/bin/halvo-pos"
for size in 16 32 256; do
  icon=client/public/favicon/favicon-${size}x${size}.png
  [[ $size == 256 ]] && icon=client/public/logo.png
  install -D -m 0644 "$icon" "$t/usr/share/icons/hicolor/${size}x${size}/apps/halvo-pos.png"
done
cat > "$t/usr/share/applications/halvo-pos.desktop" <<'EOF'
[Desktop Entry]
Type=Application
Name=Halvo POS
GenericName=Point of Sale
Comment=Point-of-sale terminal
Exec=halvo-pos
Icon=halvo-pos
Terminal=false
Categories=Office;Finance;
StartupNotify=false
EOF
chmod 0644 "$t/usr/share/applications/halvo-pos.desktop"
cat > "$t/etc/halvo-pos/update.conf" <<'EOF'
# Where this till looks for signed updates. Read only while the file is owned
# by root and writable by no one else.
#   endpoint = https://updates.example.com/latest.json
#   public_key = <Base64 of the release public key file, 152 characters>
#   ca_file = /etc/ssl/certs/my-shop-ca.pem      (optional, extra trust anchor)
#   health_seconds = 60                            (time a new release has to show its window)
EOF
chmod 0644 "$t/etc/halvo-pos/update.conf"
common_docs "$t" halvo-pos
cat > "$t/usr/share/doc/halvo-pos/README" <<'EOF'
Halvo POS terminal
==================

Start "Halvo POS" from the desktop menu, or run halvo-pos. That is the
launcher: it starts the installed release from /var/lib/halvo-pos-terminal
(versions/<version>, with "current" pointing at the one in use), starts it
again after an update, and switches back to the previous release when a new
one does not show its window within the time set in /etc/halvo-pos/update.conf.

Users who run the terminal must be in the group halvo-pos to install updates:

    adduser cashier halvo-pos

Updates come only from the endpoint in /etc/halvo-pos/update.conf and only
when signed by the key given there.
EOF
chmod 0644 "$t/usr/share/doc/halvo-pos/README"
echo /etc/halvo-pos/update.conf > "$t/DEBIAN/conffiles"
cat > "$t/DEBIAN/control" <<EOF
Package: halvo-pos
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: 0
Depends: $(shlibs -e"$t$release/bin/halvo-pos" -e"$t/usr/lib/halvo-pos/halvo-pos-launcher"), passwd
Section: misc
Priority: optional
Homepage: https://halvo.example/pos
Description: Halvo POS point-of-sale terminal
 The desktop point-of-sale terminal of the Halvo business platform: one
 full-screen window for sales, payments, receipts, the cash drawer and the
 kitchen, with receipt printers and drawers on serial ports or the network.
 It installs signed updates into versioned directories and rolls back a
 release that does not start.
EOF
cat > "$t/DEBIAN/postinst" <<EOF
#!/bin/sh
set -e
version=$version
EOF
cat >> "$t/DEBIAN/postinst" <<'EOF'
if [ "$1" = configure ]; then
  root="${DPKG_ROOT:-}/var/lib/halvo-pos-terminal"
  if ! grep -q '^halvo-pos:' "${DPKG_ROOT:-}/etc/group" 2>/dev/null; then
    groupadd --system --prefix "${DPKG_ROOT:-/}" halvo-pos
  fi
  mkdir -p "$root/versions" "$root/state"
  if [ ! -x "$root/versions/$version/bin/halvo-pos" ]; then
    rm -rf "$root/versions/.partial-$version"
    cp -a "${DPKG_ROOT:-}/usr/lib/halvo-pos/releases/$version" "$root/versions/.partial-$version"
    sync
    mv "$root/versions/.partial-$version" "$root/versions/$version"
  fi
  current=$(readlink "$root/current" 2>/dev/null || true)
  current=${current##*/}
  if [ -z "$current" ] || dpkg --compare-versions "$version" gt "$current"; then
    ln -sfn "versions/$version" "$root/current.new"
    mv -T "$root/current.new" "$root/current"
    rm -f "$root/state/trial"
  fi
  gid=$(sed -n 's/^halvo-pos:[^:]*:\([0-9]*\):.*/\1/p' "${DPKG_ROOT:-}/etc/group")
  chown -R -h "0:$gid" "$root"
  chmod 2775 "$root" "$root/versions" "$root/state"
fi
exit 0
EOF
cat > "$t/DEBIAN/postrm" <<'EOF'
#!/bin/sh
set -e
if [ "$1" = purge ]; then
  rm -rf "${DPKG_ROOT:-}/var/lib/halvo-pos-terminal"
fi
exit 0
EOF
chmod 0755 "$t/DEBIAN/postinst" "$t/DEBIAN/postrm"
build_deb "$t" halvo-pos

# ---- the service ----
s=$work/halvo-pos-server
install -d "$s/DEBIAN" "$s/usr/bin" "$s/lib/systemd/system" "$s/etc/default"
install -m 0755 -s "$bin/halvo-pos-server" "$s/usr/bin/halvo-pos-server"
cat > "$s/lib/systemd/system/halvo-pos-server.service" <<'EOF'
[Unit]
Description=Halvo POS self-host service
After=network-online.target
Wants=network-online.target

[Service]
Type=simple
User=halvo-pos-server
Group=halvo-pos-server
EnvironmentFile=-/etc/default/halvo-pos-server
ExecStart=/usr/bin/halvo-pos-server --data-dir /var/lib/halvo-pos-server
Restart=on-failure
StateDirectory=halvo-pos-server
StateDirectoryMode=0750
UMask=0077
NoNewPrivileges=yes
ProtectSystem=strict
ProtectHome=yes
PrivateTmp=yes
PrivateDevices=yes
ProtectKernelTunables=yes
ProtectControlGroups=yes

[Install]
WantedBy=multi-user.target
EOF
chmod 0644 "$s/lib/systemd/system/halvo-pos-server.service"
cat > "$s/etc/default/halvo-pos-server" <<'EOF'
# Options of halvo-pos-server as environment variables (halvo-pos-server --help).
#HALVO_LISTEN=127.0.0.1:8080
#HALVO_PUBLIC_URL=https://pos.example.com
#HALVO_RELEASES_DIR=/var/lib/halvo-pos-server/releases
EOF
chmod 0644 "$s/etc/default/halvo-pos-server"
echo /etc/default/halvo-pos-server > "$s/DEBIAN/conffiles"
common_docs "$s" halvo-pos-server
cat > "$s/usr/share/doc/halvo-pos-server/README" <<'EOF'
Halvo POS self-host service
===========================

The service runs as the system user halvo-pos-server with its data (the
SQLite database and the generated token secret) in /var/lib/halvo-pos-server:

    systemctl enable --now halvo-pos-server

Options go into /etc/default/halvo-pos-server as environment variables;
halvo-pos-server --help lists them.

Creating the owner account
--------------------------

There is no open sign-up. Create the owner (and the business) on this
machine, as the service's user; the password is read from standard input:

    echo 'a-long-password' | sudo -u halvo-pos-server halvo-pos-server create-account \
        --data-dir /var/lib/halvo-pos-server \
        --email owner@example.com --name "Owner Name" --business "My Shop"

Serving the shop's terminal updates
-----------------------------------

With HALVO_RELEASES_DIR set, the service answers GET /latest.json and the
package files from that directory (as written by scripts/release.sh). Terminals
accept updates only over HTTPS, so put a TLS proxy in front of the service and
set the tills' /etc/halvo-pos/update.conf to https://<your host>/latest.json.
EOF
chmod 0644 "$s/usr/share/doc/halvo-pos-server/README"
cat > "$s/DEBIAN/control" <<EOF
Package: halvo-pos-server
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: 0
Depends: $(shlibs -e"$s/usr/bin/halvo-pos-server"), passwd
Section: net
Priority: optional
Homepage: https://halvo.example/pos
Description: Halvo POS self-host service
 The service behind Halvo POS terminals for shops that host it themselves:
 accounts and sign-in, locations, terminals, staff, the menu, orders,
 receipts and live events, kept in SQLite.
EOF
cat > "$s/DEBIAN/postinst" <<'EOF'
#!/bin/sh
set -e
if [ "$1" = configure ]; then
  prefix="${DPKG_ROOT:-/}"
  if ! grep -q '^halvo-pos-server:' "${DPKG_ROOT:-}/etc/passwd" 2>/dev/null; then
    groupadd --system --prefix "$prefix" halvo-pos-server 2>/dev/null || true
    useradd --system --prefix "$prefix" --gid halvo-pos-server --home-dir /var/lib/halvo-pos-server \
      --no-create-home --shell /usr/sbin/nologin halvo-pos-server
  fi
  install -d -m 0750 "${DPKG_ROOT:-}/var/lib/halvo-pos-server"
  ids=$(sed -n 's/^halvo-pos-server:[^:]*:\([0-9]*\):\([0-9]*\):.*/\1:\2/p' "${DPKG_ROOT:-}/etc/passwd")
  chown "$ids" "${DPKG_ROOT:-}/var/lib/halvo-pos-server"
  if [ -z "${DPKG_ROOT:-}" ] && [ -d /run/systemd/system ]; then
    systemctl daemon-reload >/dev/null || true
  fi
fi
exit 0
EOF
cat > "$s/DEBIAN/postrm" <<'EOF'
#!/bin/sh
set -e
if [ "$1" = purge ]; then
  rm -rf "${DPKG_ROOT:-}/var/lib/halvo-pos-server"
fi
if [ -z "${DPKG_ROOT:-}" ] && [ -d /run/systemd/system ]; then
  systemctl daemon-reload >/dev/null || true
fi
exit 0
EOF
chmod 0755 "$s/DEBIAN/postinst" "$s/DEBIAN/postrm"
build_deb "$s" halvo-pos-server
