; A CX4 cartridge: the S-CPU sets R0 = 3 through the I/O block, points the
; cache at the CX4 program in bank $01 and starts it; the program adds,
; reads the data ROM, multiplies and writes its results to data RAM, then
; halts and raises the IRQ. Every NMI starts the program again.
;   $0002 $A5 once the first results are copied
;   $0005 the CX4 status as the first IRQ saw it
;   $0010 NMIs   $0012 IRQs
;   $0020 data RAM $6010 (R0 + 5)
;   $0021 data RAM $6020-$6022 (data ROM entry 1, $800000, low byte first)
;   $0024 data RAM $6030 (R0 x 7, the product's low byte)
.p816
.smart
HEADER_CART_TYPE = $F3
.include "boot.inc"

.segment "CODE"
Reset:
  boot_native
  lda #$80
  sta $2100
  rep #$20
  stz $10
  stz $12
  stz $02
  sep #$20
  lda #$03
  sta $7F80         ; R0 = 3
  stz $7F81
  stz $7F82
  stz $7F49         ; cache base $01:8000
  lda #$80
  sta $7F4A
  lda #$01
  sta $7F4B
  stz $7F4D         ; start page 0
  stz $7F4E
  stz $7F51         ; IRQ on halt
  stz $7F4F         ; start at PC 0
  lda #$80
  sta $4200         ; NMI
  cli
Main:
  wai
  bra Main

Nmi:
  pha
  lda $4210
  stz $7F4F         ; start again (ignored while the program runs)
  rep #$20
  inc $10
  sep #$20
  pla
  rti

Irq:
  pha
  lda $02
  bne @seen
  lda $7F5E
  sta $05
@seen:
  lda #$01
  sta $7F51         ; acknowledge: the line drops
  stz $7F51
  lda $6010
  sta $20
  lda $6020
  sta $21
  lda $6021
  sta $22
  lda $6022
  sta $23
  lda $6030
  sta $24
  lda #$A5
  sta $02
  rep #$20
  inc $12
  sep #$20
  pla
  rti

.segment "BANK1"
CxProgram:
  .word $6060       ; A = R0
  .word $8405       ; A += 5
  .word $E00C       ; RAM data register = A
  .word $EC10       ; data RAM $10 = lane 0
  .word $7401       ; ROM data = data ROM[1]
  .word $6008       ; A = ROM data
  .word $E00C
  .word $EC20       ; lanes 0-2 to $20-$22
  .word $ED21
  .word $EE22
  .word $6060       ; A = R0
  .word $9C07       ; MUL = A x 7
  .word $6002       ; A = product bits 0-23
  .word $E00C
  .word $EC30
  .word $FC00       ; halt: IRQ

.segment "SUBTYPE"
  .byte $10         ; custom coprocessor sub-type: CX4

.include "header.inc"
