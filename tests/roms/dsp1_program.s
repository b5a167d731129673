; A DSP-1 board client for the game tests (LoROM with the DSP-1 and 8 KiB of
; battery RAM). Each frame it sends the frame count as a command byte through
; $00:6000 once the status at $00:7000 shows RQM, waits for the answer,
; keeps it in a ring in work RAM and in battery RAM at $70:0000, and reads
; that back.
;   $0010 frame count   $0012 last answer   $0014 battery RAM read back
;   $0016 status polls of the last frame   $0100-$01FF answers by frame
HEADER_CART_TYPE = $03
.p816
.smart
.include "boot.inc"
.segment "CODE"
Reset:
  boot_native
  lda #$8F
  sta $2100
  rep #$20
  stz $10
  stz $12
  stz $14
  stz $16
  sep #$20
  lda #$80
  sta $4200
Main:
  wai
  rep #$20
  inc $10
  stz $16
  sep #$20
@ready:
  inc $16
  lda $007000
  bpl @ready
  lda $10
  sta $006000
@answer:
  inc $16
  lda $007000
  bpl @answer
  lda $006000
  sta $12
  ldx $10
  sta $0100,x
  sta $700000
  lda #0
  lda $700000
  sta $14
  bra Main

Nmi:
  rep #$30
  pha
  sep #$20
  lda $4210
  rep #$20
  pla
  rti

Irq:
  rti

.include "header.inc"
