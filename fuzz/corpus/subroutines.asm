; subroutines.asm - every subroutine name that cal takes.
;
; Shows cal with each of its fifteen names and the index that it stores
; after the code nibble e (rsto 0 to dem+ f; inpt, index 3, is refused).
; The names match in any case, and dem- and dem+ are single names: no
; blank may stand before the sign.

        cal     rsto            ; e 0
        cal     setr            ; e 1
        cal     rstr            ; e 2
        cal     cmpl            ; e 4
        cal     chng            ; e 5
        cal     sift            ; e 6
        cal     ends            ; e 7
        cal     errs            ; e 8
        cal     shts            ; e 9
        cal     lons            ; e a
        cal     sund            ; e b
        cal     timr            ; e c
        CAL     Dspr            ; e d: any case will do
        cal     dem-            ; e e
        cal     dem+            ; e f
stop:   jump    stop
        end
