; Self-checking 65816 program: exercises the CPU and the memory map (work
; RAM and its mirrors, ROM in both bank halves, battery RAM, open bus, the
; I/O registers, DMA, block moves, far calls, decimal mode and software
; interrupts in both modes). Each check stores its number at $0002 first; a
; failed check stops the processor with that number in place. When all pass,
; "PASS" is written at $0010 and the processor stops.
.p816
.smart
.macpack longbranch

CHECK_NO = $02
COP_COUNT = $04
PTR = $20

.macro begin_check n
  sep #$20
  .a8
  lda #n
  sta CHECK_NO
.endmacro

.segment "CODE"
Reset:
  sei
  clc
  xce
  rep #$38
  .a16
  .i16
  ldx #$1FFF
  txs
  lda #$0000
  tcd
  sep #$20
  .a8
  pha
  plb
  stz COP_COUNT

  ; 1: the low mirror of work RAM is bank $7E; bank $7F is separate
  begin_check 1
  lda #$5A
  sta $0100
  lda f:$7E0100
  cmp #$5A
  jne Fail
  lda #$A5
  sta f:$7F0100
  lda $0100
  cmp #$5A
  jne Fail

  ; 2: a long word store at $7E:FFFF carries into $7F:0000
  begin_check 2
  rep #$20
  .a16
  lda #$1234
  sta f:$7EFFFF
  sep #$20
  .a8
  lda f:$7EFFFF
  cmp #$34
  jne Fail
  lda f:$7F0000
  cmp #$12
  jne Fail

  ; 3: a word read at $1FFF takes its high byte from the register at $2000,
  ; which answers with the open bus (the low byte just read)
  begin_check 3
  lda #$A5
  sta $1FFF
  rep #$20
  .a16
  lda $1FFF
  cmp #$A5A5
  jne Fail
  sep #$20
  .a8

  ; 4: ROM table through abs,X, long and the other bank half
  begin_check 4
  rep #$20
  .a16
  stz PTR+4
  ldx #$0000
  clc
@sum:
  sep #$20
  .a8
  lda RomTable,x
  rep #$20
  .a16
  and #$00FF
  adc PTR+4
  sta PTR+4
  inx
  cpx #16
  bne @sum
  lda PTR+4
  cmp #136
  jne Fail
  sep #$20
  .a8
  lda f:RomTable+15
  cmp #16
  jne Fail
  lda f:RomTable+$800000
  cmp #1
  jne Fail

  ; 5: indirect long and indirect indexed pointers into ROM
  begin_check 5
  lda #<RomTable
  sta PTR
  lda #>RomTable
  sta PTR+1
  lda #^RomTable
  sta PTR+2
  ldy #$0004
  lda [PTR],y
  cmp #5
  jne Fail
  lda (PTR),y
  cmp #5
  jne Fail

  ; 6: the second ROM bank and its mirror
  begin_check 6
  lda f:Bank1Data
  cmp #$C3
  jne Fail
.ifdef HIROM
  lda f:Bank1Data-$800000
.else
  lda f:Bank1Data+$800000
.endif
  cmp #$C3
  jne Fail

  ; 7: battery RAM and its mirrors (8 KiB)
  begin_check 7
  lda #$77
.ifdef HIROM
  sta f:$306000
  lda f:$206000
  cmp #$77
  jne Fail
  lda f:$806000
.else
  sta f:$700000
  lda f:$702000
  cmp #$77
  jne Fail
  lda f:$F00000
.endif
  cmp #$77
  jne Fail

  ; 8: $00:6000 is battery RAM on HiROM; on LoROM nothing answers and the
  ; last byte on the bus (the operand's high byte) stays
  begin_check 8
  lda $6000
.ifdef HIROM
  cmp #$77
.else
  cmp #$60
.endif
  jne Fail

  ; 9: the multiplier and the divider
  begin_check 9
  lda #12
  sta $4202
  lda #13
  sta $4203
  lda $4216
  cmp #156
  jne Fail
  rep #$20
  .a16
  lda #1000
  sta $4204
  sep #$20
  .a8
  lda #7
  sta $4206
  rep #$20
  .a16
  lda $4214
  cmp #142
  jne Fail
  lda $4216
  cmp #6
  jne Fail
  sep #$20
  .a8

  ; 10: the work-RAM port
  begin_check 10
  rep #$20
  .a16
  lda #$0200
  sta $2181
  sep #$20
  .a8
  stz $2183
  lda #$99
  sta $2180
  lda f:$7E0200
  cmp #$99
  jne Fail

  ; 11: DMA from ROM into work RAM through the port
  begin_check 11
  rep #$20
  .a16
  lda #$0400
  sta $2181
  lda #.loword(RomTable)
  sta $4302
  lda #16
  sta $4305
  sep #$20
  .a8
  stz $2183
  stz $4300
  lda #$80
  sta $4301
  lda #^RomTable
  sta $4304
  lda #$01
  sta $420B
  lda f:$7E040F
  cmp #16
  jne Fail
  lda f:$7E0400
  cmp #1
  jne Fail

  ; 12: block move from ROM to work RAM
  begin_check 12
  rep #$30
  .a16
  lda #15
  ldx #.loword(RomTable)
  ldy #$0500
  mvn #^RomTable, #$7E
  sep #$20
  .a8
  phb
  pla
  cmp #$7E
  jne Fail
  lda #$00
  pha
  plb
  lda f:$7E0507
  cmp #8
  jne Fail
  rep #$20
  .a16
  cpx #.loword(RomTable)+16
  jne Fail
  sep #$20
  .a8

  ; 13: a far call into the second bank
  begin_check 13
  lda #$00
  jsl FarRoutine
  cmp #$42
  jne Fail
  phk
  pla
  cmp #^Reset
  jne Fail

  ; 14: decimal arithmetic
  begin_check 14
  sed
  lda #$99
  clc
  adc #$01
  jcc Fail
  jne Fail
  lda #$00
  sec
  sbc #$01
  jcs Fail
  cmp #$99
  jne Fail
  cld

  ; 15: stack instructions
  begin_check 15
  rep #$30
  .a16
  tsx
  stx PTR+6
  pea $1234
  pla
  cmp #$1234
  jne Fail
  lda #$0300
  tcd
  phd
  lda #$0000
  tcd
  pld
  tdc
  cmp #$0300
  jne Fail
  lda #$0000
  tcd
  tsx
  cpx PTR+6
  jne Fail
  sep #$20
  .a8

  ; 16: COP and BRK in native mode return with the stack balanced
  begin_check 16
  cop $00
  brk $00
  lda COP_COUNT
  cmp #2
  jne Fail
  rep #$10
  tsx
  cpx PTR+6
  jne Fail

  ; 17: COP in emulation mode, with RTI pulling what the entry pushed
  begin_check 17
  ldx #$01FF
  txs
  sec
  xce
  cop $00
  clc
  xce
  rep #$10
  .i16
  sep #$20
  lda COP_COUNT
  cmp #3
  jne Fail
  tsx
  cpx #$01FF
  jne Fail
  ldx PTR+6
  txs

  ; all passed
  sep #$20
  .a8
  lda #'P'
  sta $10
  lda #'A'
  sta $11
  lda #'S'
  sta $12
  sta $13
  stp

Fail:
  stp

; Software interrupts count themselves; BRK and COP share the counter.
CopHandler:
BrkHandler:
  pha
  php
  sep #$20
  inc COP_COUNT
  plp
  pla
  rti
Nmi:
  rti
Irq:
  rti

RomTable:
  .byte 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16

.segment "BANK1"
Bank1Data:
  .byte $C3, $3C
  .a8
FarRoutine:
  lda #$42
  rtl

.include "header.inc"
