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
  stz $2115         ; tilemap: low bytes, one DMA a map row
  rep #$10
  ldx #0
Row:                ; row r holds tiles (column + r) & 7
  rep #$20
  txa
  asl
  asl
  asl
  asl
  asl
  asl
  asl
  sta $2116
  txa
  and #$0007
  clc
  adc #.loword(TileRow)
  sta $4302
  lda #128
  sta $4305
  sep #$20
  stz $4300
  lda #$18
  sta $4301
  lda #^TileRow
  sta $4304
  lda #$01
  sta $420B
  inx
  cpx #128
  bne Row
  lda #$80          ; pixels of tiles 0-7: high bytes
  sta $2115
  stz $2116
  stz $2117
  lda #$19
  sta $4301
  ldx #.loword(PixelTable)
  stx $4302
  lda #^PixelTable
  sta $4304
  ldx #512
  stx $4305
  lda #$01
  sta $420B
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

TileRow:
  .repeat 136, I
  .byte I & 7
  .endrepeat

PixelTable:         ; tile t: colour 1 + 2t, plus a one-texel checker
  .repeat 512, I
  .byte 1 + 2 * (I / 64) + (((I & 7) ^ ((I / 8) & 7)) & 1)
  .endrepeat

Palette:
  .repeat 32, I
  .word (I) | (((I * 7) & 31) << 5) | ((31 - I) << 10)
  .endrepeat

.include "header.inc"
