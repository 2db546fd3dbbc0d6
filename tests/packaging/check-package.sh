#!/usr/bin/env bash
# Checks a kltandem .deb: every file a desktop install needs is in it, its menu entry and AppStream
# metadata validate, its manual page names every option the program takes, and it depends on what
# the program links and runs.
#
# Usage: check-package.sh PATH_TO.deb
set -u
deb=$1
fail=0
problem() { echo "FAIL: $*"; fail=1; }

for tool in dpkg-deb desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "SKIP: missing $tool (scripts/setup installs it)"; exit 77; }
done

contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
expected=(
  /usr/bin/kltandem
  /usr/share/applications/kltandem.desktop
  /usr/share/icons/hicolor/scalable/apps/kltandem.svg
  /usr/share/metainfo/org.kelbourne.kltandem.metainfo.xml
  /usr/share/mime/packages/kltandem.xml
  /usr/share/man/man1/kltandem.1.gz
  /usr/share/doc/kltandem/copyright
  /usr/share/doc/kltandem/changelog.gz
)
for size in 16 24 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/kltandem.png")
done
for f in "${expected[@]}"; do
  grep -qxF "$f" <<<"$contents" || problem "$f is not in the package"
done
# Everything under /usr: nothing of the build folder or /usr/local.
unexpected=$(grep -v -e '^/$' -e '^/usr/' <<<"$contents" || true)
[ -z "$unexpected" ] || problem "outside /usr: $unexpected"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp/root"
dpkg-deb -e "$deb" "$tmp/control"

desktop="$tmp/root/usr/share/applications/kltandem.desktop"
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || problem "the desktop file does not validate"
  types=$(sed -n 's/^MimeType=//p' "$desktop")
  for t in text/plain application/x-brf text/markdown text/html application/pdf application/epub+zip \
    application/rtf application/vnd.oasis.opendocument.text \
    application/vnd.openxmlformats-officedocument.wordprocessingml.document; do
    grep -qF "$t;" <<<"$types" || problem "the desktop file does not open $t"
  done
  # The BRF type it claims is one the package declares.
  grep -q 'type="application/x-brf"' "$tmp/root/usr/share/mime/packages/kltandem.xml" 2>/dev/null ||
    problem "application/x-brf is not declared"
fi
metainfo="$tmp/root/usr/share/metainfo/org.kelbourne.kltandem.metainfo.xml"
[ -f "$metainfo" ] && { appstreamcli validate --no-net "$metainfo" || problem "the AppStream metadata does not validate"; }

# The options are those the program itself prints; each has its place in the manual page.
man="$tmp/root/usr/share/man/man1/kltandem.1.gz"
if [ -f "$man" ] && [ -x "$tmp/root/usr/bin/kltandem" ]; then
  help=$(env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0 "$tmp/root/usr/bin/kltandem" --help) ||
    problem "kltandem --help failed"
  page=$(zcat "$man" | sed 's/\\-/-/g; s/\\f[BIRP]//g')
  options=$(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
  [ -n "$options" ] || problem "kltandem --help names no option"
  for o in $options; do
    grep -qF -- "$o" <<<"$page" || problem "the manual page does not describe $o"
  done
  version=$(env -u DISPLAY ASAN_OPTIONS=detect_leaks=0 "$tmp/root/usr/bin/kltandem" --version)
  grep -q "^Version: ${version#kltandem }$" "$tmp/control/control" ||
    problem "the package version is not the program's ($version)"
fi

depends=$(sed -n 's/^Depends: //p' "$tmp/control/control")
for d in libc6 libqt6widgets6 liblouis20 liblouis-data xdg-utils pandoc poppler-utils; do
  grep -qE "(^|, )$d( |,|$)" <<<"$depends" || problem "it does not depend on $d: $depends"
done

if [ $fail = 0 ]; then echo "the package holds and declares what it should"; fi
exit $fail
