; Smallest test program: proves the assembler pipeline and the header layout.
.p816
.smart
.segment "CODE"
Reset:
  sei
  clc
  xce
Loop:
  bra Loop
Nmi:
  rti
Irq:
  rti

.include "header.inc"
