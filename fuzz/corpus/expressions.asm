x equ 5
y: dn x * 3 / 2 - (x % 4), hinibble $ + 10h, lonibble -1
jump z - 1
z ds 3
tia -(1)
cia --5
