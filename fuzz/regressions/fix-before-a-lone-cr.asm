k@a@dem+by@@@%@@@unk
