; What the guest sees of the frame's start, and the mosaic's first line.
; BG1 (mode 0) shows one tile everywhere whose row 0 is colour 2 (green) and
; row 1 colour 1 (red); MOSAIC = $F1, written in every NMI, makes each
; 16-line block repeat its first row, which is red when the blocks begin on
; line 1. 128 sprites of 16x16 at the top left overflow both sprite limits
; on lines 1-16. Interlace is on. Each NMI logs, at its count n:
;   $0400+n  $213F in vertical blank (bit 7: the interlace field)
;   $0500+n  $213E in vertical blank (the flags of the last frame drawn)
;   $0600+n  $213E once vertical blank is over (the frame has begun)
.p816
.smart
.include "boot.inc"
.segment "CODE"
Reset:
  boot_native
  lda #$80
  sta $2100         ; forced blank while setting up
  stz $2105         ; mode 0
  lda #$04
  sta $2107         ; BG1 map at VRAM $0400: all zero, tile 0
  stz $210B         ; BG1 tiles at VRAM 0
  lda #$01
  sta $2121
  lda #$1F
  sta $2122
  stz $2122         ; colour 1 red
  lda #$E0
  sta $2122
  lda #$03
  sta $2122         ; colour 2 green
  lda #$80
  sta $2115         ; the address steps after the high byte
  ldx #$0000
  stx $2116
  stz $2118
  lda #$FF
  sta $2119         ; tile 0, row 0: colour 2
  sta $2118
  stz $2119         ; row 1: colour 1
  ldx #$0100
  stx $2102         ; OAM's high table
  lda #$AA          ; every sprite large
  ldy #32
@large:
  sta $2104
  dey
  bne @large
  lda #$11
  sta $212C         ; BG1 and sprites
  lda #$01
  sta $2133         ; interlace
  lda #$0F
  sta $2100
  lda #$80
  sta $4200         ; NMI
  cli
Main:
  wai
  bra Main

Nmi:
  pha
  phx
  lda $4210
  lda #$F1
  sta $2106         ; mosaic 16 on BG1, written in vertical blank
  ldx $10
  lda $213F
  sta $0400,x
  lda $213E
  sta $0500,x
@vblank:
  lda $4212
  bmi @vblank
  lda $213E
  sta $0600,x
  inx
  stx $10
  plx
  pla
  rti

Irq:
  rti

.include "header.inc"
