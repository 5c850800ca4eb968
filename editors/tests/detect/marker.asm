; asmsyntax=nibl - a table of nibbles, with no instruction to tell it by
        org     10h
table:  dn      1, 2, 3, 4
        dn      5, 6, 7, 8
        end
