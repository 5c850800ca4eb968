; forward.asm - forward references and equ constants.
;
; Shows which operands may name a label that is defined further down the
; source (the address of jump and the items of dn) and which may not (the
; immediates, org, equ and ds: their labels come from earlier lines, so
; the constants stand at the top). Shows constants built from other
; constants, an equ that names an address with "$", and names that hold
; "+" and "-", which is why a sum needs blanks around its operator.

ten:    equ     10
five:   equ     ten / 2         ; a constant made from an earlier one
odd:    equ     ten % 3 + five  ; 1 + 5: "%" binds tighter than "+"

        jump    begin           ; forward: begin comes further down
        jump    end-of-run      ; forward to a label made of three words

; dn may also look ahead: the address of done-1, high nibble first.
vector: dn      hinibble done-1, lonibble done-1

begin:  tia     five            ; 5
        tiy     odd - ten       ; 6 - 10 = -4, stored as c
        cia     -five           ; a minus before a label
        aiy     (ten - 2) / 4   ; parentheses group a sum: 2
here:   equ     $               ; here names the address of this line
        tia     here - begin    ; the length of the code so far: 8
        jump    done-1          ; done-1 is one name, not done minus 1
done-1: cal     timr
end-of-run:
        jump    end-of-run
        end
