; Counts down in CH and prints a digit each time round, 16-bit x86 code.
        org     100h
start:  mov     ch, 9
again:  mov     dl, ch
        add     dl, '0'
        mov     ah, 2
        int     21h
        dec     ch
        inc     ch
        dec     ch
        jnz     again
        ret
msg     db      'done', 13, 10, '$'
        end     start
