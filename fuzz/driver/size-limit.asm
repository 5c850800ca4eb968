start:  tia 1
        jump start
