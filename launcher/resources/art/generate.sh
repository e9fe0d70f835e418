#!/usr/bin/env bash
# Draws the launcher's artwork with ImageMagick 6 and the NanumGothic / NanumSquare fonts
# (Debian package fonts-nanum):
#
#   background1.png                      420 x 306  panel background
#   bt_help1_{n,o,d}.png                 153 x 57   logo / help button
#   bt_{home,vod,tv,movie}1_{n,o,d}.png   70 x 50   service buttons
#   bt_comic1_{n,o,d}.png                 70 x 49   comic button
#   bt_{left,right}1_{n,o,d}.png          40 x 90   banner arrows (translucent)
#   imgs.png, imgn.png                     6 x 7    page indicator dots (current, other)
#   lumo.ico                          16, 32, 48    program icon (32-bit with alpha)
#
# Usage: generate.sh [output-dir]   (default: the folder of this script)
#
# The output is byte-for-byte reproducible on the same ImageMagick and font versions: PNGs are
# written as plain 8-bit RGBA without ancillary chunks (no timestamps, no gamma or profile).
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
OUT=${1:-$HERE}
mkdir -p "$OUT"

FONT_DIR=/usr/share/fonts/truetype/nanum
FONT_TEXT=$FONT_DIR/NanumGothicBold.ttf
FONT_LOGO=$FONT_DIR/NanumSquareB.ttf
FONT_LOGO_LIGHT=$FONT_DIR/NanumSquareR.ttf
for f in "$FONT_TEXT" "$FONT_LOGO" "$FONT_LOGO_LIGHT"; do
  [[ -f $f ]] || { echo "generate.sh: missing font $f (install fonts-nanum)" >&2; exit 1; }
done
command -v convert >/dev/null || { echo "generate.sh: ImageMagick 'convert' not found" >&2; exit 1; }

# One thread: keeps resampling and blending results independent of the machine.
export MAGICK_THREAD_LIMIT=1
export LC_ALL=C.UTF-8

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# --- palette -----------------------------------------------------------------------------------
PANEL='#1B1E28'        # RGB(27,30,40): the header, shared with the two labels' opaque background
ACCENT='#1351F9'       # brand blue
ACCENT_LIGHT='#4F7DFF' # brand blue lifted for small strokes on the dark panel
ACCENT_DEEP='#0B34AE'  # pressed blue
TILE_TOP='#222634'     # service column, top of the gradient
TILE_BOTTOM='#1D2029'  # service column, bottom of the gradient
LINE='#2C3142'         # hairlines between tiles and along the column
TEXT='#C9CDD6'         # tile captions at rest
LIVE='#FF4D5E'         # the "on air" dot of the TV glyph

SS=4 # supersampling factor for vector shapes (drawn large, box-filtered down)

# save NAME ARGS... : run convert ARGS and write $OUT/NAME as a plain RGBA PNG.
save() {
  local name=$1
  shift
  convert "$@" -strip -define png:exclude-chunk=all "PNG32:$OUT/$name"
}

# shrink IN OUT : box-filter a supersampled layer down to its final size.
shrink() {
  convert "$1" -filter Box -resize "$((100 / SS))%" "PNG32:$2"
}

# text_width FONT SIZE TEXT : advance width in pixels of TEXT.
text_width() {
  convert -font "$1" -pointsize "$2" label:"$3" -format '%w' info:
}

# --- the brand mark: a rounded blue square with a white play triangle ---------------------------
# mark SIZE INSET TOP BOTTOM OUT [TRIANGLE] : SIZE x SIZE transparent image, square inset by
# INSET pixels, vertical gradient TOP..BOTTOM, triangle white unless given.
mark() {
  local size=$1 inset=$2 top=$3 bottom=$4 out=$5 tri=${6:-white}
  local big=$((size * SS))
  local a=$(bc <<<"scale=3; $inset * $SS") b=$(bc <<<"scale=3; ($size - $inset) * $SS - 1")
  local side=$(bc <<<"scale=3; $b - $a")
  local r=$(bc <<<"scale=3; $side * 0.24")
  # Play triangle, optically centred (nudged right of the geometric centre).
  local tx1=$(bc <<<"scale=3; $a + $side * 0.38") ty1=$(bc <<<"scale=3; $a + $side * 0.27")
  local ty2=$(bc <<<"scale=3; $a + $side * 0.73") tx3=$(bc <<<"scale=3; $a + $side * 0.76")
  local ty3=$(bc <<<"scale=3; $a + $side * 0.50")
  convert -size "${big}x${big}" "gradient:$top-$bottom" -alpha set \
    \( -size "${big}x${big}" xc:none -fill white \
       -draw "roundrectangle $a,$a $b,$b $r,$r" \) \
    -compose DstIn -composite \
    -compose Over -fill "$tri" -stroke "$tri" -strokewidth "$(bc <<<"scale=3; $side * 0.05")" \
    -draw "stroke-linejoin round polygon $tx1,$ty1 $tx1,$ty2 $tx3,$ty3" \
    "PNG32:$WORK/mark-big.png"
  shrink "$WORK/mark-big.png" "$out"
}

# --- service glyphs (20 x 20, stroked outlines) ----------------------------------------------
# glyph NAME COLOUR OUT
glyph() {
  local name=$1 c=$2 out=$3 mvg
  local pen="fill none stroke $c stroke-width 1.7 stroke-linecap round stroke-linejoin round"
  local ink="fill $c stroke none"
  case $name in
    home)
      mvg="$pen polyline 2.5,10 10,3.6 17.5,10 polyline 5,8.4 5,16.8 15,16.8 15,8.4
           $ink roundrectangle 8.4,11.6 11.6,17.4 0.8,0.8" ;;
    vod)
      mvg="$pen roundrectangle 2.5,3.8 17.5,16.2 2.6,2.6
           $ink polygon 8.2,7.1 8.2,12.9 13.3,10" ;;
    tv)
      mvg="$pen roundrectangle 2.5,6.6 17.5,17 2.4,2.4 line 6.6,2.6 10,6.4 line 13.4,2.6 10,6.4
           fill $LIVE stroke none circle 14.3,9.7 15.6,9.7" ;;
    movie)
      mvg="$pen roundrectangle 2.8,8.6 17.2,17 1.6,1.6 polyline 2.8,8.6 2.8,4.4 17.2,4.4 17.2,8.6
           line 7.6,4.6 5.6,8.4 line 11.8,4.6 9.8,8.4 line 16,4.6 14,8.4" ;;
    comic)
      mvg="$pen roundrectangle 2.5,3.2 17.5,13.4 4.6,4.6
           $ink polygon 5.6,12.6 4.8,17.6 10.6,12.6
           circle 6.8,8.3 7.85,8.3 circle 10,8.3 11.05,8.3 circle 13.2,8.3 14.25,8.3" ;;
    *) echo "unknown glyph $name" >&2; exit 1 ;;
  esac
  convert -size "$((20 * SS))x$((20 * SS))" xc:none -draw "scale $SS,$SS $mvg" "PNG32:$WORK/glyph-big.png"
  shrink "$WORK/glyph-big.png" "$out"
}

# --- service tiles ---------------------------------------------------------------------------
# tile NAME GLYPH CAPTION HEIGHT SEPARATOR(top|bottom)
# The column's tiles overlap by a pixel here and there (vod over tv, comic over movie); each
# tile carries one hairline, at the bottom or (comic) at the top, so that exactly one line shows
# between any two neighbours.
tile() {
  local name=$1 gl=$2 caption=$3 h=$4 sep=$5
  local w=70 sep_y dy=0
  if [[ $sep == top ]]; then sep_y=0; dy=1; else sep_y=$((h - 1)); fi
  local state
  for state in n o d; do
    local bg_top bg_bottom ink txt shift=0 extra=()
    case $state in
      n) bg_top=$TILE_TOP; bg_bottom=$TILE_BOTTOM; ink=$ACCENT_LIGHT; txt=$TEXT
         extra=(-fill "$LINE" -draw "line 0,0 0,$((h - 1))" -draw "line 10,$sep_y 59,$sep_y") ;;
      o) bg_top='#2A63FF'; bg_bottom=$ACCENT; ink='#FFFFFF'; txt='#FFFFFF'
         extra=(-fill '#6C93FF' -draw "line 0,0 0,$((h - 1))") ;;
      d) bg_top=$ACCENT_DEEP; bg_bottom='#0E3CC2'; ink='#D5E0FF'; txt='#D5E0FF'; shift=1
         extra=(-fill '#08287F' -draw "line 0,0 $((w - 1)),0" -draw "line 0,0 0,$((h - 1))"
                -fill '#0A2F98' -draw "line 1,1 $((w - 1)),1") ;;
    esac
    glyph "$gl" "$ink" "$WORK/glyph.png"
    save "bt_${name}_${state}.png" \
      -size "${w}x${h}" "gradient:$bg_top-$bg_bottom" \
      "${extra[@]}" \
      "$WORK/glyph.png" -geometry "+$((25 + shift))+$((6 + dy + shift))" -composite \
      -gravity North -font "$FONT_TEXT" -pointsize 12 -fill "$txt" \
      -annotate "+$shift+$((29 + dy + shift))" "$caption" -gravity NorthWest
  done
}

# --- logo / help button ----------------------------------------------------------------------
logo_button() {
  # Lockup: the mark, then "LUMO" over a letter-spaced "ZONE" of the same width.
  local lumo_w zone_w kern state
  lumo_w=$(text_width "$FONT_LOGO" 26 "LUMO")
  zone_w=$(text_width "$FONT_LOGO" 12 "ZONE")
  kern=$(bc <<<"scale=2; ($lumo_w - $zone_w) / 3")
  for state in n o d; do
    local plate=() word1='#FFFFFF' word2=$ACCENT_LIGHT mtop=$ACCENT_LIGHT mbot=$ACCENT shift=0
    case $state in
      n) ;;
      o) plate=(-fill '#262B3B' -draw "roundrectangle 4,5 138,51 9,9")
         word2='#85A4FF'; mtop='#7095FF'; mbot='#2A63FF' ;;
      d) plate=(-fill '#13161E' -draw "roundrectangle 4,5 138,51 9,9")
         word1='#C9CED8'; word2='#3A69EC'; mtop='#2F62F0'; mbot=$ACCENT_DEEP; shift=1 ;;
    esac
    mark 34 0 "$mtop" "$mbot" "$WORK/logo-mark.png"
    save "bt_help1_${state}.png" \
      -size 153x57 "xc:$PANEL" "${plate[@]}" \
      "$WORK/logo-mark.png" -geometry "+$((12 + shift))+$((11 + shift))" -composite \
      -font "$FONT_LOGO" -pointsize 26 -fill "$word1" -stroke "$word1" -strokewidth 0.9 \
      -annotate "+$((55 + shift))+$((32 + shift))" "LUMO" \
      -pointsize 12 -kerning "$kern" -fill "$word2" -stroke "$word2" -strokewidth 0.3 \
      -annotate "+$((56 + shift))+$((46 + shift))" "ZONE"
  done
}

# --- banner arrows ---------------------------------------------------------------------------
# arrow NAME DIRECTION(left|right)
arrow() {
  local name=$1 dir=$2 state
  for state in n o d; do
    local plate rim chevron shift=0
    case $state in
      n) plate='rgba(8,10,16,0.42)'; rim='rgba(255,255,255,0.16)'; chevron='rgba(255,255,255,0.88)' ;;
      o) plate='rgba(19,81,249,0.88)'; rim='rgba(120,155,255,0.9)'; chevron='#FFFFFF' ;;
      d) plate='rgba(11,52,174,0.94)'; rim='rgba(8,40,127,0.95)'; chevron='rgba(225,232,255,0.95)'; shift=1 ;;
    esac
    local pts
    if [[ $dir == left ]]; then pts="23,36 15,45 23,54"; else pts="17,36 25,45 17,54"; fi
    convert -size "$((40 * SS))x$((90 * SS))" xc:none -draw "scale $SS,$SS
        fill $plate stroke $rim stroke-width 1 roundrectangle 7.5,22.5 32.5,67.5 12.5,12.5
        translate $shift,$shift
        fill none stroke $chevron stroke-width 3 stroke-linecap round stroke-linejoin round
        polyline $pts" "PNG32:$WORK/arrow-big.png"
    save "bt_${name}_${state}.png" "$WORK/arrow-big.png" -filter Box -resize "$((100 / SS))%"
  done
}

# --- page indicator dots (6 x 7: a 6 px disc over a one-pixel-lower shadow) ---------------------
dot() {
  local name=$1 colour=$2 k=8
  convert -size "$((6 * k))x$((7 * k))" xc:none \
    -fill 'rgba(0,0,0,0.45)' -draw "circle 24,32 24,8" -channel A -blur 0x4 +channel \
    -fill "$colour" -draw "circle 24,24 24,0.5" "PNG32:$WORK/dot-big.png"
  save "$name" "$WORK/dot-big.png" -filter Box -resize 6x7!
}

# --- background ------------------------------------------------------------------------------
background() {
  # Watermark for the empty main banner area: the mark and the wordmark, barely lifted.
  mark 44 0 '#2B3144' '#262B3B' "$WORK/wm-mark.png" '#343B50'
  local wm_w
  wm_w=$(( $(text_width "$FONT_LOGO" 30 "LUMO") + 6 + $(text_width "$FONT_LOGO_LIGHT" 30 "ZONE") ))
  local wm_x=$(( (350 - (44 + 12 + wm_w)) / 2 ))
  save background1.png \
    -size 420x306 "xc:$PANEL" \
    \( -size 350x196 'gradient:#242939-#1D212D' \) -geometry +0+57 -composite \
    \( -size 350x53 'gradient:#202431-#1C1F2A' \) -geometry +0+253 -composite \
    \( -size 70x249 "gradient:$TILE_TOP-$TILE_BOTTOM" \) -geometry +350+57 -composite \
    -fill "$LINE" -draw "line 0,253 349,253" -draw "line 350,57 350,305" \
    "$WORK/wm-mark.png" -geometry "+${wm_x}+133" -composite \
    -font "$FONT_LOGO" -pointsize 30 -fill '#2C3245' \
    -annotate "+$((wm_x + 56))+166" "LUMO" \
    -font "$FONT_LOGO_LIGHT" \
    -annotate "+$((wm_x + 56 + $(text_width "$FONT_LOGO" 30 "LUMO") + 6))+166" "ZONE" \
    -gravity North -font "$FONT_TEXT" -pointsize 11 -fill '#2E3447' \
    -annotate +0+272 "LUMO ZONE" -gravity NorthWest
}

# --- program icon ----------------------------------------------------------------------------
icon() {
  mark 48 2 '#3F74FF' "$ACCENT" "$WORK/icon-48.png"
  mark 32 1 '#3F74FF' "$ACCENT" "$WORK/icon-32.png"
  mark 16 0 '#3F74FF' "$ACCENT" "$WORK/icon-16.png"
  convert "$WORK/icon-16.png" "$WORK/icon-32.png" "$WORK/icon-48.png" "ICO:$OUT/lumo.ico"
}

background
logo_button
tile home1 home "홈" 50 bottom
tile vod1 vod "VOD" 50 bottom
tile tv1 tv "LIVE TV" 50 bottom
tile movie1 movie "영화" 50 bottom
tile comic1 comic "만화" 49 top
arrow left1 left
arrow right1 right
dot imgs.png "$ACCENT"
dot imgn.png '#FFFFFF'
icon
