#!/bin/sh
# Logo quality: our --make-logo beside ImageMagick's `convert -dither FloydSteinberg
# -colors N` on the same pictures at the same size, at 16 and 256 colours; PSNR (RGB) and
# mean SSIM (luma) of each against the scaled original.
#
#   sh bench/logo_quality.sh [BUILD]     BUILD: a build with tolvan and tolvan_picture_quality
#                                        (default build/bench, as `make bench` leaves it)
#
# Pictures: photograph-like ones (ImageMagick plasma fractals, seeded, blurred), drawings
# (flat shapes, lines and text, anti-aliased), and PNGs that Debian's packages ship (desktop
# icons and artwork). Each is scaled to fit 320 x 240 (aspect kept) and composed over black
# by ImageMagick: that picture is the reference both quantisers start from, at its own size.
# 16 colours: our logo mode (entries 0 black, 7 grey, 15 white held); 256 colours: our EPA
# mode (0 black, 7 grey, 9 blue held), which keeps the picture's size. Ours is measured as
# the screen shows the logo (its 6-bit palette); ImageMagick's output with its 8-bit palette
# and no entry held.
set -eu
build=${1:-build/bench}
tolvan=$build/tolvan
quality=$build/bench/tolvan_picture_quality
im=/usr/bin/convert-im6.q16
[ -x "$im" ] || im=$(command -v convert-im6 || command -v convert)
identify=/usr/bin/identify-im6.q16
[ -x "$identify" ] || identify=$(command -v identify)
for f in "$tolvan" "$quality"; do
  [ -x "$f" ] || { echo "$f is missing: make bench builds it" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

i=0
add() { i=$((i + 1)); cp "$2" "$work/src$i.png"; echo "$1" > "$work/name$i"; }
for seed in 3 11 29; do
  "$im" -seed $seed -size 480x360 plasma:fractal -blur 0x2 "$work/p.png"
  add "photo (plasma, seed $seed)" "$work/p.png"
done
"$im" -size 480x360 xc:white -fill '#c03020' -draw 'circle 150,180 150,60' \
  -fill '#2050c0' -draw 'rectangle 260,60 440,200' -fill '#f0c020' -draw 'polygon 260,330 360,220 460,330' \
  -stroke black -strokewidth 6 -draw 'line 20,340 460,20' -fill none -stroke '#208040' \
  -strokewidth 10 -draw 'ellipse 240,180 220,150 0,360' "$work/d.png"
add "drawing (shapes)" "$work/d.png"
"$im" -size 480x360 gradient:'#203060'-'#e0a040' -fill white -stroke black -strokewidth 2 \
  -draw 'roundrectangle 60,80 420,280 30,30' -fill '#3070d0' -stroke none -draw 'circle 140,180 140,120' \
  -fill '#d04040' -draw 'rectangle 220,130 380,230' "$work/d2.png"
add "drawing (gradient and shapes)" "$work/d2.png"
for png in /usr/share/pixmaps/debian-logo.png \
  /usr/share/icons/Adwaita/512x512/places/folder-pictures.png \
  /usr/share/icons/Adwaita/512x512/mimetypes/video-x-generic.png \
  /usr/share/icons/hicolor/256x256/apps/chromium.png; do
  [ -f "$png" ] && add "${png#/usr/share/}" "$png"
done

printf '| picture | colours | ours PSNR | ImageMagick PSNR | ours SSIM | ImageMagick SSIM |\n'
printf '|---|---|---|---|---|---|\n'
sum() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a + b }'; }
n=0
for c in 16 256; do
  ours_p=0 im_p=0 ours_s=0 im_s=0 count=0
  k=1
  while [ $k -le $i ]; do
    src=$work/src$k.png ref=$work/ref$k.png
    "$im" "$src" -background black -flatten -resize '320x240>' "PNG24:$ref"
    mode=""
    [ $c = 256 ] && mode=--epa
    size=$("$identify" -format "%wx%h" "$ref")
    w=${size%x*}
    if [ $c = 256 ] && [ $((w % 8)) -ne 0 ]; then  # our 256-colour widths are multiples of 8
      w=$((w / 8 * 8))
      "$im" "$ref" -crop "${w}x${size#*x}+0+0" +repage "PNG24:$ref"
      size="${w}x${size#*x}"
    fi
    "$tolvan" --make-logo "$ref" "$work/o.bmp" --colours $c --size "$size" $mode \
      --preview "$work/ours.png" 2>/dev/null
    "$im" "$ref" -dither FloydSteinberg -colors $c "PNG24:$work/im.png"
    set -- $("$quality" "$ref" "$work/ours.png" "$work/im.png" | tr '\n' ' ')
    printf '| %s | %s | %s | %s | %s | %s |\n' "$(cat "$work/name$k")" $c "$1" "$3" "$2" "$4"
    ours_p=$(sum $ours_p "$1") im_p=$(sum $im_p "$3") ours_s=$(sum $ours_s "$2") im_s=$(sum $im_s "$4")
    count=$((count + 1))
    k=$((k + 1))
  done
  awk -v c=$c -v n=$count -v a=$ours_p -v b=$im_p -v s=$ours_s -v t=$im_s 'BEGIN {
    printf "| **mean** | %s | **%.2f** | **%.2f** | **%.4f** | **%.4f** |\n", c, a / n, b / n, s / n, t / n }'
done
