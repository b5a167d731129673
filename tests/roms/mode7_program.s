; A mode-7 floor under a mode-1 sky for the HD capture tests: BG mode 1 on
; lines 1-99 and mode 7 from line 100, set by HDMA, with matrix A and D
; shrinking as 1/(line - 40) below the horizon like a perspective floor.
; The first controller's B, Y and Select buttons turn on forced blank, BG1
; mosaic and interlace for the following frames.
.p816
.smart
.include "boot.inc"
.segment "CODE"
Reset:
  boot_native
  lda #$8F
  sta $2100
  lda #$80
  sta $2115         ; increment after the high byte
  stz $2116
  stz $2117
  rep #$30
  ldx #0
Fill:               ; word X: tile (X + X/128) & 7 in the low byte, a pixel
  txa               ; of colour 1 + 2 * ((X >> 6) & 7) + checker in the high
  lsr
  lsr
  lsr
  lsr
  lsr
  lsr
  lsr
  sta $00
  txa
  clc
  adc $00
  and #$0007
  sta $02
  txa
  lsr
  lsr
  lsr
  sta $04
  txa
  eor $04
  and #$0001
  sta $06
  txa
  lsr
  lsr
  lsr
  lsr
  lsr
  lsr
  and #$0007
  asl
  ora $06
  inc
  xba
  ora $02
  sta $2118
  inx
  cpx #$4000
  bne Fill
  sep #$20
  stz $2121
  ldx #0
Pal:
  lda Palette,x
  sta $2122
  inx
  cpx #64
  bne Pal
  stz $211A         ; M7SEL: the plane repeats
  lda #$00
  sta $211C
  sta $211C         ; B = 0
  sta $211D
  sta $211D         ; C = 0
  lda #$80
  sta $211F
  stz $211F         ; centre X = 128
  lda #$40
  sta $2120
  stz $2120         ; centre Y = 64
  stz $210D
  stz $210D
  stz $210E
  stz $210E
  lda #$01
  sta $212C         ; BG1 on the main screen
  stz $212D
  ; HDMA 0: BGMODE, one byte a line.
  stz $4300
  lda #$05
  sta $4301
  ldx #.loword(ModeTable)
  stx $4302
  lda #^ModeTable
  sta $4304
  ; HDMA 1 and 2: M7A and M7D, one register written twice.
  lda #$02
  sta $4310
  sta $4320
  lda #$1B
  sta $4311
  lda #$1E
  sta $4321
  ldx #.loword(MatrixTable)
  stx $4312
  stx $4322
  lda #^MatrixTable
  sta $4314
  sta $4324
  lda #$07
  sta $420C
  lda #$0F
  sta $2100
  lda #$81          ; NMI and the automatic joypad read
  sta $4200
  cli
Main:
  wai
  bra Main

Nmi:
  rep #$30
  pha
  sep #$20
  lda $4210
  lda $4219
  sta $16
  lda #$0F
  bit $16
  bpl :+
  lda #$8F
: sta $2100
  lda #$00
  bit $16
  bvc :+
  lda #$F1
: sta $2106
  lda $16
  and #$20
  beq :+
  lda #$01
: sta $2133
  rep #$30
  pla
  rti

Irq:
  rti

ModeTable:
  .byte 99, $01, 127, $07, 0

MatrixTable:
  .byte 99
  .word $0100
  .byte $80 | 125
  .repeat 125, I
  .word 32768 / (I + 100 - 40)
  .endrepeat
  .byte 0

Palette:
  .repeat 32, I
  .word (I) | (((I * 7) & 31) << 5) | ((31 - I) << 10)
  .endrepeat

.include "header.inc"
