; Fills a buffer with a pattern, Z80 code.
buffer  equ     8000h
count   equ     16
        org     0
        ld      hl, buffer
        ld      b, count
        ld      a, 55h
fill:   ld      (hl), a
        inc     hl
        cpl
        djnz    fill
        halt
table:  ds      4
        end
