; An SA-1 board: the S-CPU hands the SA-1 its vectors and releases it; the
; SA-1 multiplies, divides, converts a bitmap line with character
; conversion 2, reads a bit stream, waits for its own timer IRQ (H+V compare
; at H = 50 x 4 of line 100), then raises the S-CPU's IRQ with message 5 and
; keeps a running sum going with I-RAM and BW-RAM traffic. The S-CPU's IRQ
; handler reads $2300 and copies I-RAM $3000-$305F to work RAM.
;   WRAM $0100 status seen by the S-CPU's IRQ, $0101 S-CPU IRQ count,
;        $0110-$016F the copy of I-RAM $000-$05F, $0180-$0181 the SA-1's
;        loop counter as the S-CPU's main loop sees it after each wake-up
;   I-RAM $000-$003 product, $004-$007 division, $008-$00A bit fields,
;        $00C-$00F timer latch (H / 4, V), $010 timer IRQ seen,
;        $020-$023 loop counter and BW-RAM echo, $040-$051 CC2 character
.p816
.smart
.include "boot.inc"
.segment "CODE"
Reset:
  boot_native
  lda #<Sa1Reset
  sta $2203
  lda #>Sa1Reset
  sta $2204
  lda #<Sa1Irq
  sta $2207
  lda #>Sa1Irq
  sta $2208
  lda #$80
  sta $2201          ; the SA-1's IRQ reaches the S-CPU
  stz $0101
  stz $2200          ; release the SA-1
  lda #$80
  sta $4200          ; NMI each frame
  cli
; Sleeps between interrupts: the SA-1's IRQ and the NMI wake it.
Main:
  wai
  lda $3020
  sta $0180
  lda $3021
  sta $0181
  bra Main

Irq:
  rep #$30
  pha
  phx
  sep #$20
  lda $2300
  sta $0100
  lda #$80
  sta $2202          ; acknowledge the SA-1's IRQ
  inc $0101
  ldx #$0000
: lda $3000,x
  sta $0110,x
  inx
  cpx #$0060
  bne :-
  rep #$30
  plx
  pla
  rti

Nmi:
  pha
  lda $4210
  pla
  rti

; ---- the SA-1's program -------------------------------------------------------

Sa1Reset:
  sei
  clc
  xce
  rep #$10
  sep #$20
  ldx #$07FF
  txs
  lda #$FF
  sta $222A          ; the SA-1 may write all of I-RAM
  ; 1234 x -56 ($FFC8)
  stz $2250
  lda #<1234
  sta $2251
  lda #>1234
  sta $2252
  lda #$C8
  sta $2253
  lda #$FF
  sta $2254
  ldx #$0000
: lda $2306,x
  sta $3000,x
  inx
  cpx #$0004
  bne :-
  ; -1000 ($FC18) / 7
  lda #$01
  sta $2250
  lda #$18
  sta $2251
  lda #$FC
  sta $2252
  lda #$07
  sta $2253
  stz $2254
  ldx #$0000
: lda $2306,x
  sta $3004,x
  inx
  cpx #$0004
  bne :-
  ; one line of a 4-bit bitmap into the character at I-RAM $040
  lda #$A0
  sta $2230          ; DMA on, character conversion type 2
  lda #$01
  sta $2231          ; 4 bits a pixel
  lda #$40
  sta $2235
  stz $2236
  stz $2237
  ldx #$0000
: lda Pixels,x
  sta $2240,x
  inx
  cpx #$0008
  bne :-
  stz $2230
  ; 4-bit fields with auto-increment
  lda #<BitStream
  sta $2259
  lda #>BitStream
  sta $225A
  lda #^BitStream
  sta $225B
  lda #$84
  sta $2258
  lda $230C
  sta $3008
  lda $230D
  sta $3009
  lda $230C
  sta $300A
  ; the timer's IRQ at H = 50 x 4 of line 100
  lda #50
  sta $2212
  stz $2213
  lda #100
  sta $2214
  stz $2215
  lda #$03
  sta $2210
  stz $2211
  lda #$40
  sta $220A
  cli
: lda $3010
  beq :-
  sei
  stz $220A
  stz $2210
  lda #$85
  sta $2209          ; IRQ to the S-CPU, message 5
  lda #$80
  sta $2227          ; the SA-1 may write BW-RAM
  lda #$02
  sta $2250          ; running sums
  rep #$20
Sa1Loop:
  lda $3020
  inc a
  sta $3020
  sta $2251
  sta $2253
  sta $6000
  lda $6000
  sta $3022
  bra Sa1Loop

; Entered from the wait loop, where A is 8-bit.
.a8
.i16
Sa1Irq:
  lda $2302
  sta $300C
  lda $2303
  sta $300D
  lda $2304
  sta $300E
  lda $2305
  sta $300F
  lda #$40
  sta $220B          ; clear the timer flag
  lda #$01
  sta $3010
  rti

.segment "RODATA"
Pixels:
  .byte $01, $02, $04, $08, $0F, $00, $05, $0A
BitStream:
  .byte $B4, $6D, $3C, $F1

.include "header.inc"
