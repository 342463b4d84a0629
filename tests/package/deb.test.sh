#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks what apt would
# install: control fields, the exact file list, both desktop validators, and
# that the five file kinds resolve to Plumo through the packaged MIME rules.
# Needs PLUMO_BUILD (the build folder), PLUMO_VERSION and PLUMO_APP_ID.
set -euo pipefail

build=${PLUMO_BUILD:?} version=${PLUMO_VERSION:?} app=${PLUMO_APP_ID:?}
arch=$(dpkg --print-architecture)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_DATA_HOME=$tmp/home/.local/share
export XDG_CACHE_HOME=$tmp/home/.cache LANG=C.UTF-8 LC_ALL=C.UTF-8
mkdir -p "$HOME"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check_eq() { [ "$2" == "$3" ] || fail "$1: expected '$3', got '$2'"; }

# Same configuration as `make deb`, written elsewhere so the two never meet.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; exit 1; }
deb=$tmp/out/plumo_${version}_${arch}.deb
[ -f "$deb" ] || { ls "$tmp/out"; echo "FAIL: no $(basename "$deb")"; exit 1; }

echo "# control fields"
field() { dpkg-deb -f "$deb" "$1"; }
check_eq Package "$(field Package)" plumo
check_eq Version "$(field Version)" "$version"
check_eq Architecture "$(field Architecture)" "$arch"
check_eq Section "$(field Section)" utils
check_eq Priority "$(field Priority)" optional
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is not 'Name <address>'"
[[ "$(field Installed-Size)" =~ ^[0-9]+$ ]] || fail "Installed-Size is not a number"
[ -n "$(field Homepage)" ] || fail "no Homepage"
[ "$(field Description | wc -l)" -gt 3 ] || fail "Description has no long part"
depends=$(field Depends)
echo "Depends: $depends"
# Computed by dpkg-shlibdeps (the font PDF exports embed added): every runtime library, with a minimum version
# where the library's symbols file gives one.
deps=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//')
for lib in libc6 libstdc++6 libglib2.0-0 libgtk-3-0 libwebkit2gtk-4.1-0 libayatana-appindicator3-1 \
  libbrotli1 libjavascriptcoregtk-4.1-0 libharfbuzz-subset0 fonts-dejavu-core; do
  grep -qE "^${lib//+/\\+}( |$)" <<<"$deps" || fail "Depends lacks $lib"
done
for lib in libc6 libglib2.0-0 libgtk-3-0 libwebkit2gtk-4.1-0; do
  grep -qE "^$lib \(>= [^)]+\)$" <<<"$deps" || fail "Depends has no minimum version of $lib"
done
grep -E -- '-dev( |$)|gtest' <<<"$deps" && fail "Depends names a build-only package"
# The caches are refreshed by other packages' triggers: no maintainer scripts,
# but the packages that own the caches are asked for.
check_eq Recommends "$(field Recommends)" "desktop-file-utils, shared-mime-info"
check_eq "control members" "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')" \
  "control md5sums "

echo "# file list"
expected=(
  "-rwxr-xr-x /usr/bin/plumo"
  "-rw-r--r-- /usr/lib/plumo/web-extensions/plumo-bytes.so"
  "-rw-r--r-- /usr/share/applications/$app.desktop"
  "-rw-r--r-- /usr/share/doc/plumo/copyright"
  "-rw-r--r-- /usr/share/man/man1/plumo.1.gz"
  "-rw-r--r-- /usr/share/icons/hicolor/scalable/apps/$app.svg"
  "-rw-r--r-- /usr/share/metainfo/$app.metainfo.xml"
  "-rw-r--r-- /usr/share/mime/packages/$app.xml"
)
for s in 16 24 32 48 64 128 256 512; do
  expected+=("-rw-r--r-- /usr/share/icons/hicolor/${s}x${s}/apps/$app.png")
done
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $1, $6}' <<<"$listing" | sort)
check_eq "files" "$files" "$(printf '%s\n' "${expected[@]}" | sort)"
awk '$2 != "root/root" {print "FAIL: owner " $2 " on " $6}' <<<"$listing" | grep . && failures=$((failures + 1))
awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" {print "FAIL: mode " $1 " on " $6}' <<<"$listing" | grep . && failures=$((failures + 1))

root=$tmp/root
dpkg-deb -x "$deb" "$root"
file -b "$root/usr/bin/plumo" | grep -q ', stripped' || fail "/usr/bin/plumo is not stripped"
# The program finds its byte channel module beside it, under ../lib: WebKit loads it by this entry.
module=$root/usr/lib/plumo/web-extensions/plumo-bytes.so
file -b "$module" | grep -q 'shared object.*, stripped' || fail "plumo-bytes.so is not a stripped shared object"
nm -D --defined-only "$module" | grep -qw webkit_web_extension_initialize ||
  fail "plumo-bytes.so does not export webkit_web_extension_initialize"
check_eq "plumo --version" "$("$root/usr/bin/plumo" --version)" "Plumo $version"
out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/plumo.1.gz" 2>&1 >/dev/null) ||
  fail "man plumo: $out"
[ -z "$out" ] || fail "man plumo warns: $out"

echo "# validators"
desktop=$root/usr/share/applications/$app.desktop
# Hints count too: the file must pass without a word from the validator.
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
[ -z "$out" ] || fail "desktop-file-validate: $out"
out=$(appstreamcli validate --strict --no-net "$root/usr/share/metainfo/$app.metainfo.xml" 2>&1) ||
  fail "appstreamcli validate: $out"
# The tree check also finds the desktop file and icons the metainfo points to.
out=$(appstreamcli validate-tree --strict --no-net "$root" 2>&1) || fail "appstreamcli validate-tree: $out"

echo "# file kinds offered to Plumo"
# A MIME database from the system's shared definitions plus the packaged ones,
# and the package's share/ as the only data folder: what a fresh system sees
# once the triggers have run.
# GLib lists an application only when its Exec is on PATH. Debian's python3,
# where python3-gi lives, whatever else comes first on PATH.
cp /usr/share/mime/packages/freedesktop.org.xml "$root/usr/share/mime/packages/"
XDG_DATA_DIRS=$root/usr/share update-mime-database "$root/usr/share/mime"
rm "$root/usr/share/mime/packages/freedesktop.org.xml"
# What desktop-file-utils' trigger does on install; GLib reads only this cache.
update-desktop-database "$root/usr/share/applications"
printf 'PLMO0' >"$tmp/backup.plmo"
PATH=$root/usr/bin:$PATH XDG_DATA_DIRS=$root/usr/share /usr/bin/python3 - "$app.desktop" "$tmp/backup.plmo" <<'EOF' || failures=$((failures + 1))
import sys
from gi.repository import Gio
app, backup = sys.argv[1], sys.argv[2]
bad = 0
for name, want in [('book.epub', 'application/epub+zip'), ('book.mobi', 'application/x-mobipocket-ebook'),
                   ('book.azw', 'application/vnd.amazon.ebook'), ('book.pdf', 'application/pdf'),
                   ('backup.plmo', 'application/x-plumo-backup')]:
    kind, _ = Gio.content_type_guess(name, None)
    default = Gio.AppInfo.get_default_for_type(kind, False)
    got = default.get_id() if default else None
    print(f'{name}: {kind} -> {got}')
    if kind != want or got != app:
        print(f'FAIL: {name} should be {want} opened by {app}')
        bad += 1
# A backup renamed without its extension is still known by its magic.
with open(backup, 'rb') as f:
    kind, _ = Gio.content_type_guess(None, f.read())
if kind != 'application/x-plumo-backup':
    print(f'FAIL: PLMO0 content sniffed as {kind}')
    bad += 1
sys.exit(1 if bad else 0)
EOF

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "ok: $(basename "$deb")"
