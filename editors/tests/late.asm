; late.asm - mistakes that only pass 2 finds, between listing lines
        tia     5
        jump    nowhere
        dn      later
        ka
later:  equ     20
        jump    elsewhere
        end
