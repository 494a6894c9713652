#!/usr/bin/env bash
# Makes a signed terminal release for the updater:
#   scripts/release.sh --key SECRET_KEY_FILE --url-base https://updates.example.com/pos --out DIR
#                      [--version 0.2.0] [--program PATH] [--notes TEXT] [--prehash]
# Builds the terminal with that version (or packs --program as it is), packs
# bin/halvo-pos into DIR/halvo-pos-<version>-<platform>.tar.gz, signs it with the
# key in SECRET_KEY_FILE (made by `halvo-pos-sign keygen`) and writes DIR/latest.json.
# Serve DIR over HTTPS so that <url-base>/latest.json is the tills' endpoint.
set -euo pipefail
cd "$(dirname "$0")/.."

key= base= out= version= program= notes= prehash=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --key) key=$2; shift 2 ;;
    --url-base) base=${2%/}; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    --notes) notes=$2; shift 2 ;;
    --prehash) prehash=(--prehash); shift ;;
    *) echo "release: unknown option $1" >&2; exit 2 ;;
  esac
done
[[ -n $key && -n $base && -n $out ]] || { sed -n '2,9p' "$0" >&2; exit 2; }
[[ $base == https://* ]] || { echo "release: the URL base must be https://" >&2; exit 2; }
[[ -r $key ]] || { echo "release: cannot read the key file $key" >&2; exit 1; }

if [[ -z $program ]]; then
  [[ -n $version ]] || { echo "release: give --version (or --program with --version)" >&2; exit 2; }
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVO_VERSION="$version" >/dev/null
  cmake --build build -j"$(nproc)" --target halvo-pos halvo-pos-sign
  program=build/bin/halvo-pos
fi
[[ -n $version ]] || { echo "release: give --version" >&2; exit 2; }
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+(-[0-9A-Za-z.-]+)?$ ]] || { echo "release: $version is not a semantic version" >&2; exit 2; }
sign=${HALVO_SIGN:-build/bin/halvo-pos-sign}
[[ -x $sign ]] || cmake --build build -j"$(nproc)" --target halvo-pos-sign

platform="linux-$(uname -m)-tar"
name="halvo-pos-$version-$platform.tar.gz"
mkdir -p "$out"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
install -D -m 0755 "$program" "$tree/bin/halvo-pos"
tar --owner=0 --group=0 --numeric-owner -czf "$out/$name" -C "$tree" .
signature=$("$sign" sign "$key" "$out/$name" "${prehash[@]}" --comment "halvo-pos $version $name")

# The manifest's fields are made by a JSON writer, not pasted into text.
node -e '
  const [version, notes, platform, url, signature] = process.argv.slice(1);
  const manifest = { version, notes, pub_date: new Date().toISOString().replace(/\.\d+Z$/, "Z"),
                     platforms: { [platform]: { url, signature } } };
  process.stdout.write(JSON.stringify(manifest, null, 2) + "\n");
' "$version" "$notes" "$platform" "$base/$name" "$signature" > "$out/latest.json.new"
mv "$out/latest.json.new" "$out/latest.json"
echo "$out/$name"
echo "$out/latest.json"
