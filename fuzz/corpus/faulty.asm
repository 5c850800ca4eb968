tia 16
ka
jump nowhere
