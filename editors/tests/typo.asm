; typo.asm - asmsyntax=nibl - tai where tia was meant: the mark, the fix
        org     0
start:  tai     3               ; three into A
        jump    start
        end
