; Clears a block of memory, 68000 code.
        section code
clear:  lea     block,a0
        move.w  #15,d0
.loop:  clr.l   (a0)+
        dbra    d0,.loop
        rts
        section bss
block:  ds.l    16
