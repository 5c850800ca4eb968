; table.asm - a table read with dn, hinibble and lonibble.
;
; Shows a table of nibbles stored with dn and a program that finds it:
; the table's address is split into its high and low nibble with
; hinibble and lonibble, which take the whole rest of the sum, so
; "(hinibble x) + 1" adds one to the nibble while "hinibble x + 1" is the
; high nibble of x + 1. The table stands before the code, because immediate
; operands may only use labels defined above them; a jump at address 0
; leads over it. Its second part holds the address of the code itself.

        jump    main

; Seven digits, listed as one line of four nibbles and a continuation
; line of three.
digits: dn      3, 1, 4, 1, 5, 9, 2
count:  equ     $ - digits      ; the number of digits: 7

; The entry address, high nibble first; dn may name a later label.
entry:  dn      hinibble main, lonibble main

main:   tia     hinibble digits         ; 0
        tiy     lonibble digits         ; 3, where the first digit is
        tiy     lonibble digits + 1     ; 4: the low nibble of digits + 1
        tia     (hinibble digits) + 1   ; 1: the parentheses end hinibble
        tia     hinibble digits + 1     ; 0: hinibble of digits + 1
        cia     count
        aiy     lonibble entry - digits ; lonibble of 7: 7
        cal     dspr
        jump    main
        end
