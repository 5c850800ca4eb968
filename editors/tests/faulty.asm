; faulty.asm - mistakes that pass 1 finds
        tia     16
loop:   tai     5
        cal     inpt
loop:   ka
        org     60h
        aia     1 / 0
        end
