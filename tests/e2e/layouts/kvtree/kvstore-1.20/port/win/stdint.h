#error "the stdint.h of another platform"
