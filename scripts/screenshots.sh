#!/usr/bin/env bash
# Takes the documentation's screenshots: the main window with each of its pages, in German and in
# English, each on a fresh home, offscreen (no display needed): docs/screens/<de|en>/<page>.png.
# Build first (scripts/run.sh or cmake --build --preset default --target qavix_screenshot).
set -euo pipefail
cd "$(dirname "$0")/.."
shot=build/default/tools/screenshot/qavix_screenshot
pages=(main FrmMatrix FrmDataBase FrmImport FrmOutput FrmDDE FrmSpread FrmRTFeeds FrmEoDFeeds
       FrmWebQuotes FrmWebQuotesEoD FrmUTCDateTime FrmNews FrmAbout)
export QT_QPA_PLATFORM=offscreen
for language in de en; do
  index=0
  [ "$language" = en ] && index=1
  mkdir -p "docs/screens/$language"
  for page in "${pages[@]}"; do
    home=$(mktemp -d)
    mkdir -p "$home/init"
    printf '[Language]\nAPPLANG=%s\n' "$index" >"$home/init/global.ini"
    args=(--home "$home" "docs/screens/$language/$page.png")
    [ "$page" = main ] || args+=("$page")
    "$shot" "${args[@]}" >/dev/null
    rm -rf "$home"
  done
done
echo "screenshots in docs/screens/de and docs/screens/en"
