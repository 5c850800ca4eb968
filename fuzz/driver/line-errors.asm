¢start:  tia 16
        jump nowhere
