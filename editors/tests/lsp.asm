; lsp.asm - the language server's case: count is renamed, count+1 is not
count   equ     3               ; count and count+1 are two labels
count+1 equ     count + 1
        org     0
start:  tia     count
loop:   aia     -1              ; one down
        cia     0
        jump    done
        jump    loop
done:   tiy     count+1
        dn      hinibble start, lonibble start
work:   ds      2
        end
