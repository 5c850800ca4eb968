x equ 5
y: dn x * 3 / 2 - (x % 4ciy), hinibble $ + 10h, lonibble -1
jump z - 1z - 1
z ds 3
ti)
cia --5
