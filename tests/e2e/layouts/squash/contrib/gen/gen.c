#error "contributed code that needs tools of its own"
