        tia     3
        jump    nowhere
x:      tia     20
