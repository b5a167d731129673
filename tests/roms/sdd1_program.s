; An S-DD1 cartridge: the test writes a compressed stream of 16 2bpp tiles
; at ROM offset $8000 ($C0:8000 through the memory controller, $01:8000 in
; the low-bank window). The program decompresses it into VRAM by DMA, shows
; the tiles on BG1 and records what the chip did in work RAM:
;   $0000 $4801 after the decompressing DMA
;   $0001 $4801 after the CPU-read stream is used up
;   $0002 $A5 once every step ran
;   $2000 16 bytes DMA'd from $01:8000 with the channel enabled (raw)
;   $2010 16 bytes DMA'd from $C0:8000 with the channel not enabled (raw)
;   $2020 16 CPU reads of $C0:8000 with channel 3 set up for them
;   $2030 $70:0000 read back after writing $5A to it
;   $0010 frames whose NMI decompressed the tiles again
.p816
.smart
HEADER_CART_TYPE = $43
.include "boot.inc"

TILE_BYTES = 256

.segment "CODE"
Reset:
  boot_native
  lda #$80
  sta $2100         ; forced blank
  ; Channel 0 may decompress.
  lda #$01
  sta $4800
  sta $4801
  ; VRAM word 0, step after the high byte.
  lda #$80
  sta $2115
  ldx #$0000
  stx $2116
  lda #$01          ; two registers, $2118/$2119
  sta $4300
  lda #$18
  sta $4301
  ldx #$8000
  stx $4302
  lda #$C0
  sta $4304
  ldx #TILE_BYTES
  stx $4305
  lda #$01
  sta $420B
  lda $4801
  sta $00

  ; Channel 1 enabled, but from bank $01: raw bytes.
  lda #$03
  sta $4800
  lda #$02
  sta $4801
  ldx #$2000
  ldy #$8000
  lda #$01
  jsr DmaToWram
  ; Channel 2 from $C0 but not enabled in $4800: raw bytes.
  ldx #$2010
  ldy #$8000
  lda #$C0
  jsr DmaToWramCh2

  ; Channel 3 set up for CPU reads of $C0:8000, 16 bytes.
  ldx #$8000
  stx $4332
  lda #$C0
  sta $4334
  ldx #16
  stx $4335
  lda #$08
  sta $4800
  sta $4801
  ldx #$0000
@cpu_read:
  lda f:$C08000
  sta f:$7E2020,x
  inx
  cpx #16
  bne @cpu_read
  lda $4801
  sta $01

  ; Battery RAM through the LoROM rule.
  lda #$5A
  sta f:$700000
  lda #$00
  lda f:$700000
  sta f:$7E2030

  ; Tilemap at word $1000: row after row of tiles 0-15.
  rep #$20
  lda #$1000
  sta $2116
  ldx #$0000
@map:
  txa
  and #$000F
  sta $2118
  inx
  cpx #$0380
  bne @map
  sep #$20
  ; Palette: black, red, green, white.
  stz $2121
  ldx #$0000
@pal:
  lda Palette,x
  sta $2122
  inx
  cpx #8
  bne @pal
  stz $2105         ; mode 0
  lda #$10
  sta $2107         ; BG1 map at word $1000
  stz $210B         ; BG1 characters at 0
  stz $210D
  stz $210D
  lda #$FF
  sta $210E
  sta $210E         ; vertical scroll -1: line 1 shows map row 0
  lda #$01
  sta $212C
  lda #$0F
  sta $2100
  lda #$A5
  sta $02
  stz $10
  stz $11
  lda #$80
  sta $4200
Main:
  wai
  bra Main

; 16 bytes from bank A, offset Y, to work RAM X, on channel 1.
DmaToWram:
  stx $2181
  stz $2183
  sty $4312
  sta $4314
  stz $4310
  lda #$80
  sta $4311
  ldx #16
  stx $4315
  lda #$02
  sta $420B
  rts

DmaToWramCh2:
  stx $2181
  stz $2183
  sty $4322
  sta $4324
  stz $4320
  lda #$80
  sta $4321
  ldx #16
  stx $4325
  lda #$04
  sta $420B
  rts

; Each frame decompresses the tiles into VRAM again and counts at $0010.
Nmi:
  pha
  phx
  lda $4210
  lda #$01
  sta $4800
  sta $4801
  ldx #$0000
  stx $2116
  ldx #$8000
  stx $4302
  lda #$C0
  sta $4304
  ldx #TILE_BYTES
  stx $4305
  lda #$01
  sta $420B
  rep #$20
  inc $10
  sep #$20
  plx
  pla
  rti
Irq:
  rti

Palette:
  .word $0000, $001F, $03E0, $7FFF

.segment "BANK1"
  .byte $FF         ; the stream goes here

.include "header.inc"
