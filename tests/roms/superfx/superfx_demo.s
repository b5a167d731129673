; A Super FX cartridge: the S-CPU hands the GSU a job that fills a 4bpp
; bitmap of 256 x 128 pixels in its RAM with diagonal colour bands
; (colour ((x >> 4) + (y >> 4)) & 15), waits in work RAM while the GSU owns
; the ROM and RAM, takes the GSU's IRQ at STOP, then DMAs the bitmap into
; VRAM as BG1's characters, lays out a tilemap in the GSU's column order
; and shows it.
;   $0010 set by the IRQ handler   $0012 IRQ count   $0014 $3031 as read
.p816
.smart
.include "boot.inc"
.include "superfx/gsu.inc"

flag  = $10
irqs  = $12
sfr_h = $14

.segment "CODE"
Reset:
  boot_native
  lda #$8F
  sta $2100             ; forced blank
  stz $4200
  rep #$20
  stz flag
  stz irqs
  stz sfr_h
  sep #$20

  ; GSU: 4bpp, 128 lines, ROM and RAM given to it, 21 MHz, IRQ at STOP.
  lda #^GsuEntry
  sta $3034             ; PBR
  stz $3038             ; SCBR: bitmap at RAM 0
  lda #$19
  sta $303A             ; SCMR
  lda #$01
  sta $3039             ; CLSR
  stz $3037             ; CFGR

  ; The S-CPU may not read ROM while the GSU owns it: wait in work RAM.
  ldx #$0000
@copy:
  lda WramCode,x
  sta $0200,x
  inx
  cpx #(WramCodeEnd - WramCode)
  bne @copy
  cli
  jml $7E0200

; Runs at $7E:0200: starts the GSU and polls until the IRQ handler has seen
; STOP. Position independent.
WramCode:
  lda #<GsuEntry
  sta $301E
  lda #>GsuEntry
  sta $301F             ; starts the GSU
@wait:
  lda flag
  beq @wait
  jml AfterGsu
WramCodeEnd:

AfterGsu:
  sei
  ; Bitmap: 32 x 16 characters of 32 bytes, DMA from $70:0000 to VRAM 0.
  lda #$80
  sta $2115
  ldx #$0000
  stx $2116
  lda #$01
  sta $4300
  lda #$18
  sta $4301
  ldx #$0000
  stx $4302
  lda #$70
  sta $4304
  ldx #$4000
  stx $4305
  lda #$01
  sta $420B

  ; Tilemap at word $7C00: the GSU numbers characters down each column
  ; (tile = column x 16 + row); rows 16-31 use the empty character $200.
  ldx #$7C00
  stx $2116
  rep #$20
  ldy #$0000
@row:
  ldx #$0000
@col:
  cpy #16
  bcs @blank
  txa
  asl
  asl
  asl
  asl
  sty $00
  clc
  adc $00
  bra @put
@blank:
  lda #$0200
@put:
  sta $2118
  inx
  cpx #32
  bne @col
  iny
  cpy #32
  bne @row
  sep #$20

  stz $2121
  ldx #$0000
@pal:
  lda Palette,x
  sta $2122
  inx
  cpx #32
  bne @pal

  lda #$01
  sta $2105             ; mode 1
  lda #$7C
  sta $2107             ; BG1 map at $7C00, 32 x 32
  stz $210B             ; BG1 characters at 0
  stz $210D
  stz $210D
  lda #$FF
  sta $210E             ; vertical scroll -1: bitmap row 0 on the first line
  lda #$03
  sta $210E
  lda #$01
  sta $212C
  lda #$0F
  sta $2100
  lda #$80
  sta $4200             ; NMI on; idle from here
Main:
  wai
  bra Main

Irq:
  rep #$30
  pha
  sep #$20
  lda $3031             ; acknowledges the GSU's IRQ
  sta sfr_h
  lda #$01
  sta flag
  rep #$20
  inc irqs
  pla
  rti

Nmi:
  rep #$30
  pha
  sep #$20
  lda $4210
  rep #$20
  pla
  rti

.segment "RODATA"
; Colour i: red and green rise with i, blue falls.
Palette:
  .repeat 16, i
    .word (i * 2) | ((i * 2) << 5) | ((30 - i * 2) << 10)
  .endrepeat

.segment "EXTHDR"
  .res 16, $00
.segment "HEADER"
  .byte "HALVEX SUPER FX TEST "     ; 21 bytes of title
  .byte $20                         ; map mode: LoROM, slow
  .byte $13                         ; cartridge type: Super FX with RAM
  .byte $06                         ; ROM size: 64 KiB
  .byte $00                         ; no battery RAM: the board's 64 KiB
  .byte $01                         ; region: North America
  .byte $01                         ; maker
  .byte $00                         ; version
  .word $FFFF                       ; checksum complement (fixed up)
  .word $0000                       ; checksum (fixed up)
.segment "VECTORS"
  ; native: unused, unused, COP, BRK, ABORT, NMI, unused, IRQ
  .word 0, 0, .loword(Reset), .loword(Reset), .loword(Reset), .loword(Nmi), 0, .loword(Irq)
  ; emulation: unused, unused, COP, unused, ABORT, NMI, RESET, IRQ/BRK
  .word 0, 0, .loword(Reset), 0, .loword(Reset), .loword(Nmi), .loword(Reset), .loword(Irq)

; The GSU job, in bank 1 ($01:8000). R1 = x, R2 = y, R3 rows left,
; R12 pixels left in the row, R13 the row loop's start.
.segment "GSUCODE"
GsuEntry:
  gsu_cache
  gsu_ibt 2, 0
  gsu_iwt 3, 128
@row:
  gsu_ibt 1, 0
  gsu_iwt 12, 256
  gsu_move 13, 15       ; R13 = the next instruction's address
  ; colour = (x >> 4) + (y >> 4); PLOT draws its low nibble
  gsu_from 1
  gsu_to 0
  gsu_lsr
  gsu_lsr
  gsu_lsr
  gsu_lsr
  gsu_from 2
  gsu_to 5
  gsu_lsr
  gsu_with 5
  gsu_lsr
  gsu_with 5
  gsu_lsr
  gsu_with 5
  gsu_lsr
  gsu_add 5
  gsu_color
  gsu_plot              ; R1 += 1
  gsu_loop
  gsu_nop
  gsu_inc 2
  gsu_dec 3
  gsu_bne @row
  gsu_nop
  gsu_rpix              ; flushes the pixel caches
  gsu_stop
  gsu_nop
