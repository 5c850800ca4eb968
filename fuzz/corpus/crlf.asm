ka
ao junk
