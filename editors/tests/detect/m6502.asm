; Copies sixteen bytes, 6502 code.
src = $0300
dst = $0400
        *= $c000
copy:   ldx #0
loop:   lda src,x
        sta dst,x
        inx
        cpx #16
        bne loop
        rts
