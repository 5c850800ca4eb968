; Adds the words of a list, 32-bit ARM code.
        AREA    sum, CODE, READONLY
        ENTRY
start   ldr     r1, =list
        mov     r0, #0
        mov     r2, #4
next    ldr     r3, [r1], #4
        add     r0, r0, r3
        subs    r2, r2, #1
        bne     next
stop    b       stop
list    dcd     1, 2, 3, 4
        END
