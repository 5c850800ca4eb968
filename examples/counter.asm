; counter.asm - a counter loop.
;
; Shows the shape of a counting loop: the count in Y is set once from an
; equ constant, then the loop body runs, aiy adds the step, ciy compares
; with the value past the last one, and the jumps that follow go back to
; the top or leave the loop. The first value, the last one and the step are
; equ constants, so one line changes the count. A forward jump leaves the
; loop, a backward one returns to its top, and the program ends in a jump
; to itself. What each instruction does when the Tetrabit runs it is the
; machine's business; nibl only stores the nibbles shown in the listing.

first:  equ     0               ; the first value of the count
last:   equ     9               ; the last value
step:   equ     1               ; what each round adds

        tiy     first           ; set the count
again:  am                      ; the loop body
        cal     dspr
        aiy     step            ; step the count
        ciy     last + step     ; compare it with the value past the last
        jump    next            ; on to the jump back to the top
        jump    finish          ; forward: leave the loop
next:   jump    again           ; backward: round again
finish: cal     ends
halt:   jump    halt            ; stay here
        end
