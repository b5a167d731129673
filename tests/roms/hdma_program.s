; HDMA on INIDISP: a white backdrop drawn at brightness 15 for 40 lines, 7 for
; the next 40 and 3 below, set line by line by HDMA channel 0 every frame.
.p816
.smart
.include "boot.inc"
.segment "CODE"
Reset:
  boot_native
  lda #$8F
  sta $2100
  stz $212C
  stz $2121
  lda #$FF
  sta $2122
  lda #$7F
  sta $2122
  stz $4300         ; one byte per line, from the table
  stz $4301         ; to $2100
  lda #<Table
  sta $4302
  lda #>Table
  sta $4303
  lda #^Table
  sta $4304
  lda #$01
  sta $420C
  lda #$80
  sta $4200
  cli
Main:
  wai
  bra Main

Nmi:
  pha
  lda $4210
  pla
  rti

Irq:
  rti

Table:
  .byte 40, $0F, 40, $07, 40, $03, 0

.include "header.inc"
