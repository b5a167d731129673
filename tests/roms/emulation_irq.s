; Stays in emulation mode with the NMI and the V-IRQ (line 50) enabled; the
; handlers count at $0010 (NMI) and $0012 (IRQ) through the emulation
; vectors. The stack pointer must come back to $01FF after each handler.
.p816
.smart
.segment "CODE"
Reset:
  sei
  ldx #$FF
  txs
  lda #$00
  sta $10
  sta $11
  sta $12
  sta $13
  lda #50
  sta $4209
  stz $420A
  lda #$A0
  sta $4200
  cli
Main:
  wai
  bra Main

Nmi:
  pha
  lda $4210
  inc $10
  bne :+
  inc $11
: pla
  rti

Irq:
  pha
  lda $4211
  inc $12
  bne :+
  inc $13
: pla
  rti

.include "header.inc"
