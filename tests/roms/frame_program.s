; A small game for the frame tests: counts NMIs, V-IRQs (line 100) and main
; loop wake-ups, dims the picture below line 100 from the IRQ handler, sets
; the backdrop colour from the NMI count and keeps the first controller's
; automatic read.
;   $0010 NMI count   $0012 IRQ count   $0014 wake-ups   $0016 JOY1
;   $0018 APU port 0 as the NMI saw it; $0020 calls of Sub (bank $C1)
.p816
.smart
.include "boot.inc"
.segment "CODE"
Reset:
  boot_native
  lda #$8F
  sta $2100         ; forced blank while setting up
  stz $2105
  stz $212C         ; no layers: the backdrop alone
  stz $2121
  lda #$1F
  sta $2122
  stz $2122
  rep #$20
  stz $10
  stz $12
  stz $14
  stz $16
  stz $18
  stz $20
  sep #$20
  stz $2140         ; APU port 0 starts at 0
  lda #100
  sta $4209
  stz $420A
  lda #$0F
  sta $2100
  lda #$A1          ; NMI, V-IRQ and the automatic joypad read
  sta $4200
  cli
Main:
  wai
  rep #$20
  inc $14
  sep #$20
  jsl Sub
  bra Main

Nmi:
  rep #$30
  pha
  sep #$20
  lda $4210
  lda #$0F
  sta $2100         ; full brightness from the top
  rep #$20
  inc $10
  lda $10
  sep #$20
  stz $2121
  sta $2122
  xba
  and #$7F
  sta $2122
  lda $2140
  sta $18
  rep #$20
  lda $4218
  sta $16
  pla
  rti

Irq:
  rep #$30
  pha
  sep #$20
  lda $4211
  lda #$07
  sta $2100         ; half brightness below the IRQ line
  rep #$20
  inc $12
  pla
  rti

.segment "BANK1"
Sub:
  rep #$20
  inc $20
  sep #$20
  rtl

.include "header.inc"
