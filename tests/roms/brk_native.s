; Native-mode BRK and COP with 16-bit index registers. The processor pushes
; P as it is (only emulation mode marks a BRK in bit 4 of the pushed byte),
; so after RTI the index registers are still 16 bits wide and X and Y keep
; their high bytes. Each check stores its number at $0002 first; a failed
; check stops the processor with that number in place. When all pass,
; "PASS" is written at $0010 and the processor stops.
.p816
.smart
.macpack longbranch
.include "boot.inc"

CHECK_NO = $02
PUSHED_P = $04
ENTRY_P = $06

.macro begin_check n
  sep #$20
  .a8
  lda #n
  sta CHECK_NO
.endmacro

; Sets a known P (8-bit A, 16-bit index, carry and overflow set) and X/Y,
; then takes the software interrupt given; afterwards P, X and Y must be
; what they were and the handler must have seen the same P on the stack.
.macro take_interrupt insn
  rep #$10
  .i16
  ldx #$1234
  ldy #$5678
  sep #$41
  php
  pla
  sta ENTRY_P
  insn $00
  php
  cpx #$1234
  jne Fail
  cpy #$5678
  jne Fail
  pla
  cmp ENTRY_P
  jne Fail
  lda PUSHED_P
  cmp ENTRY_P
  jne Fail
.endmacro

.segment "CODE"
Reset:
  boot_native
  .a8
  .i16

  ; 1: BRK pushes P with bit 4 as X left it (clear: 16-bit index)
  begin_check 1
  take_interrupt brk

  ; 2: COP likewise
  begin_check 2
  take_interrupt cop

  ; 3: with 8-bit index registers the pushed P has bit 4 set from X
  begin_check 3
  sep #$10
  .i8
  ldx #$12
  php
  pla
  sta ENTRY_P
  brk $00
  lda PUSHED_P
  cmp ENTRY_P
  jne Fail
  rep #$10
  .i16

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

; The pushed P sits just above the stack pointer on entry. The handler
; keeps A, X and Y as they are and works in 8-bit A.
CopHandler:
BrkHandler:
  pha
  lda 2,s
  sta PUSHED_P
  pla
  rti

Nmi:
Irq:
  rti

.include "header.inc"
