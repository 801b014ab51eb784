#!/usr/bin/env bash
# Draws the program's pictures with ImageMagick (Debian package imagemagick)
# and writes them next to this script. The results are committed, so the
# build never runs this; run it again only to change a picture.
set -euo pipefail
cd "$(dirname "$0")"

CONVERT=${CONVERT:-convert}
FONT_DIR=/usr/share/fonts/truetype/liberation2
BOLD=$FONT_DIR/LiberationSans-Bold.ttf
REGULAR=$FONT_DIR/LiberationSans-Regular.ttf
RED='#d40000'
DARK_RED='#8a0000'
GREY='#6b6b6b'
# Plain files: no timestamps or profiles, so a rerun gives the same bytes.
PLAIN=(-strip -define png:exclude-chunks=date,time)

# The program mark: a red rounded square with a white "Z".
mark() { # size output
  local s=$1 r=$(($1 / 6)) p=$(($1 / 16))
  "$CONVERT" -size "${s}x${s}" xc:none -fill "$RED" \
    -draw "roundrectangle $p,$p $((s - 1 - p)),$((s - 1 - p)) $r,$r" \
    -font "$BOLD" -pointsize $((s * 3 / 4)) -fill white -gravity center -annotate +0+$((s / 32)) Z \
    "${PLAIN[@]}" "$2"
}

# Header 601 x 88. Only the left 176 x 64 is seen: a white panel covers the
# right part and the red tab bar the lowest rows.
mark 128 /tmp/zivazedo-mark.png
"$CONVERT" -size 601x88 xc:white \
  \( /tmp/zivazedo-mark.png -resize 44x44 \) -geometry +8+9 -composite \
  -font "$BOLD" -pointsize 25 -fill "$DARK_RED" -annotate +60+33 Zivazedo \
  -font "$REGULAR" -pointsize 11 -fill "$GREY" -annotate +61+50 "Ihr Bewerberportal" \
  -fill "$RED" -draw "rectangle 0,60 600,87" \
  -sampling-factor 1x1 -quality 92 "${PLAIN[@]}" header.jpg

# Maker's logo 600 x 600, shown scaled down to 201 x 201.
"$CONVERT" -size 600x600 xc:white \
  -fill '#1f4e79' -draw "circle 300,250 300,60" \
  -font "$BOLD" -pointsize 260 -fill white -gravity north -annotate +0+110 V \
  -font "$BOLD" -pointsize 92 -fill '#1f4e79' -gravity south -annotate +0+40 Vozodevu \
  -quality 90 "${PLAIN[@]}" maker-logo.jpg

# Sign-up banner 175 x 41.
"$CONVERT" -size 175x41 xc:white \
  -fill "$RED" -draw "roundrectangle 1,1 173,39 8,8" \
  -font "$BOLD" -pointsize 17 -fill white -gravity center -annotate +0+0 "Jetzt anmelden" \
  -sampling-factor 1x1 -quality 92 "${PLAIN[@]}" signup-banner.jpg

# Busy animation 48 x 48: twelve dots on a ring, the bright one walking round,
# each frame stored with a delay of 80 ms.
frames=()
for step in $(seq 0 11); do
  draw=()
  for dot in $(seq 0 11); do
    age=$(((step - dot + 12) % 12))
    case $age in 0) c="$RED" ;; 1) c='#e05050' ;; 2) c='#eb9090' ;; *) c='#e6e6e6' ;; esac
    read -r x y < <(awk -v d="$dot" 'BEGIN { a = d * 3.14159265 / 6; printf "%.1f %.1f\n", 24 + 16 * sin(a), 24 - 16 * cos(a) }')
    draw+=(-fill "$c" -draw "circle $x,$y $x,$(awk -v y="$y" 'BEGIN { printf "%.1f", y + 3.6 }')")
  done
  "$CONVERT" -size 48x48 xc:white "${draw[@]}" "/tmp/zivazedo-busy-$step.png"
  frames+=("/tmp/zivazedo-busy-$step.png")
done
"$CONVERT" -delay 8 -loop 0 "${frames[@]}" +dither -colors 16 "${PLAIN[@]}" busy.gif

# Window icon and the larger renderings for packaging.
for size in 16 32 48 128; do
  mark 256 /tmp/zivazedo-mark-big.png
  "$CONVERT" /tmp/zivazedo-mark-big.png -resize "${size}x${size}" -depth 8 "${PLAIN[@]}" "icon$size.png"
done
rm -f /tmp/zivazedo-mark.png /tmp/zivazedo-mark-big.png "${frames[@]}"
