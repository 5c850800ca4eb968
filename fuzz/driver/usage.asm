Hstart:  tia 1
        jump start
