; counter.asm - a counter loop.
;
; Shows the shape of a counting loop: the count in Y gets its first
; value once, then each round runs the loop body, steps the count with
; aiy, compares it with ciy against the value past the last one and
; jumps back to the top. The first value, the last one and the step are
; equ constants, so one line changes the count. A forward jump leaves the
; loop, and the program ends in a jump to itself.

first:  equ     0               ; the first value of the count
last:   equ     9               ; the last value
step:   equ     1               ; what each round adds

        tiy     first           ; set the count
again:  am                      ; the loop body
        cal     dspr
        aiy     step            ; step the count
        ciy     last + step     ; compare it with the value past the last
        jump    next            ; not there yet: round again
        jump    finish          ; there: leave the loop
next:   jump    again
finish: cal     ends
halt:   jump    halt            ; stay here
        end
