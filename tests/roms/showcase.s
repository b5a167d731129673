; A small demo for trying the desktop program: a checkerboard of ring tiles in
; eight colour bands on BG1 (mode 0), a 440 Hz square tone from the APU (an
; SPC700 program uploaded through the boot ROM's handshake), and the first
; controller's d-pad scrolling the picture.
;   $0000 row counter  $0002 scratch  $0004 horizontal scroll  $0006 vertical
;   $0008 JOY1 as the NMI saw it
.p816
.smart
.include "boot.inc"
.segment "CODE"
Reset:
  boot_native
  lda #$8F
  sta $2100             ; forced blank while setting up
  jsr UploadSound
  jsr SetUpPicture
  rep #$20
  stz $04
  stz $06
  stz $08
  sep #$20
  lda #$0F
  sta $2100
  lda #$81              ; NMI and the automatic joypad read
  sta $4200
Main:
  wai
  bra Main

; The boot ROM's transfer: one block to $0200, then a jump to $0400.
UploadSound:
  sep #$20
  rep #$10
@WaitReady:
  lda $2140
  cmp #$AA
  bne @WaitReady
  ldx #$0200
  stx $2142
  lda #$01
  sta $2141
  lda #$CC
  sta $2140
@WaitStart:
  cmp $2140
  bne @WaitStart
  ldx #$0000
@Byte:
  lda SpcImage,x
  sta $2141
  txa
  sta $2140
@WaitByte:
  cmp $2140
  bne @WaitByte
  inx
  cpx #SpcImageEnd - SpcImage
  bne @Byte
  ldy #$0400
  sty $2142
  stz $2141
  txa
  inc a                 ; the index after the last byte, plus one: a command
  sta $2140
@WaitRun:
  cmp $2140
  bne @WaitRun
  rts

SetUpPicture:
  sep #$20
  rep #$10
  stz $2105             ; mode 0, 8x8 tiles
  stz $2107             ; BG1 map at word $0000, 32x32
  lda #$01
  sta $210B             ; BG1 tiles at word $1000
  sta $212C             ; BG1 on the main screen
  stz $210D
  stz $210D
  stz $210E
  stz $210E
  lda #$80
  sta $2115             ; VRAM address steps after the high byte
  ; Colours.
  stz $2121
  ldx #$0000
@Colour:
  lda Palette,x
  sta $2122
  inx
  cpx #64
  bne @Colour
  ; Tiles 0-2 at word $1000.
  rep #$20
  lda #$1000
  sta $2116
  ldx #$0000
@Tile:
  lda TileWords,x
  sta $2118
  inx
  inx
  cpx #48
  bne @Tile
  ; Map: a checkerboard of tiles 1 and 2, palette = row / 4.
  lda #$0000
  sta $2116
  stz $00
@Row:
  ldx #$0000
@Column:
  txa
  eor $00
  and #$0001
  inc a
  sta $02
  lda $00
  lsr a
  lsr a
  and #$0007
  xba
  asl a
  asl a
  ora $02
  sta $2118
  inx
  cpx #32
  bne @Column
  inc $00
  lda $00
  cmp #32
  bne @Row
  sep #$20
  rts

Nmi:
  rep #$30
  pha
  sep #$20
  lda $4210
@WaitJoy:
  lda $4212
  and #$01
  bne @WaitJoy
  rep #$20
  lda $4218
  sta $08
  bit #$0100            ; Right
  beq :+
  inc $04
: bit #$0200            ; Left
  beq :+
  dec $04
: bit #$0400            ; Down
  beq :+
  dec $06
: bit #$0800            ; Up
  beq :+
  inc $06
: sep #$20
  lda $04
  sta $210D
  lda $05
  sta $210D
  lda $06
  sta $210E
  lda $07
  sta $210E
  rep #$20
  pla
  rti

Irq:
  rti

Palette:
.repeat 8, P
  .word $2800, $7FFF, ((P * 4) & 31) | ((31 - P * 4) << 5), ((31 - P * 4) << 10) | (P * 4)
.endrepeat

; 2bpp tiles as words: low byte plane 0, high byte plane 1.
TileWords:
  .word 0, 0, 0, 0, 0, 0, 0, 0
  .word $003C, $3C42, $7E81, $7E81, $7E81, $7E81, $3C42, $003C
  .word $FFFF, $FF81, $FFBD, $FFA5, $FFA5, $FFBD, $FF81, $FFFF

; Audio RAM from $0200: the sample directory, a looping square-wave sample
; at $0300 and the program at $0400 that sets up voice 0 and keys it on.
SpcImage:
  .byte $00, $03, $00, $03           ; sample 0: start $0300, loop $0300
  .res $0300 - $0204, 0
  .byte $B0, $77, $77, $77, $77, $77, $77, $77, $77
  .byte $B3, $99, $99, $99, $99, $99, $99, $99, $99
  .res $0400 - $0312, 0
.macro dsp reg, value
  .byte $8F, reg, $F2, $8F, value, $F3     ; mov $F2,#reg / mov $F3,#value
.endmacro
  dsp $6C, $20          ; FLG: unmuted, echo writes off
  dsp $0C, $7F          ; master volume
  dsp $1C, $7F
  dsp $2C, $00          ; echo volume
  dsp $3C, $00
  dsp $4D, $00          ; EON
  dsp $3D, $00          ; NON
  dsp $2D, $00          ; PMON
  dsp $5D, $02          ; DIR: page $02
  dsp $00, $30          ; voice 0 volume
  dsp $01, $30
  dsp $02, $0A          ; pitch $070A: 32 samples a period at 440 Hz
  dsp $03, $07
  dsp $04, $00          ; sample 0
  dsp $05, $8F          ; ADSR: fastest attack
  dsp $06, $E0          ; sustain at full level
  dsp $5C, $00          ; KOFF
  dsp $4C, $01          ; KON voice 0
  .byte $2F, $FE        ; bra *
SpcImageEnd:

.include "header.inc"
