; A long general DMA under live HDMA, and no sound: HDMA channel 0 lights
; lines 47-175 of a white backdrop through INIDISP, and every NMI starts a
; 20 KiB general DMA (ROM into work RAM through $2180) that runs on through
; the top of the next frame, across the HDMA set-up and some 80 HDMA lines.
; The program never touches the APU ports.
.p816
.smart
.include "boot.inc"
.segment "CODE"
Reset:
  boot_native
  lda #$8F
  sta $2100         ; forced blank while setting up
  stz $212C         ; no layers: the backdrop alone
  stz $2121
  lda #$FF
  sta $2122
  lda #$7F
  sta $2122         ; backdrop white
  stz $4300         ; HDMA channel 0: one byte a line, to INIDISP
  stz $4301
  lda #<Table
  sta $4302
  lda #>Table
  sta $4303
  lda #^Table
  sta $4304
  lda #$01
  sta $420C
  lda #$80
  sta $4200         ; NMI
  cli
Main:
  wai
  bra Main

Nmi:
  pha
  lda $4210
  stz $2181         ; work-RAM port at $7F:0000
  stz $2182
  lda #$01
  sta $2183
  stz $4310         ; DMA channel 1: one byte at a time, A-bus to B-bus
  lda #$80
  sta $4311         ; to $2180
  stz $4312
  lda #$80
  sta $4313
  stz $4314         ; from $00:8000
  stz $4315
  lda #$50
  sta $4316         ; $5000 bytes
  lda #$02
  sta $420B
  pla
  rti

Irq:
  rti

; Lines 1-46 dark, 47-175 lit (127 + 2 lines), 176 on dark.
Table:
  .byte 46, $80, 127, $0F, 2, $0F, 1, $80, 0

.include "header.inc"
