; An MSU-1 client for the game tests: checks the identification, seeks the
; data file and copies from it, starts a repeating track, and then every
; frame reads four more data bytes and, every 16 frames, switches between
; tracks 1 and 2.
;   $0100-$0105 the identification bytes   $0106 status after the first play
;   $0200-$023F 64 data bytes from offset $10
;   $0010 frame count   $0012 last status   $0300-$03FF a ring of data bytes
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
  sep #$20
  ldx #$0000
@id:
  lda $2002,x
  sta $0100,x
  inx
  cpx #6
  bne @id
  lda #$10            ; seek the data file to $00000010
  sta $2000
  stz $2001
  stz $2002
  stz $2003
  ldx #$0000
@copy:
  lda $2001
  sta $0200,x
  inx
  cpx #64
  bne @copy
  lda #1              ; track 1, full volume, repeat and play
  sta $2004
  stz $2005
  lda #$FF
  sta $2006
  lda #3
  sta $2007
  lda $2000
  sta $0106
  lda #$80            ; NMI only
  sta $4200
Main:
  wai
  rep #$20
  inc $10
  lda $10
  and #$003F
  asl a
  asl a
  tax
  sep #$20
  ldy #$0000
@read:
  lda $2001
  sta $0300,x
  inx
  iny
  cpy #4
  bne @read
  lda $10
  and #$0F
  bne @keep
  lda $10
  and #$10
  lsr a
  lsr a
  lsr a
  lsr a
  inc a               ; track 2 on odd sixteens, else 1
  sta $2004
  stz $2005
  lda #3
  sta $2007
@keep:
  lda $2000
  sta $12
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
