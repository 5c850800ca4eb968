; my prog.asm - a source whose name holds a blank
        ka
        ka      ka
        end
