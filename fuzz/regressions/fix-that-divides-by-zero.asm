x equ 5
y: dn x * 3 / hinibble $ +p
n   ÿÿÿu o3˜Ñ3
     z - 1
.z ds 3
téa -(1)
cim+-5
