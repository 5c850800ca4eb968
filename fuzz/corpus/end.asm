end 5
lbl
ka
end
