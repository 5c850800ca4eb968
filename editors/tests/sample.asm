; sample.asm - cal, tia and 12h stay part of this comment
limit   equ     5               ; a label without its colon
x+1:    equ     12h             ; a name that holds a plus
x:      equ     $
start:  TIA     limit - 1
        aia     0ah - a
  loop: cal     dem-            ; an indented label
        cal     DSPR
        cal     inpt            ; the one name that nibl refuses
        tiy     hinibble x+1
        ciy     lonibble (x * 2) % 3
        m+
dspr:   jump    loop
        dn      1, -2, 0fh / 5
        end
