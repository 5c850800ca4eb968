; layout.asm - laying out the image with org and ds.
;
; Shows how org places code and data at chosen addresses and ds keeps
; room free: the listing prints org and ds lines without an address, the
; nibbles that ds passes over and the gaps between the parts keep the
; fill value f, and a label on an org or ds line names the address
; before the directive moves on. The last part fills the image up to
; its end, address 5Fh.

        org     0               ; the start address
        jump    code            ; over the work area

vars:   ds      5               ; work nibbles at 03h..07h
flags:  ds      1               ; one more, at 08h

        org     10h             ; the code starts at 10h
code:   tia     0
        tiy     lonibble vars
        ma
        tiy     lonibble flags
        am
        jump    code

        org     40h             ; the data starts at 40h
data:   dn      1, 2, 3, 4, 5, 6, 7, 8, 9   ; a continuation line or two
        dn      0, 0, 0, 0
        ds      3               ; a gap of three nibbles

        org     5Ah             ; the last six nibbles of the image
tail:   dn      hinibble data, lonibble data
        ds      4               ; up to the end: 5Ch..5Fh
        end
