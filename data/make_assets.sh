#!/usr/bin/env bash
# Draws the wizard's pictures into data/g/ (run once; the PNGs are committed).
# Needs ImageMagick and the Noto fonts of fonts-noto-core.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/g
bold=/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf
mkdir -p "$out"

# Logo: a presence mark (a ring around a dot, with two waves) and the name, white on clear.
convert -size 400x120 xc:none \
    -stroke white -strokewidth 8 -fill none -draw "circle 60,60 60,22" \
    -stroke none -fill '#1FB260' -draw "circle 60,60 60,46" \
    -stroke white -strokewidth 6 -fill none -draw "arc 4,4 116,116 200,250" -draw "arc 4,4 116,116 20,70" \
    -stroke none -fill white -font "$bold" -pointsize 64 -annotate +128+84 'Pelorin' \
    -strip "PNG32:$out/l1.png"

# Home menu icons, 24 x 24, white strokes on clear.
icon() { convert -size 24x24 xc:none -stroke white -strokewidth 2 -fill none "$@" -strip "PNG32:$out/$name.png"; }
name=0 icon -draw "polyline 3,12 12,4 21,12" -draw "polyline 6,10 6,21 18,21 18,10" -draw "rectangle 10,15 14,21"
name=1 icon -draw "circle 12,8 12,4" -draw "arc 4,14 20,30 180,360"
name=2 icon -draw "rectangle 5,3 19,21" -fill white -stroke none -draw "circle 15,12 15,10.5"
name=3 icon -draw "circle 12,12 12,9" -draw "arc 2,4 22,20 200,340" -draw "arc 2,4 22,20 20,160"

# Widget theme pictures.
convert -size 1x180 gradient: -rotate 90 -colorspace HSL \
    \( +clone -evaluate set 100% \) \( +clone -evaluate set 50% \) -combine -set colorspace HSL \
    -colorspace sRGB -resize 180x20\! -strip "PNG32:$out/picker-rainbow.png"
convert -size 16x16 xc:none -stroke black -strokewidth 1.5 -fill none -draw "circle 8,8 8,2" \
    -stroke none -fill black -draw "circle 8,8 8,5" -strip "PNG32:$out/icon-radio-on.png"
convert -size 16x16 xc:none -stroke black -strokewidth 1.5 -fill none -draw "circle 8,8 8,2" \
    -strip "PNG32:$out/icon-radio-off.png"
convert -size 16x16 xc:none -stroke black -strokewidth 2 -fill none -draw "polyline 3,6 8,11 13,6" \
    -strip "PNG32:$out/icon-group-open.png"
convert -size 16x16 xc:none -stroke black -strokewidth 2 -fill none -draw "polyline 6,3 11,8 6,13" \
    -strip "PNG32:$out/icon-group-closed.png"

# The program's icon: the mark on a dark rounded square.
convert -size 256x256 xc:none -fill '#212121' -draw "roundrectangle 0,0 255,255 40,40" \
    -stroke white -strokewidth 16 -fill none -draw "circle 128,128 128,58" \
    -stroke none -fill '#1FB260' -draw "circle 128,128 128,100" \
    -strip "PNG32:$out/icon.png"
