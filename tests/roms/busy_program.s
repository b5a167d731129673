; A guest that never waits: its main loop keeps running sums in X and Y and
; feeds APU port 2, so the state between frames lives in the registers and
; the APU port queue as much as in work RAM. The NMI stores the interrupted
; X and Y in a table and draws the backdrop from Y; the V-IRQ at line 100
; counts itself.
;   $0010 NMI count   $0012 IRQ count   $0200 X table   $0300 Y table
.p816
.smart
.include "boot.inc"
.segment "CODE"
Reset:
  boot_native
  stz $2105
  stz $212C         ; no layers: the backdrop alone
  lda #$0F
  sta $2100
  rep #$20
  stz $10
  stz $12
  sep #$20
  lda #100
  sta $4209
  stz $420A
  lda #$A0          ; NMI and V-IRQ
  sta $4200
  cli
  rep #$30
  ldx #$0001
  ldy #$0007
Main:
  txa
  clc
  adc #$0123
  tax
  tya
  eor #$5A5A
  adc $0010
  tay
  sep #$20
  sta $2142
  rep #$20
  bra Main

Nmi:
  rep #$30
  pha
  phx
  lda $4210
  inc $10
  lda $10
  and #$007F
  asl
  tax
  lda $01,s         ; the interrupted X
  sta $0200,x
  tya
  sta $0300,x
  sep #$20
  stz $2121
  sta $2122
  xba
  and #$7F
  sta $2122
  rep #$30
  plx
  pla
  rti

Irq:
  rep #$30
  pha
  lda $4211
  inc $12
  pla
  rti

.include "header.inc"
