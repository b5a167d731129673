; Counts its starts in battery RAM: every reset adds one to the first byte,
; so a battery save tells which start wrote it, and whether the start before
; it read the save back.
.p816
.smart
.segment "CODE"
Reset:
  sei
  clc
  xce
  sep #$20
.ifdef HIROM
  lda f:$306000
  inc a
  sta f:$306000
.else
  lda f:$700000
  inc a
  sta f:$700000
.endif
Loop:
  bra Loop
Nmi:
  rti
Irq:
  rti

.include "header.inc"
