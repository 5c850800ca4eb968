; The short program that the manual walks through line by line.
      org 10h
loop: tia 5
      cal dspr
      jump loop
n     equ 3
      dn n, lonibble $, -1
      ds 2
      end
