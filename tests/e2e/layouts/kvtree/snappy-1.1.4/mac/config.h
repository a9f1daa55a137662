#error "the configuration of another platform"
