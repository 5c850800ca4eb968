; tour.asm - a tour of the nibl language in one program.
;
; Shows every instruction (ka ao ch cy am ma m+ m- tia aia tiy aiy cia
; ciy cal jump) and every directive (org equ dn ds end): constants made
; with equ, a jump forward over a data table, a jump backward to the top
; of a loop, dn items built with hinibble, lonibble and "$", and a work
; area kept free with ds. Assemble it with "nibl -ds tour.asm" and read
; the listing beside the source.

limit:  equ     9               ; equ constants come first: immediates
step:   equ     1               ; may only use labels defined above

        org     0               ; the program starts at address 00h
        jump    start           ; forward: start is defined further down

; A table of three nibbles: the address of the loop, high nibble first,
; and the low nibble of the table's own third item. In dn, as in jump, a
; label may be used before the line that defines it.
table:  dn      hinibble main-loop, lonibble main-loop, lonibble $

start:  tiy     0               ; immediate operands are -15..15
        tia     limit - 1       ; a sum: blanks around "-" part it
main-loop:                      ; "+" and "-" may go on a name
        ka                      ; the eight one-nibble instructions
        ao
        ch
        cy
        am
        ma
        m+
        m-
        aia     -step           ; -1, stored as its two's complement f
        aiy     step
        cia     c               ; the single letter c is the number 12
        ciy     0Fh - limit     ; hexadecimal numbers end in h
        cal     dspr            ; cal takes a subroutine name
        jump    done            ; forward again
        jump    main-loop       ; backward, to the top of the loop
done:   cal     ends
        jump    $               ; "$" is this jump's own address

work:   ds      4               ; four nibbles kept free, left as f
        end
