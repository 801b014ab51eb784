#!/usr/bin/env bash
# Draws the program's pictures with ImageMagick (Debian package imagemagick)
# and writes them next to this script. The results are committed, so the
# build never runs this; run it again only to change a picture.
#
# Every picture the windows show is drawn twice from the same shapes and text:
# at its size (name.ext) and at twice its size (name@2x.ext) for screens
# scaled above 100 %. The maker's logo needs no second drawing: it is 600 x 600
# and shown at 201 x 201, so it has pixels to spare at 200 % already.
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
# Suffix of the file drawn at scale k: none at 1, "@2x" at 2.
variant() { if [ "$1" -eq 1 ]; then echo ""; else echo "@${1}x"; fi; }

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
header() { # scale
  local k=$1
  mark $((128 * k)) /tmp/zivazedo-mark.png
  "$CONVERT" -size $((601 * k))x$((88 * k)) xc:white \
    \( /tmp/zivazedo-mark.png -resize $((44 * k))x$((44 * k)) \) -geometry +$((8 * k))+$((9 * k)) -composite \
    -font "$BOLD" -pointsize $((25 * k)) -fill "$DARK_RED" -annotate +$((60 * k))+$((33 * k)) Zivazedo \
    -font "$REGULAR" -pointsize $((11 * k)) -fill "$GREY" -annotate +$((61 * k))+$((50 * k)) "Ihr Bewerberportal" \
    -fill "$RED" -draw "rectangle 0,$((60 * k)) $((601 * k - 1)),$((88 * k - 1))" \
    -sampling-factor 1x1 -quality 92 "${PLAIN[@]}" "header$(variant "$k").jpg"
}
header 1
header 2

# Maker's logo 600 x 600, shown scaled down to 201 x 201.
"$CONVERT" -size 600x600 xc:white \
  -fill '#1f4e79' -draw "circle 300,250 300,60" \
  -font "$BOLD" -pointsize 260 -fill white -gravity north -annotate +0+110 V \
  -font "$BOLD" -pointsize 92 -fill '#1f4e79' -gravity south -annotate +0+40 Vozodevu \
  -quality 90 "${PLAIN[@]}" maker-logo.jpg

# Sign-up banner 175 x 41.
banner() { # scale
  local k=$1
  "$CONVERT" -size $((175 * k))x$((41 * k)) xc:white \
    -fill "$RED" -draw "roundrectangle $k,$k $((174 * k - 1)),$((40 * k - 1)) $((8 * k)),$((8 * k))" \
    -font "$BOLD" -pointsize $((17 * k)) -fill white -gravity center -annotate +0+0 "Jetzt anmelden" \
    -sampling-factor 1x1 -quality 92 "${PLAIN[@]}" "signup-banner$(variant "$k").jpg"
}
banner 1
banner 2

# Busy animation 48 x 48: twelve dots on a ring, the bright one walking round,
# each frame stored with a delay of 80 ms.
busy() { # scale
  local k=$1 frames=()
  for step in $(seq 0 11); do
    local draw=()
    for dot in $(seq 0 11); do
      age=$(((step - dot + 12) % 12))
      case $age in 0) c="$RED" ;; 1) c='#e05050' ;; 2) c='#eb9090' ;; *) c='#e6e6e6' ;; esac
      read -r x y < <(awk -v d="$dot" -v k="$k" 'BEGIN { a = d * 3.14159265 / 6; printf "%.1f %.1f\n", 24 * k + 16 * k * sin(a), 24 * k - 16 * k * cos(a) }')
      draw+=(-fill "$c" -draw "circle $x,$y $x,$(awk -v y="$y" -v k="$k" 'BEGIN { printf "%.1f", y + 3.6 * k }')")
    done
    "$CONVERT" -size $((48 * k))x$((48 * k)) xc:white "${draw[@]}" "/tmp/zivazedo-busy-$step.png"
    frames+=("/tmp/zivazedo-busy-$step.png")
  done
  "$CONVERT" -delay 8 -loop 0 "${frames[@]}" +dither -colors 16 "${PLAIN[@]}" "busy$(variant "$k").gif"
  rm -f "${frames[@]}"
}
busy 1
busy 2

# Window icon and the larger renderings for packaging. A title bar at 200 %
# takes the 32 for its 16, a task bar the 64 or 96 for its 32 or 48.
mark 256 /tmp/zivazedo-mark-big.png
for size in 16 32 48 64 96 128 256; do
  "$CONVERT" /tmp/zivazedo-mark-big.png -resize "${size}x${size}" -depth 8 "${PLAIN[@]}" "icon$size.png"
done
rm -f /tmp/zivazedo-mark.png /tmp/zivazedo-mark-big.png
